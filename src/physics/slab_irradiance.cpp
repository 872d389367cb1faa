#include "physics/slab_irradiance.hpp"

#include <algorithm>
#include <cmath>

namespace plasmetra::physics {

namespace {

/// The wavelengths (nm) at which a point without emission leaves the slab with
/// +0 radiance, as slab_point computes it; empty (lo > hi) unless the temperature
/// is positive and finite and the length finite.
///
/// Why: with ε = ±0 the optical depth (−ε·E/P)·L is ±0 when E = eˣ − 1 is finite,
/// P = 2hc²/λ⁵ is neither 0 nor NaN and L is finite; expm1_fast(±0) is a zero,
/// so the radiance is (0 − 0)·B = +0·B, which is +0 when B = P/E is finite and not
/// negative. Inside the window x = hc/(λkT) lies within [2e-10, 350] and λ within
/// [1e-50, 1e50] m: E is positive and finite, λ⁵ and P positive and finite, P/E
/// finite. The margins dwarf the rounding of the window's own bounds.
struct DarkWindow {
    double lo = 1.0;
    double hi = 0.0;
};

DarkWindow dark_window(double temperature, double length) {
    if (!(temperature > 0.0 && std::isfinite(temperature) && std::isfinite(length))) return {};
    const double unit_nm = hc / (k_J * temperature) * 1e9;  // λ (nm) at which x = 1
    return {std::max(unit_nm / 350.0, 1e-41), std::min(unit_nm / 2e-10, 1e59)};
}

// The grid is taken in runs of this many points. A run of dark points (without
// emission, inside the dark window) is written as +0 without the step. In the
// others the step runs in three stages over the run: prefactor and exponent,
// then the Planck radiance and the optical depth, then the transmission and the
// radiance. One point's chain of dependent operations (two divisions, an
// exponential, two divisions, an exponential) is long enough to fill the
// processor's scheduler with waiting operations; the stages' shorter chains keep
// more points in flight. They are slab_point's operations on the same values,
// so the bits are the same.
constexpr std::int64_t run_length = 32;

// The helpers are always inlined: each clone of the callers below must compile
// them for its own vector width.

[[gnu::always_inline]] inline bool dark_run(const DarkWindow& dark, const double* w,
                                            const double* values, std::int64_t m) {
    for (std::int64_t i = 0; i < m; ++i)
        if (!(values[i] == 0.0 && w[i] >= dark.lo && w[i] <= dark.hi)) return false;
    return true;
}

/// The Planck radiance and the log transmission of a run of points, in stages
/// that each vectorise: slab_transfer's operations.
[[gnu::always_inline]] inline void planck_and_log_transmission(double temperature, double length,
                                                               const double* w, std::int64_t m,
                                                               const double* emission,
                                                               double* planck, double* exponent) {
    double prefactor[run_length];
    for (std::int64_t i = 0; i < m; ++i) {
        prefactor[i] = slab_prefactor(w[i]);
        exponent[i] = slab_planck_exponent(w[i], temperature);
    }
    for (std::int64_t i = 0; i < m; ++i) {
        const double expm1 = exp_fast(exponent[i]) - 1.0;
        planck[i] = prefactor[i] / expm1;
        exponent[i] = slab_log_transmission(emission[i], expm1, prefactor[i], length);
    }
}

[[gnu::always_inline]] inline void transfer_run(double temperature, double length,
                                                const double* w, std::int64_t m,
                                                double* values) {
    double planck[run_length], exponent[run_length];
    planck_and_log_transmission(temperature, length, w, m, values, planck, exponent);
    for (std::int64_t i = 0; i < m; ++i) values[i] = slab_absorptance(exponent[i]) * planck[i];
}

/// transfer_run for a layer of a stack: slab_layer_point's operations.
[[gnu::always_inline]] inline void layer_run(double temperature, double length, const double* w,
                                             std::int64_t m, const double* emission,
                                             double* radiance) {
    double planck[run_length], exponent[run_length];
    planck_and_log_transmission(temperature, length, w, m, emission, planck, exponent);
    for (std::int64_t i = 0; i < m; ++i) {
        // One reduction for both: exp_fast's and slab_absorptance's bits.
        const ExpAndExpm1 e = exp_and_expm1_fast(exponent[i]);
        radiance[i] = e.exp * radiance[i] + (0.0 - e.expm1) * planck[i];
    }
}

}  // namespace

// Plain arithmetic throughout: one clone per vector width, chosen at load time.
// Every clone does the same IEEE operations, so all give the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void slab_irradiance_double(double temperature, double length, const double* wavelengths,
                            std::int64_t n, double* values) {
    const DarkWindow dark = dark_window(temperature, length);
    for (std::int64_t j = 0; j < n; j += run_length) {
        const std::int64_t m = std::min(run_length, n - j);
        if (dark_run(dark, wavelengths + j, values + j, m))
            std::fill(values + j, values + j + m, 0.0);
        else
            transfer_run(temperature, length, wavelengths + j, m, values + j);
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void slab_layer_double(double temperature, double length, const double* wavelengths,
                       std::int64_t n, const double* emission, double* radiance) {
    for (std::int64_t j = 0; j < n; j += run_length)
        layer_run(temperature, length, wavelengths + j, std::min(run_length, n - j), emission + j,
                  radiance + j);
}

}  // namespace plasmetra::physics
