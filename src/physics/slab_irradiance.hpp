#pragma once
/// Radiative transfer through a homogeneous slab in LTE: with the Planck function
/// as source function (Kirchhoff's law), the radiance leaving a slab of length L
/// with emission coefficient ε is B·(1 − exp(−ε·L/B)). Optically thin it tends to
/// ε·L, optically thick to the blackbody B.
///
/// The factor 1 − exp(−τ) is taken as −expm1(−τ): formed from exp(−τ), it keeps
/// only the digits of τ that survive next to the 1, so a thin slab's radiance
/// would not be proportional to its length (at τ ≈ 1e-14 doubling L multiplies it
/// by anything from 1.97 to 2), and below τ ≈ 1e-16 it would be 0.
///
/// This step runs once per grid point of every spectrum, so its exponentials are
/// exp_fast and expm1_fast (vectorisable, within about one unit in the last place
/// of the library's); the dual instance takes the same functions, so both agree
/// bit for bit in value.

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

/// What a slab does to radiation at one grid point: its Planck radiance B
/// (W·m⁻³·sr⁻¹, the source function), its transmission exp(−τ) with the optical
/// depth τ = ε·L/B of Kirchhoff's law, and its absorptance 1 − exp(−τ), by
/// Kirchhoff's law also its emissivity.
template <class T>
struct SlabTransfer {
    T planck;
    T transmission;
    T absorptance;
};

/// The Planck radiance's prefactor 2hc²/λ⁵ (W·m⁻²·sr⁻¹) at `wavelength_nm`.
inline double slab_prefactor(double wavelength_nm) {
    const double lambda = wavelength_nm * 1e-9;
    return two_hc2 / (lambda * lambda * lambda * lambda * lambda);
}

/// x = hc/(λkT) at `wavelength_nm` and `temperature` (K): B = prefactor / (eˣ − 1).
template <class T>
T slab_planck_exponent(double wavelength_nm, const T& temperature) {
    const double lambda = wavelength_nm * 1e-9;
    return hc / (lambda * k_J * temperature);
}

/// −τ, the logarithm of the transmission, with the optical depth formed as
/// ε·(eˣ − 1)/prefactor·L.
template <class T>
T slab_log_transmission(const T& emission, const T& expm1, double prefactor, const T& length) {
    return (-emission * expm1 / prefactor) * length;
}

/// 1 − exp(−τ) from the log transmission u = −τ, as −expm1(u). Written 0 − expm1,
/// not −expm1: a point without emission then gets +0 whatever the sign of the
/// zero that expm1 returns, as the dark runs of the double road write it.
template <class T>
T slab_absorptance(const T& log_transmission) {
    return 0.0 - expm1_fast(log_transmission);
}

/// B and −τ of a slab: the Planck radiance and the log transmission.
template <class T>
struct SlabDepth {
    T planck;
    T log_transmission;
};

/// B and −ε·L/B of a slab of `length` (m) at `temperature` (K) with emission
/// coefficient `emission` (W·m⁻⁴·sr⁻¹) at `wavelength_nm`. With x = hc/(λkT),
/// B = 2hc²/λ⁵ / (eˣ − 1), and the optical depth is formed as
/// ε·(eˣ − 1)/(2hc²/λ⁵)·L: three divisions per point instead of five.
template <class T>
SlabDepth<T> slab_depth(double wavelength_nm, const T& emission, const T& temperature,
                        const T& length) {
    const double prefactor = slab_prefactor(wavelength_nm);
    const T expm1 = exp_fast(slab_planck_exponent(wavelength_nm, temperature)) - 1.0;
    return {prefactor / expm1, slab_log_transmission(emission, expm1, prefactor, length)};
}

/// B, exp(−τ) and 1 − exp(−τ) of a slab (see slab_depth).
template <class T>
SlabTransfer<T> slab_transfer(double wavelength_nm, const T& emission, const T& temperature,
                              const T& length) {
    const SlabDepth<T> slab = slab_depth(wavelength_nm, emission, temperature, length);
    return {slab.planck, exp_fast(slab.log_transmission), slab_absorptance(slab.log_transmission)};
}

