#pragma once
/// The loss of the flat pipeline: both spectra normalised, then compared. It
/// differs from the forward loss in three ways: the maxima are taken from 0
/// upwards, a simulated maximum that is not positive divides by 1 under MaxNorm,
/// and the intensity-weighted loss divides by the squared normalised measured
/// value (not the simulated one) plus 0.05, so that its weights do not move with
/// the fit.

#include <cmath>
#include <cstdint>

#include "fitting/loss_types.hpp"

namespace plasmetra {

/// Largest of v[0 .. n − 1] and 0, and the index of the first element that is it
/// (−1 when it is 0 from the start: no element exceeds 0).
template <class T>
T max_from_zero(const T* v, std::int64_t n, std::int64_t* winner = nullptr) {
    T m(0.0);
    std::int64_t at = -1;
    for (std::int64_t i = 0; i < n; ++i) {
        if (v[i] > m) {
            m = v[i];
            at = i;
        }
    }
    if (winner) *winner = at;
    return m;
}
inline double max_from_zero(const double* v, std::int64_t n) { return max_from_zero<double>(v, n); }

/// Loss of the simulated y_sim against the measured y_true (n values each) under
/// the normalization and loss types (values without an enumerator count as
/// MaxNorm and L2Loss); x is the scale factor of OptimizedScaleNorm; `weights`
/// (n_weights values) weight the WeightedL2Loss when there are exactly n of them.
/// 0 for n = 0; nothing is guarded but the MaxNorm divisor.
template <class T>
T compute_normalized_loss(const T* y_sim, std::int64_t n, const double* y_true,
                          std::uint32_t normalization_type, std::uint32_t loss_type,
                          const double* weights, const T& x, std::int64_t n_weights) {
    using std::abs;
    using std::log;
    if (n == 0) return T(0.0);
    const double m_t = max_from_zero(y_true, n);

    T divisor;
    switch (normalization_type) {
        case OptimizedScaleNorm: divisor = x * m_t; break;
        case AnalyticNorm: {
            T ss(0.0), st(0.0);
            for (std::int64_t i = 0; i < n; ++i) ss = ss + y_sim[i] * y_sim[i];
            for (std::int64_t i = 0; i < n; ++i) st = st + y_sim[i] * y_true[i];
            divisor = ss / (st + 1e-30) * m_t;
            break;
        }
        default: {
            const T m_s = max_from_zero(y_sim, n);
            divisor = m_s > 0.0 ? m_s : T(1.0);
            break;
        }
    }

    const bool weighted = loss_type == WeightedL2Loss && weights != nullptr && n_weights == n;
    T sum(0.0);
    double weight_sum = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
        const T s = y_sim[i] / divisor;
        const double t = y_true[i] / m_t;
        switch (loss_type) {
            case IntensityWeightedLoss: {
                const T d = s - t;
                sum = sum + d * d / (t * t + 0.05);
                break;
            }
            case L1Loss: sum = sum + abs(s - t); break;
            case LogL2Loss: {
                const T d = log(s + 1.0) - std::log(t + 1.0);
                sum = sum + d * d;
                break;
            }
            default: {
                const T d = s - t;
                if (weighted) {
                    sum = sum + weights[i] * (d * d);
                    weight_sum += weights[i];
                } else {
                    sum = sum + d * d;
                }
                break;
            }
        }
    }
    return weighted ? sum / (weight_sum + 1e-30) : sum;
}

}  // namespace plasmetra
