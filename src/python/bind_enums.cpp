// The loss and normalization choices of an experiment, with their members also at
// module level.

#include "pybind.hpp"

#include "fitting/loss_types.hpp"

namespace pm = plasmetra;

// export_values also sets each member as an attribute of m, so L2Loss and LossType.L2Loss are the
// same object. The member names therefore share the module's namespace.
void bind_loss_enums(py::module_& m) {
    py::enum_<pm::LossType>(m, "LossType", R"doc(
    Enumeration of available loss function types for optimization.

    L2Loss: sum of squared differences of the normalised spectra.
    IntensityWeightedLoss: squared differences divided by the squared normalised
        simulated value plus 0.05.
    L1Loss: sum of absolute differences.
    LogL2Loss: squared differences of ln(1 + value).
    WeightedL2Loss: squared differences weighted by Experiment.loss_weights.
    )doc")
        .value("L2Loss", pm::L2Loss)
        .value("IntensityWeightedLoss", pm::IntensityWeightedLoss)
        .value("L1Loss", pm::L1Loss)
        .value("LogL2Loss", pm::LogL2Loss)
        .value("WeightedL2Loss", pm::WeightedL2Loss)
        .export_values();

    // Both enums export into m, so the three normalization names, the five loss names and every
    // other module attribute live in one namespace and must not collide.
    py::enum_<pm::NormalizationType>(m, "NormalizationType", R"doc(
    Enumeration of normalization strategies for spectral fitting.

    MaxNorm: both spectra divided by their own maximum.
    AnalyticNorm: the simulated spectrum divided by the least-squares scale factor
        times the measured maximum.
    OptimizedScaleNorm: the simulated spectrum divided by Experiment.scale_factor
        times the measured maximum.
    )doc")
        .value("MaxNorm", pm::MaxNorm)
        .value("AnalyticNorm", pm::AnalyticNorm)
        .value("OptimizedScaleNorm", pm::OptimizedScaleNorm)
        .export_values();
}
