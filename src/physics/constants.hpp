#pragma once
/// Physical constants of the emission physics, each the exact double literal the
/// whole system shares (SI units unless the name says otherwise).

namespace plasmetra::physics {

inline constexpr double k_eV = 8.617333262e-5;             ///< Boltzmann constant, eV/K
inline constexpr double k_J = 1.380649e-23;               ///< Boltzmann constant, J/K
inline constexpr double hc = 1.9864458571489286e-25;      ///< h·c, J·m
inline constexpr double two_hc2 = 1.1910429723971884e-16; ///< 2hc², W·m²·sr⁻¹
inline constexpr double c_light = 299792458.0;            ///< speed of light, m/s
/// Elementary charge over 4π: a transition energy in eV to joules per steradian.
inline constexpr double e_over_4pi = 1.2749716550371721e-20;
inline constexpr double m_u = 1.66053906892e-27;          ///< atomic mass unit, kg
inline constexpr double rydberg_J = 2.179872361103e-18;   ///< Rydberg energy, J
inline constexpr double me_kB = 1.2576861498092276e-53;   ///< m_e·k_B, kg·J/K
/// h²/2π for the thermal de Broglie wavelength. The table road (the module's Saha
/// function) and the flattened road (emission kernel, flat pipeline) historically
/// use values one unit in the last place apart; each keeps its own so that both
/// reproduce their reference results bit for bit.
inline constexpr double h2_over_2pi_table = 6.987666833373484e-68;
inline constexpr double h2_over_2pi_flat = 6.987666833373485e-68;
inline constexpr double C_ff = 1.7218025562317159e-53;    ///< free-free/free-bound prefactor
inline constexpr double inv_sqrt_2pi = 0.39894228040143265;
inline constexpr double sqrt2 = 1.4142135623730951;
inline constexpr double fwhm_per_sigma = 2.3548200450309493;   ///< 2√(2 ln 2)
inline constexpr double sigma_per_fwhm = 0.42466090014400953;  ///< 1/(2√(2 ln 2))
/// Voigt FWHM from Lorentzian and Gaussian FWHMs: 0.5343 f_L + √(0.2169 f_L² + f_G²).
inline constexpr double voigt_fwhm_lorentz = 0.5343;
inline constexpr double voigt_fwhm_quad = 0.2169;
/// Stands for "no line width at all" (largest finite double).
inline constexpr double no_line_width = 1.7976931348623157e308;
/// Stands for a missing ionization energy, eV.
inline constexpr double missing_ionization_energy = 1e30;

}  // namespace plasmetra::physics
