/*
 * Assembles the per-ion data of one composition once, keeping its ratios in the same order, so
 * that every later call for any temperature, electron density and length reuses both.
 * emission_coefficient hands the ratios and the data to the emission kernel, and irradiance takes
 * those coefficients and turns them into slab radiance.
 */
#include "models/composition_lines.hpp"

#include <cstdint>

#include "atomic/settings.hpp"
#include "physics/emission_coeff.hpp"
#include "physics/slab_irradiance.hpp"

namespace plasmetra {

namespace {

// Symbols are taken in map key order, the same order in which the constructor collects the ratios,
// so the i-th ratio and the i-th element of the data belong together.
physics::PlasmaData data_of(const std::map<std::string, double>& element_ratio) {
    std::vector<std::string> symbols;
    symbols.reserve(element_ratio.size());
    for (const auto& [symbol, ratio] : element_ratio) symbols.push_back(symbol);
    return physics::build_data_from_elements(symbols, get_accuracy());
}

}  // namespace

CompositionLines::CompositionLines(const std::map<std::string, double>& element_ratio)
    : data_(data_of(element_ratio)) {
    ratios_.reserve(element_ratio.size());
    for (const auto& [symbol, ratio] : element_ratio) ratios_.push_back(ratio);
}

std::vector<double> CompositionLines::emission_coefficient(
    double temperature, double electron_density, double length,
    const std::vector<double>& wavelengths) const {
    std::vector<double> emission;
    // The output vector starts empty and is filled by the kernel; the ratio count and the
    // wavelength count are passed separately from the pointers.
    physics::compute_emission_coeff<double, double>(
        temperature, electron_density, length, ratios_.data(),
        static_cast<std::int32_t>(ratios_.size()), &data_, wavelengths.data(),
        static_cast<std::int64_t>(wavelengths.size()), emission, nullptr, nullptr);
    return emission;
}

std::vector<double> CompositionLines::irradiance(double temperature, double electron_density,
                                                 double length,
                                                 const std::vector<double>& wavelengths) const {
    std::vector<double> values =
        emission_coefficient(temperature, electron_density, length, wavelengths);
    // The coefficients are turned into radiance in place, so the vector returned is the same
    // buffer that emission_coefficient produced.
    physics::slab_irradiance(temperature, length, wavelengths.data(),
                             static_cast<std::int64_t>(values.size()), values.data());
    return values;
}

}  // namespace plasmetra
