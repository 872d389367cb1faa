#pragma once
/// Everything the emission kernel needs about a list of elements, gathered from
/// the string-keyed database tables into plain arrays and indices once, so that
/// the kernel (and every derivative taken through it) works on indices only.

#include <cstdint>
#include <string>
#include <vector>

#include "atomic/database.hpp"
#include "physics/constants.hpp"

namespace plasmetra::physics {

/// The energy levels of one ion. Levels at or above `ionization_energy` stay in
/// the record; the partition function leaves them out.
struct IonLevels {
    std::int32_t n_levels = 0;                               ///< 0 without levels or IE
    double ionization_energy = missing_ionization_energy;   ///< eV; 1e30 when unknown
    std::vector<double> g;                                   ///< statistical weights
    std::vector<double> energy;                              ///< level energies, eV
};

/// The emission lines of one modelled ion.
struct IonLineData {
    std::int32_t element_index = 0;  ///< position in the element list
    std::int32_t stage = 0;          ///< 0 = neutral
    double mass = 0.0;               ///< atomic mass of the element, u
    std::vector<EmissionLine> lines; ///< copy of the ion's lines, in table order
};

/// Per-ion data of a list of elements. Element i owns the records
/// `levels[level_offsets[i]]` .. `levels[level_offsets[i] + n_stages[i]]`: its
/// modelled stages and the ion one stage above them.
struct PlasmaData {
    std::int32_t n_elements = 0;
    std::vector<double> masses;                 ///< atomic mass (u) of each element
    std::vector<std::uint32_t> n_stages;        ///< modelled stages, min(Z - 1, 5)
    std::int32_t max_stages = 0;                ///< largest entry of n_stages
    std::vector<IonLevels> levels;              ///< n_stages + 1 records per element
    std::vector<std::int32_t> level_offsets;    ///< each element's stage-0 record
    /// Parallel to `levels`: ionization energy (eV) of each modelled stage; 1e30
    /// where unknown and for each element's top stage.
    std::vector<double> ionization_energies;
    /// One group per modelled ion that has an entry in LINES (even an empty one);
    /// elements in list order, stages ascending. Their lines, group by group,
    /// define the global line index of the per-line override arrays.
    std::vector<IonLineData> line_groups;
    double accuracy = 0.0;                      ///< line and wing cut-off fraction
};

/// Builds the plasma data of `elements` (symbols; the order fixes every element
/// index) from ELEMENTS, LEVELS, IONIZATION_ENERGIES and LINES as they are now.
/// An unknown symbol throws std::out_of_range("unordered_map::at"); missing ions
/// never fail (default records, 1e30, no line group).
PlasmaData build_data_from_elements(const std::vector<std::string>& elements, double accuracy);

/// Total number of lines of all groups: the length of the per-line arrays.
std::size_t total_line_count(const PlasmaData& data);

}  // namespace plasmetra::physics
