#pragma once
/// The choices of loss and normalization of a fit.

#include <cstdint>

namespace plasmetra {

// Unscoped with a fixed 32-bit unsigned type: the values cross to Python as plain
// unsigned integers and compare with them. A stored value without an enumerator
// selects the first formula (L2Loss, MaxNorm) wherever a choice is made.

/// Per-point loss summed over the spectrum.
enum LossType : std::uint32_t {
    L2Loss = 0,
    IntensityWeightedLoss = 1,
    L1Loss = 2,
    LogL2Loss = 3,
    WeightedL2Loss = 4,
};

/// How the simulated and measured spectra are scaled before the loss.
enum NormalizationType : std::uint32_t {
    MaxNorm = 0,
    AnalyticNorm = 1,
    OptimizedScaleNorm = 2,
};

}  // namespace plasmetra
