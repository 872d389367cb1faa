// The transfer step on doubles. Two library exponentials per grid point (the
// Planck factor and the attenuation) cost about as much as all the arithmetic
// around them, so the step avoids those whose value it knows exactly:
// - exp(±0) is 1: a point without emission is attenuated by exactly 1;
// - a point without emission whose Planck value is certainly finite and positive
//   leaves the slab with exactly +0, whatever that value is, so its Planck
//   exponential is not needed either.
// Everything else is the formula operation by operation; the arithmetic runs over
// blocks of points so that the divisions vectorise.

#include "physics/slab_irradiance.hpp"

#include <algorithm>
#include <cmath>

namespace plasmetra::physics {

namespace {

constexpr std::int64_t block_size = 256;

// Bounds within which B = prefactor / (exp(exponent) − 1) is finite and positive
// (exp(exponent) − 1 lies in [1e-3, 1.1e304], so B lies in [9e-315, 1e303]).
constexpr double min_prefactor = 1e-10;
constexpr double max_prefactor = 1e300;
constexpr double min_exponent = 1e-3;
constexpr double max_exponent = 700.0;

}  // namespace

void slab_irradiance_double(double temperature, double length, const double* wavelengths,
                            std::int64_t n, double* values) {
    double prefactor[block_size];
    double exponent[block_size];
    double planck[block_size];
    double depth[block_size];
    bool dark[block_size];
    // With a finite length, (−0 / B) × length is ±0 for every finite positive B.
    const bool finite_length = std::isfinite(length);

    for (std::int64_t start = 0; start < n; start += block_size) {
        const std::int64_t m = std::min(block_size, n - start);
        const double* w = wavelengths + start;
        double* v = values + start;

        for (std::int64_t i = 0; i < m; ++i) {
            const double lambda = w[i] * 1e-9;
            prefactor[i] = two_hc2 / (lambda * lambda * lambda * lambda * lambda);
            exponent[i] = hc / (lambda * k_J * temperature);
        }
        for (std::int64_t i = 0; i < m; ++i) {
            dark[i] = v[i] == 0.0 && finite_length && prefactor[i] >= min_prefactor &&
                      prefactor[i] <= max_prefactor && exponent[i] >= min_exponent &&
                      exponent[i] <= max_exponent;
            // A dark point's Planck value is never used: any value that keeps
            // the division below harmless will do.
            planck[i] = dark[i] ? 2.0 : std::exp(exponent[i]);
        }
        for (std::int64_t i = 0; i < m; ++i) {
            planck[i] = prefactor[i] / (planck[i] - 1.0);
            depth[i] = (-v[i] / planck[i]) * length;
        }
        for (std::int64_t i = 0; i < m; ++i) {
            if (dark[i]) {
                v[i] = 0.0;
            } else {
                const double attenuation = depth[i] == 0.0 ? 1.0 : std::exp(depth[i]);
                v[i] = (1.0 - attenuation) * planck[i];
            }
        }
    }
}

}  // namespace plasmetra::physics
