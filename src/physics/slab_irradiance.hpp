#pragma once
/// Radiative transfer through a homogeneous slab in LTE: with the Planck function
/// as source function (Kirchhoff's law), the radiance leaving a slab of length L
/// with emission coefficient ε is B·(1 − exp(−ε·L/B)). Optically thin it tends to
/// ε·L, optically thick to the blackbody B.

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "physics/constants.hpp"

namespace plasmetra::physics {

/// Planck radiance B (W·m⁻³·sr⁻¹) at `wavelength_nm`, with λ⁵ written as four
/// products: the transfer step's own order of operations.
template <class T>
T slab_planck(double wavelength_nm, const T& temperature) {
    using std::exp;
    const double lambda = wavelength_nm * 1e-9;
    return two_hc2 / (lambda * lambda * lambda * lambda * lambda) /
           (exp(hc / (lambda * k_J * temperature)) - 1.0);
}

/// The double instance of slab_irradiance: the same values bit for bit, computed
/// in blocks so that the divisions vectorise and the library exponentials are
/// called only where they can change the result.
void slab_irradiance_double(double temperature, double length, const double* wavelengths,
                            std::int64_t n, double* values);

/// Replaces the emission coefficients values[0 .. n − 1] (W·m⁻⁴·sr⁻¹) on the grid
/// `wavelengths` (nm) by the radiance (W·m⁻³·sr⁻¹) leaving a slab of `length` (m)
/// at `temperature` (K): out = (1 − exp((−ε / B) × length)) × B.
template <class T>
void slab_irradiance(const T& temperature, const T& length, const double* wavelengths,
                     std::int64_t n, T* values) {
    if constexpr (std::is_same_v<T, double>) {
        slab_irradiance_double(temperature, length, wavelengths, n, values);
    } else {
        using std::exp;
        for (std::int64_t j = 0; j < n; ++j) {
            const T planck = slab_planck(wavelengths[j], temperature);
            values[j] = (1.0 - exp((-values[j] / planck) * length)) * planck;
        }
    }
}

}  // namespace plasmetra::physics
