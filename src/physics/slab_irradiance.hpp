#pragma once
/// Radiative transfer through a homogeneous slab in LTE: with the Planck function
/// as source function (Kirchhoff's law), the radiance leaving a slab of length L
/// with emission coefficient ε is B·(1 − exp(−ε·L/B)). Optically thin it tends to
/// ε·L, optically thick to the blackbody B.
///
/// This step runs once per grid point of every spectrum, so its exponentials are
/// exp_fast (vectorisable, within one unit in the last place of the library's);
/// the dual instance takes the same function, so both agree bit for bit in value.

#include <cstdint>
#include <type_traits>

#include "physics/constants.hpp"
#include "physics/fast_exp.hpp"

namespace plasmetra::physics {

/// Planck radiance B (W·m⁻³·sr⁻¹) at `wavelength_nm`, with λ⁵ written as four
/// products: the transfer step's own order of operations.
template <class T>
T slab_planck(double wavelength_nm, const T& temperature) {
    const double lambda = wavelength_nm * 1e-9;
    return two_hc2 / (lambda * lambda * lambda * lambda * lambda) /
           (exp_fast(hc / (lambda * k_J * temperature)) - 1.0);
}

/// The transfer step of one grid point: emission coefficient `emission`
/// (W·m⁻⁴·sr⁻¹) at `wavelength_nm` to the radiance leaving the slab. With
/// x = hc/(λkT), B = 2hc²/λ⁵ / (eˣ − 1), and the optical depth ε·L/B is formed as
/// ε·(eˣ − 1)/(2hc²/λ⁵)·L: three divisions per point instead of five.
template <class T>
T slab_point(double wavelength_nm, const T& emission, const T& temperature, const T& length) {
    const double lambda = wavelength_nm * 1e-9;
    const double prefactor = two_hc2 / (lambda * lambda * lambda * lambda * lambda);
    const T expm1 = exp_fast(hc / (lambda * k_J * temperature)) - 1.0;
    const T planck = prefactor / expm1;
    return (1.0 - exp_fast((-emission * expm1 / prefactor) * length)) * planck;
}

/// The double instance of slab_irradiance, compiled for the widest vector unit
/// the processor has.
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
        for (std::int64_t j = 0; j < n; ++j)
            values[j] = slab_point(wavelengths[j], values[j], temperature, length);
    }
}

}  // namespace plasmetra::physics
