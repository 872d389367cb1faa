#pragma once
/// The line emission of one composition, with its per-ion data assembled once, for
/// models that evaluate the same composition in several plasma states (layers that
/// share a composition, samples in time). Each state gives exactly what an LTEModel
/// of that composition and state gives with the continuum off.

#include <map>
#include <string>
#include <vector>

#include "physics/plasma_data.hpp"

namespace plasmetra {

class CompositionLines {
public:
    /// Assembles the per-ion data of the composition's elements (in map order) at
    /// the current accuracy setting.
    explicit CompositionLines(const std::map<std::string, double>& element_ratio);

    /// Spectral line emission coefficient (W·m⁻⁴·sr⁻¹) at each wavelength (nm).
    std::vector<double> emission_coefficient(double temperature, double electron_density,
                                             double length,
                                             const std::vector<double>& wavelengths) const;
    /// Radiance (W·m⁻³·sr⁻¹) leaving a homogeneous slab of that state.
    std::vector<double> irradiance(double temperature, double electron_density, double length,
                                   const std::vector<double>& wavelengths) const;

private:
    std::vector<double> ratios_;
    physics::PlasmaData data_;
};

}  // namespace plasmetra
