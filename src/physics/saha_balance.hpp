#pragma once
/// Partition functions, Saha function and stage fractions read directly from the
/// process-wide tables LEVELS and IONIZATION_ENERGIES by ion name. This road
/// serves the line list, the element densities and the continuum; the emission
/// kernel uses the flattened road (physics/population_levels.hpp).

#include <cstdint>
#include <string>
#include <vector>

namespace plasmetra {

/// Partition function of `ion` ("Ca I") at `temperature` (K): Σ g·exp(−E/kT)
/// over its levels in table order, stopping at the first level at or above the
/// ion's ionization energy. A missing ion throws std::out_of_range
/// ("unordered_map::at"); the ionization energy is looked up first.
double calculate_partition_function(const std::string& ion, double temperature);

/// Saha function S (m⁻³) for the ionization of stage `ionization_level` of
/// `element` into the next stage: n_{l+1}·ne / n_l = S. Any string forms the two
/// ion names; each needed table entry is a checked lookup.
double calculate_saha_function(const std::string& element, std::uint32_t ionization_level,
                               double temperature);

/// Fractions of the min(Z − 1, 5) modelled stages of `element` at `temperature`
/// (K) and `electron_density` (m⁻³). The chain includes the stage above the last
/// modelled one, which takes part in the normalisation but is not returned.
/// Only the double instance exists.
template <class T>
std::vector<T> calculate_population_levels(const std::string& element, T temperature,
                                           T electron_density);

extern template std::vector<double> calculate_population_levels<double>(const std::string&,
                                                                        double, double);

}  // namespace plasmetra