/// B and exp(−τ) of slab_transfer with their partials: B depends on the
/// temperature only, the transmission on ε, temperature and length. The
/// absorptance's partials are those of the transmission with the sign changed
/// (d/dτ of −expm1(−τ) is exp(−τ)).
struct SlabPartials {
    double planck;
    double transmission;
    double dplanck_dT;
    double dtrans_deps;
    double dtrans_dT;
    double dtrans_dL;
};

/// slab_transfer in double (same values) and its partials. With x = hc/(λkT) and
/// E = eˣ − 1: B = P/E, dB/dT = B·eˣ·x/(T·E); the transmission c = exp(u) with
/// u = −ε·E/P·L, so dc = c·du with du/dε = −E/P·L, du/dL = −ε·E/P and
/// du/dT = −ε·L/P·dE/dT, dE/dT = −eˣ·x/T.
inline SlabPartials slab_partials(double wavelength_nm, double emission, double temperature,
                                  double length) {
    const double lambda = wavelength_nm * 1e-9;
    const double prefactor = two_hc2 / (lambda * lambda * lambda * lambda * lambda);
    const double x = hc / (lambda * k_J * temperature);
    const double ex = exp_fast(x);
    const double expm1 = ex - 1.0;
    const double planck = prefactor / expm1;
    const double transmission = exp_fast((-emission * expm1 / prefactor) * length);
    const double dE_dT = -ex * x / temperature;
    return {planck,
            transmission,
            -planck / expm1 * dE_dT,
            transmission * (-expm1 / prefactor * length),
            transmission * (-emission * length / prefactor * dE_dT),
            transmission * (-emission * expm1 / prefactor)};
}

/// The transfer step of one grid point: emission coefficient `emission`
/// (W·m⁻⁴·sr⁻¹) at `wavelength_nm` to the radiance leaving the slab,
/// (1 − exp(−τ))·B.
template <class T>
T slab_point(double wavelength_nm, const T& emission, const T& temperature, const T& length) {
    const SlabDepth<T> slab = slab_depth(wavelength_nm, emission, temperature, length);
    return slab_absorptance(slab.log_transmission) * slab.planck;
}

/// One slab of a stack seen along the line of sight: the radiance `incoming` that
/// enters it from behind leaves attenuated by exp(−τ), and the slab adds its own
/// (1 − exp(−τ))·B. With zero incoming radiance this is slab_point.
template <class T>
T slab_layer_point(double wavelength_nm, const T& emission, const T& temperature, const T& length,
                   const T& incoming) {
    const SlabTransfer<T> slab = slab_transfer(wavelength_nm, emission, temperature, length);
    return slab.transmission * incoming + slab.absorptance * slab.planck;
}

/// The double instance of slab_irradiance, compiled for the widest vector unit
/// the processor has.
void slab_irradiance_double(double temperature, double length, const double* wavelengths,
                            std::int64_t n, double* values);

/// The double instance of slab_layer, compiled like slab_irradiance_double.
void slab_layer_double(double temperature, double length, const double* wavelengths,
                       std::int64_t n, const double* emission, double* radiance);

/// Passes the radiance radiance[0 .. n − 1] (W·m⁻³·sr⁻¹) on the grid
/// `wavelengths` (nm) through one more slab of `length` (m) at `temperature` (K)
/// with emission coefficients emission[0 .. n − 1] (W·m⁻⁴·sr⁻¹):
/// out = c × in + (1 − c) × B with c = exp((−ε / B) × length).
template <class T>
void slab_layer(const T& temperature, const T& length, const double* wavelengths, std::int64_t n,
                const T* emission, T* radiance) {
    if constexpr (std::is_same_v<T, double>) {
        slab_layer_double(temperature, length, wavelengths, n, emission, radiance);
    } else {
        for (std::int64_t j = 0; j < n; ++j)
            radiance[j] =
                slab_layer_point(wavelengths[j], emission[j], temperature, length, radiance[j]);
    }
}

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
