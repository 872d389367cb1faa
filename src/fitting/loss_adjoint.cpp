#include "fitting/loss_adjoint.hpp"

#include <cmath>

#include "fitting/flat_loss.hpp"
#include "fitting/loss_types.hpp"

namespace plasmetra {

// With D the divisor, s_i = y_i / D and t_i = y_true_i / m_t (a constant), the loss
// is c · Σ ℓ(s_i, t_i) (c = 1, or 1/(Σw + 1e-30) for the weighted L2 loss), so
//     ∂L/∂y_i = c·ℓ'(s_i)/D + (∂L/∂D)·∂D/∂y_i,   ∂L/∂D = −Σ_k c·ℓ'(s_k)·s_k / D,
// and ∂D/∂y_i is: 0 under OptimizedScaleNorm (D = x·m_t, ∂D/∂x = m_t); under
// AnalyticNorm, with D = m_t·S/(T + 1e-30), S = Σ y², T = Σ y·y_true,
//     ∂D/∂y_i = m_t·(2·y_i − (S/(T + 1e-30))·y_true_i)/(T + 1e-30);
// under MaxNorm 1 at the winner of the maximum (when it is positive), 0 elsewhere.
double normalized_loss_adjoint(const double* y_sim, std::int64_t n, const double* y_true,
                               std::uint32_t normalization_type, std::uint32_t loss_type,
                               const double* weights, double x, std::int64_t n_weights,
                               double seed, double* gy) {
    if (n <= 0) return 0.0;
    const double m_t = max_from_zero(y_true, n);

    double divisor = 1.0;
    double ratio = 0.0, cross = 0.0;  // AnalyticNorm: S/(T + 1e-30) and T + 1e-30
    std::int64_t winner = -1;
    switch (normalization_type) {
        case OptimizedScaleNorm: divisor = x * m_t; break;
        case AnalyticNorm: {
            double ss = 0.0, st = 0.0;
            for (std::int64_t i = 0; i < n; ++i) ss = ss + y_sim[i] * y_sim[i];
            for (std::int64_t i = 0; i < n; ++i) st = st + y_sim[i] * y_true[i];
            cross = st + 1e-30;
            ratio = ss / cross;
            divisor = ratio * m_t;
            break;
        }
        default: {
            // A winner exists exactly when the maximum is positive.
            const double m_s = max_from_zero(y_sim, n, &winner);
            divisor = m_s > 0.0 ? m_s : 1.0;
            break;
        }
    }

    const bool weighted = loss_type == WeightedL2Loss && weights != nullptr && n_weights == n;
    double scale = seed;
    if (weighted) {
        double weight_sum = 0.0;
        for (std::int64_t i = 0; i < n; ++i) weight_sum += weights[i];
        scale = seed / (weight_sum + 1e-30);
    }

    double through_divisor = 0.0;  // Σ c·ℓ'(s_k)·s_k
    for (std::int64_t i = 0; i < n; ++i) {
        const double s = y_sim[i] / divisor;
        const double t = y_true[i] / m_t;
        double g;  // ∂ℓ/∂s
        switch (loss_type) {
            case IntensityWeightedLoss: g = 2.0 * (s - t) / (t * t + 0.05); break;
            case L1Loss: {
                // A NaN difference (a measured maximum of 0) has no sign.
                const double d = s - t;
                g = d < 0.0 ? -1.0 : (d >= 0.0 ? 1.0 : d);
                break;
            }
            case LogL2Loss: {
                const double d = std::log(s + 1.0) - std::log(t + 1.0);
                g = 2.0 * d / (s + 1.0);
                break;
            }
            default: g = weighted ? weights[i] * (2.0 * (s - t)) : 2.0 * (s - t); break;
        }
        g *= scale;
        gy[i] = g / divisor;
        through_divisor += g * s;
    }
    const double g_divisor = -through_divisor / divisor;

    switch (normalization_type) {
        case OptimizedScaleNorm: return g_divisor * m_t;
        case AnalyticNorm:
            for (std::int64_t i = 0; i < n; ++i)
                gy[i] += g_divisor * m_t * (2.0 * y_sim[i] - ratio * y_true[i]) / cross;
            return 0.0;
        default:
            if (winner >= 0) gy[winner] += g_divisor;
            return 0.0;
    }
}

}  // namespace plasmetra
