#pragma once
/// Irradiance of one homogeneous LTE slab from its line emission alone (no
/// continuum): the emission kernel followed by the slab transfer step. The model
/// kernels of the flat pipeline are built from it.
///
/// Include physics/emission_coeff_impl.hpp before this header in a translation
/// unit that instantiates it for a scalar type other than double.

#include <cstdint>
#include <utility>
#include <vector>

#include "physics/emission_coeff.hpp"
#include "physics/plasma_data.hpp"
#include "physics/slab_irradiance.hpp"

namespace plasmetra::physics {

/// Radiance (W·m⁻³·sr⁻¹) leaving a slab at `temperature` (K), `electron_density`
/// (m⁻³) and `length` (m) with mass ratios `ratios` (one per element of `data`) on
/// the grid wavelengths[0 .. n − 1] (nm), written to `out` (n values):
/// (1 − exp(−ε·L/B))·B with ε the emission coefficient of the lines of `data`,
/// whose Einstein A values and Stark multipliers `aki_values` and
/// `stark_multipliers` (line order) replace the tables' when not null.
template <class T>
void compute_irradiance_lte(const T& temperature, const T& electron_density, const T& length,
                            const T* ratios, std::int32_t n_elements, const PlasmaData* data,
                            const double* wavelengths, std::int64_t n, std::vector<T>& out,
                            const T* aki_values, const T* stark_multipliers) {
    std::vector<T> emission;
    compute_emission_coeff<T, T>(temperature, electron_density, length, ratios, n_elements, data,
                                 wavelengths, n, emission, aki_values, stark_multipliers);
    slab_irradiance(temperature, length, wavelengths, n, emission.data());
    out = std::move(emission);
}

}  // namespace plasmetra::physics
