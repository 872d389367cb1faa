#pragma once
/// Everything one fit needs: loss and normalization choices, the experiment's own
/// copies of a plasma model and an instrument, and the measured spectrum.

#include <memory>
#include <vector>

#include "fitting/loss_types.hpp"
#include "fitting/spectrum.hpp"
#include "instruments/instrument.hpp"
#include "models/plasma_model.hpp"

namespace plasmetra {

class Experiment {
public:
    /// Stores deep copies (clone()) of the model and the instrument; the caller's
    /// objects are not kept. Nothing is validated.
    Experiment(LossType loss_type, const PlasmaModel& plasma_model, const Instrument& instrument,
               const Spectrum& true_spectrum, NormalizationType normalization_type);

    LossType loss_type;
    NormalizationType normalization_type;
    /// Shared so that a view handed out to a caller stays valid after the
    /// experiment replaces or releases its copy.
    std::shared_ptr<PlasmaModel> plasma_model;
    std::shared_ptr<Instrument> instrument;
    /// The measured spectrum; its wavelengths are the output grid of every
    /// simulation of this experiment.
    Spectrum true_spectrum;
    /// Free scale of OptimizedScaleNorm.
    double scale_factor = 1.0;
    /// Per-point weights of WeightedL2Loss; empty means uniform.
    std::vector<double> loss_weights;

    /// The held model itself (no copy): changes through it change the experiment.
    PlasmaModel& get_plasma_model() { return *plasma_model; }
    const PlasmaModel& get_plasma_model() const { return *plasma_model; }
    /// The held instrument itself (no copy).
    Instrument& get_instrument() { return *instrument; }
    const Instrument& get_instrument() const { return *instrument; }
};

}  // namespace plasmetra
