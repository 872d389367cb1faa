#pragma once
/// The loss of an experiment computed through its own model and instrument objects
/// (the forward road), and the direct irradiance evaluation of a model.

#include <vector>

#include "fitting/experiment.hpp"
#include "models/plasma_model.hpp"

namespace plasmetra {

/// Simulates the experiment's spectrum on the measured wavelengths, normalises the
/// simulated and measured spectra by the experiment's normalization and applies its
/// loss. Changes nothing in the experiment. std::runtime_error for a measured
/// spectrum without wavelengths or whose irradiance count differs from its
/// wavelength count, for WeightedL2Loss weights whose count differs from it, and
/// for a simulated spectrum of another length.
double loss_func(const Experiment& experiment);

/// Exactly model.calculate_irradiance(wavelengths).
std::vector<double> calculate_irradiance_test(const PlasmaModel& model,
                                              const std::vector<double>& wavelengths);

}  // namespace plasmetra
