// The lines of a single-zone plasma that matter in a wavelength range: those whose
// peak irradiance through the slab exceeds the accuracy fraction of the strongest
// line's, with their integrated emission coefficients and Voigt widths.
//
// This list describes the plasma; the irradiance itself comes from the emission
// kernel, whose selection differs in small points: it keeps a line whose peak
// equals the threshold, applies the Stark multipliers and the Stark shift, and its
// partition functions skip levels above the ionization energy instead of stopping
// there. The formulas below are written in their own order of operations.

#include <cmath>

#include "atomic/elements.hpp"
#include "atomic/settings.hpp"
#include "models/lte_model.hpp"
#include "physics/constants.hpp"
#include "physics/planck.hpp"
#include "physics/saha_balance.hpp"
#include "physics/voigt.hpp"

namespace plasmetra {

namespace {

/// Widths of one line at a temperature (K) and electron density (m⁻³).
struct LineWidths {
    double sigma;        ///< Doppler standard deviation, nm
    double stark_fwhm;   ///< Stark full width, nm (the Stark multiplier not applied)
};

LineWidths line_widths(const EmissionLine& line, double mass, double temperature,
                       double electron_density) {
    // k_B, the atomic mass unit and c² in SI units.
    const double sigma = std::sqrt(temperature * 1.380649e-23 /
                                   (mass * 1.66053906892e-27 * 89875517873681760.0)) *
                         line.wavelength;
    // The width polynomial in log10 T gives the full width in 0.1 nm at the
    // reference density (cm⁻³); it grows linearly with the density.
    const double t = std::log10(temperature);
    const double stark_fwhm =
        std::pow(10.0, line.stark_a0 + line.stark_a1 * t + line.stark_a2 * (t * t)) / 10.0 *
        electron_density / line.stark_ref_density * 1e-6;
    return {sigma, stark_fwhm};
}

/// Irradiance that the line alone would produce at its centre through a slab of
/// `length` (m): B·(1 − exp(−τ)), τ its optical depth at the centre, with
/// 1 − exp(−τ) as −expm1(−τ) so that the peak of a thin slab keeps its digits
/// (from exp it would be 0 below τ ≈ 1e-16, and the line would not be listed).
double line_peak(const EmissionLine& line, double eps, double mass, double temperature,
                 double electron_density, double length) {
    const LineWidths widths = line_widths(line, mass, temperature, electron_density);
    const double peak_profile = voigt_profile(0.0, widths.sigma, widths.stark_fwhm * 0.5);
    const double planck = blackbody_irradiance(line.wavelength, temperature);
    return planck * -std::expm1((-eps * 1e9) * peak_profile / planck * length);
}

/// Voigt FWHM (nm) from the Gaussian and Lorentzian widths.
double voigt_fwhm(const LineWidths& widths) {
    const double gauss = widths.sigma * 2.3548200450309493;
    const double lorentz = widths.stark_fwhm;
    return lorentz * 0.5343 + std::sqrt(lorentz * 0.2169 * lorentz + gauss * gauss);
}

/// Element symbol of an ion name: everything before the first blank.
std::string element_of(const std::string& ion) { return ion.substr(0, ion.find(' ')); }

}  // namespace

double LTEModel::calculate_emission_for_one_line(std::uint32_t stage, double element_density,
                                                 const std::vector<double>& populations,
                                                 double partition_function,
                                                 const EmissionLine& line) const {
    // Boltzmann factor of the upper level; the photon energy in joules over 4π.
    return (line.g_k / partition_function) * std::exp(line.ek / (temperature * -8.617333262e-5)) *
           (populations.at(stage) * element_density) *
           ((line.ek - line.ei) * 1.2749716550371721e-20 * line.aki);
}

std::pair<LTEModel::SelectedLines, double> LTEModel::get_emission_coefficient_data(
    const std::vector<double>& wavelengths) const {
    const Populations populations = get_population_fractions();
    const double f = calculate_f_sum(populations);

    // First pass: every line in range is a candidate; find the strongest peak.
    SelectedLines candidates;
    double max_peak = 0.0;
    for (const auto& [symbol, ratio] : element_ratio) {
        const ElementData& element = ELEMENTS.at(symbol);
        if (element.atomic_number == 1) continue;  // hydrogen: no modelled stage
        const double mass = element.atomic_mass;
        const double element_density = electron_density * ratio / mass / f;
        const std::vector<double>& fractions = populations.at(symbol);
        const std::uint32_t stages = stage_count(element.atomic_number);
        for (std::uint32_t s = 0; s < stages; ++s) {
            const std::string ion = ion_name(symbol, s);
            const auto lines = LINES.find(ion);
            if (lines == LINES.end()) continue;
            // Stops at the first level at or above the ionization energy; raises
            // for a missing ion even when none of its lines is in range.
            const double partition = calculate_partition_function(ion, temperature);
            // Without wavelengths there is no range: no line is in it.
            if (wavelengths.empty()) continue;
            const double first = wavelengths.front();
            const double last = wavelengths.back();
            for (const EmissionLine& line : lines->second) {
                if (line.wavelength < first) continue;
                if (line.wavelength > last) break;  // each ion's lines ascend
                const double eps =
                    calculate_emission_for_one_line(s, element_density, fractions, partition, line);
                const double peak =
                    line_peak(line, eps, mass, temperature, electron_density, length);
                if (peak > max_peak) max_peak = peak;  // a NaN peak changes nothing
                candidates[ion].emplace_back(line, eps);
            }
        }
    }

    // Second pass: keep the candidates strictly above the threshold.
    const double threshold = get_accuracy() * max_peak;
    SelectedLines selected;
    for (auto& [ion, lines] : candidates) {
        const double mass = ELEMENTS.at(element_of(ion)).atomic_mass;
        for (auto& [line, eps] : lines) {
            const double peak = line_peak(line, eps, mass, temperature, electron_density, length);
            if (threshold < peak) selected[ion].emplace_back(line, eps);
        }
    }
    return {std::move(selected), max_peak};
}

std::vector<LTEModel::LineRecord> LTEModel::get_lines(const std::vector<double>& wavelengths) const {
    const SelectedLines selected = get_emission_coefficient_data(wavelengths).first;
    std::vector<LineRecord> records;
    for (const auto& [ion, lines] : selected) {
        const double mass = ELEMENTS.at(element_of(ion)).atomic_mass;
        for (const auto& [line, eps] : lines) {
            const double fwhm = voigt_fwhm(line_widths(line, mass, temperature, electron_density));
            records.emplace_back(ion, line.wavelength, eps, fwhm, line.acc);
        }
    }
    return records;
}

double LTEModel::get_minimum_voigt_fwhm(const std::vector<double>& wavelengths) const {
    double narrowest = physics::no_line_width;
    for (const LineRecord& record : get_lines(wavelengths)) {
        const double fwhm = std::get<3>(record);
        if (0.0 < fwhm && fwhm < narrowest) narrowest = fwhm;  // zero and NaN never count
    }
    return narrowest;
}

}  // namespace plasmetra
