/*
 * Builds an experiment from the loss and normalization choices, its own clones of the model and
 * instrument, and a copy of the measured spectrum.
 */
#include "fitting/experiment.hpp"

namespace plasmetra {

Experiment::Experiment(LossType loss_type, const PlasmaModel& plasma_model,
                       const Instrument& instrument, const Spectrum& true_spectrum,
                       NormalizationType normalization_type)
    : loss_type(loss_type),
      normalization_type(normalization_type),
      plasma_model(plasma_model.clone()),
      instrument(instrument.clone()),
      true_spectrum(true_spectrum) {}

}  // namespace plasmetra
