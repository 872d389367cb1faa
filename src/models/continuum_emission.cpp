// Free-free (bremsstrahlung) and free-bound (radiative recombination) continuum of
// the single-zone model, hydrogen-like with Gaunt factors of 1: every ion of
// charge z radiates like a hydrogenic ion of nuclear charge z, recombining into
// the levels m = ⌈z·√(Ry/hν)⌉ .. 30 (the levels that a photon of energy hν can
// reach from the continuum).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "atomic/elements.hpp"
#include "models/lte_model.hpp"
#include "physics/constants.hpp"
#include "physics/interrupt.hpp"

namespace plasmetra {

namespace {

/// An emitting ion: charge z (the stage number) and number density (m⁻³).
struct ChargedIon {
    std::uint32_t z;
    double density;
};

constexpr int highest_recombination_level = 30;

}  // namespace

std::pair<std::vector<double>, std::vector<double>> LTEModel::calculate_continuum_emission(
    const std::vector<double>& wavelengths) const {
    using namespace physics;
    const std::size_t n = wavelengths.size();
    std::vector<double> free_free(n, 0.0);
    std::vector<double> free_bound(n, 0.0);

    const Populations populations = get_population_fractions();
    const double f = calculate_f_sum(populations);

    // The ions that carry charge, and Σ z²·n_z, which weighs the bremsstrahlung.
    std::vector<ChargedIon> ions;
    double z2_density = 0.0;
    for (const auto& [symbol, ratio] : element_ratio) {
        const ElementData& element = ELEMENTS.at(symbol);
        const double n_x = electron_density * ratio / element.atomic_mass;
        const std::vector<double>& fractions = populations.at(symbol);
        if (element.atomic_number - 1 < 2) continue;  // hydrogen and helium: no ion modelled
        const double n_el = n_x / f;
        const std::uint32_t stages = stage_count(element.atomic_number);
        for (std::uint32_t z = 1; z < stages; ++z) {
            const double n_z = fractions[z] * n_el;
            if (!(n_z > 0.0)) continue;  // empty (or NaN) stages radiate nothing
            ions.push_back(ChargedIon{z, n_z});
            z2_density += static_cast<double>(z * z) * n_z;
        }
    }

    const double kT = temperature * k_J;
    const double r = rydberg_J / kT;
    const double c1 = 0.6666666666666666 * r;
    const double c2 = std::sqrt(r) * C_ff * electron_density * c_light;

    // Each point sums over every charged ion and its recombination levels: poll
    // for an interruption every 2^12 points.
    constexpr std::size_t poll_mask = (std::size_t{1} << 12) - 1;
    for (std::size_t i = 0; i < n; ++i) {
        if ((i & poll_mask) == 0) poll_interrupt();
        const double lambda = wavelengths[i] * 1e-9;
        const double p = std::exp(-hc / (kT * lambda)) * (c2 / (lambda * lambda));
        free_free[i] = z2_density * p;
        if (ions.empty()) {
            free_bound[i] = p * c1 * 0.0;
            continue;
        }
        // Rydberg energy over photon energy: levels below m₀ lie too deep for
        // this photon.
        const double r_photon = rydberg_J / (hc / lambda);
        double sum = 0.0;
        for (const ChargedIon& ion : ions) {
            const double z = static_cast<double>(ion.z);
            const double lowest = std::ceil(z * std::sqrt(r_photon));
            if (lowest > highest_recombination_level) continue;
            // A NaN lowest level (a non-physical wavelength) starts at m = 1.
            const int m0 = std::isnan(lowest) ? 1 : std::max(1, static_cast<int>(lowest));
            const double z2 = z * z;
            const double z4 = z2 * z2;
            for (int m = m0; m <= highest_recombination_level; ++m) {
                const auto m2 = static_cast<double>(m * m);
                const auto m3 = static_cast<double>(m * m * m);
                sum = sum + std::exp(-z2 * r / m2) * (z4 / m3) * ion.density;
            }
        }
        free_bound[i] = p * c1 * sum;
    }
    return {std::move(free_free), std::move(free_bound)};
}

void LTEModel::add_continuum_emission(const std::vector<double>& wavelengths,
                                      std::vector<double>& emission) const {
    if (emission.size() != wavelengths.size())
        throw std::runtime_error("LTEModel::add_continuum_emission: " +
                                 std::to_string(emission.size()) + " emission values for " +
                                 std::to_string(wavelengths.size()) + " wavelengths");
    const auto [free_free, free_bound] = calculate_continuum_emission(wavelengths);
    for (std::size_t i = 0; i < emission.size(); ++i)
        emission[i] = (free_free[i] + free_bound[i]) + emission[i];
}

}  // namespace plasmetra
