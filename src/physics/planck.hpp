#pragma once
/// Planck's law for the spectral radiance of a blackbody.

#include <cmath>

#include "physics/constants.hpp"

namespace plasmetra {

/// Spectral radiance per unit wavelength, W·m⁻³·sr⁻¹, at `wavelength_nm` (nm) and
/// `temperature` (K). No validation: T = 0 gives 0 (the exponent overflows), a
/// zero wavelength NaN. T may be any scalar type with exp and pow overloads.
template <class T, class W>
T blackbody_irradiance(const W& wavelength_nm, const T& temperature) {
    using std::exp;
    using std::pow;
    const W lambda = wavelength_nm * 1e-9;
    const W prefactor = physics::two_hc2 / pow(lambda, 5);
    return prefactor / (exp(physics::hc / ((lambda * physics::k_J) * temperature)) - 1.0);
}

inline double blackbody_irradiance(double wavelength_nm, double temperature) {
    return blackbody_irradiance<double, double>(wavelength_nm, temperature);
}

}  // namespace plasmetra
