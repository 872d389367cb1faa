#pragma once
/// The reverse derivative of the flat pipeline's normalised loss.

#include <cstdint>

namespace plasmetra {

/// gy[i] = seed · ∂L/∂y_sim[i] for i < n (written), with L =
/// compute_normalized_loss<double> of the same arguments; returns seed · ∂L/∂x
/// (nonzero only under OptimizedScaleNorm, where x scales the divisor).
///
/// Derivatives through decisions follow the primal: the measured maximum is a
/// constant; under MaxNorm the simulated maximum passes its derivative to the
/// first element that reached it, and none when no element exceeds 0 (the divisor
/// is then the constant 1); |d| takes the derivative +1 at d = 0 (as the dual
/// abs does) and NaN at a NaN d; values of normalization_type and loss_type
/// without an enumerator count as MaxNorm and L2Loss; the weights enter only
/// WeightedL2Loss with n_weights == n. For n ≤ 0 nothing is written and 0 is returned. Nothing is
/// guarded: where the loss is infinite or NaN, so are its derivatives.
double normalized_loss_adjoint(const double* y_sim, std::int64_t n, const double* y_true,
                               std::uint32_t normalization_type, std::uint32_t loss_type,
                               const double* weights, double x, std::int64_t n_weights,
                               double seed, double* gy);

}  // namespace plasmetra
