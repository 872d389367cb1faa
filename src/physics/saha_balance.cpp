/*
 * Computes partition functions, Saha functions and stage fractions by looking ions up by name in
 * the process-wide tables on every call. Stage l of an element maps to the name element + " " +
 * the Roman numeral l + 1. The population chain multiplies Saha ratios from the neutral stage
 * upward and normalises over every stage, including the one above the last modelled stage.
 */
#include "physics/saha_balance.hpp"

#include <cmath>

#include "atomic/database.hpp"
#include "atomic/elements.hpp"
#include "physics/constants.hpp"

namespace plasmetra {

double calculate_partition_function(const std::string& ion, double temperature) {
    const double chi = IONIZATION_ENERGIES.at(ion);
    const std::vector<EnergyLevel>& levels = LEVELS.at(ion);
    const double kT = physics::k_eV * temperature;
    double u = 0.0;
    for (const EnergyLevel& level : levels) {
        // The loop stops at the first level at or above chi, so later levels below chi are not
        // counted.
        if (level.energy >= chi) break;
        u += level.g * std::exp(-level.energy / kT);
    }
    return u;
}

double calculate_saha_function(const std::string& element, std::uint32_t ionization_level,
                               double temperature) {
    // Stage 0 of "Ca" gives "Ca I" and "Ca II".
    const std::string lower = element + " " + to_roman(ionization_level + 1);
    const std::string upper = element + " " + to_roman(ionization_level + 2);
    const double chi = IONIZATION_ENERGIES.at(lower);
    const double lambda3 =
        std::pow(std::sqrt(physics::h2_over_2pi_table / (physics::me_kB * temperature)), 3.0);
    const double u_upper = calculate_partition_function(upper, temperature);
    const double u_lower = calculate_partition_function(lower, temperature);
    return 2.0 / lambda3 * u_upper / u_lower * std::exp(-chi / (physics::k_eV * temperature));
}

template <class T>
std::vector<T> calculate_population_levels(const std::string& element, T temperature,
                                           T electron_density) {
    const std::int32_t z = ELEMENTS.at(element).atomic_number;
    // Hydrogen returns an empty list before any stage lookup.
    if (z == 1) return {};
    const std::uint32_t n = stage_count(z);
    std::vector<T> r(n + 1);
    r[0] = T(1.0);
    T d(1.0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const T s = calculate_saha_function(element, i, temperature);
        // r[i] is the density of stage i relative to the neutral stage. With two stages and r = 1,
        // 2, 4, d = 7, and the fractions are 1/7 and 2/7.
        r[i + 1] = r[i] * (s / electron_density);
        d = d + r[i + 1];
    }
    std::vector<T> fractions(n);
    for (std::uint32_t i = 0; i < n; ++i) fractions[i] = r[i] / d;
    return fractions;
}

template std::vector<double> calculate_population_levels<double>(const std::string&, double,
                                                                 double);

}  // namespace plasmetra
