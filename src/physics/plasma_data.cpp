/*
 * Turns the string-keyed tables into the index-based PlasmaData of a list of element symbols in
 * three passes. The first pass sets each element's mass and stage count and lays out its block of
 * level records. The second fills those records and the ionization energies stage by stage. The
 * third collects one line group per modelled ion. Offsets must be fixed before the later passes
 * index into `levels`, and the group order then defines the global line index that
 * total_line_count measures.
 */
#include "physics/plasma_data.hpp"

#include "atomic/elements.hpp"

namespace plasmetra::physics {

PlasmaData build_data_from_elements(const std::vector<std::string>& elements, double accuracy) {
    PlasmaData data;
    data.n_elements = static_cast<std::int32_t>(elements.size());
    data.accuracy = accuracy;
    data.masses.resize(elements.size());
    data.n_stages.resize(elements.size());
    data.level_offsets.resize(elements.size());

    // Each element takes n_stages + 1 consecutive records: with 3 and 5 stages the offsets are 0
    // and 4, and `offset` ends at 10, the size of `levels`.
    std::int32_t offset = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const ElementData& element = ELEMENTS.at(elements[i]);
        data.masses[i] = element.atomic_mass;
        data.n_stages[i] = stage_count(element.atomic_number);
        // max_stages starts at 0, so an empty element list leaves it 0.
        if (data.n_stages[i] > static_cast<std::uint32_t>(data.max_stages))
            data.max_stages = static_cast<std::int32_t>(data.n_stages[i]);
        data.level_offsets[i] = offset;
        offset += static_cast<std::int32_t>(data.n_stages[i]) + 1;
    }

    data.levels.resize(static_cast<std::size_t>(offset));
    // Every slot starts as missing_ionization_energy and is overwritten only for a modelled stage
    // whose energy is in the table.
    data.ionization_energies.assign(static_cast<std::size_t>(offset), missing_ionization_energy);

    for (std::size_t i = 0; i < elements.size(); ++i) {
        for (std::uint32_t s = 0; s <= data.n_stages[i]; ++s) {
            const std::string ion = ion_name(elements[i], s);
            const auto k = static_cast<std::size_t>(data.level_offsets[i]) + s;
            const auto level_list = LEVELS.find(ion);
            const auto energy = IONIZATION_ENERGIES.find(ion);
            // A record is filled only when both the levels and the ionization energy are present;
            // otherwise it keeps n_levels 0 and its partition function sums to 0.
            if (level_list != LEVELS.end() && energy != IONIZATION_ENERGIES.end()) {
                IonLevels& record = data.levels[k];
                record.ionization_energy = energy->second;
                record.n_levels = static_cast<std::int32_t>(level_list->second.size());
                record.g.reserve(level_list->second.size());
                record.energy.reserve(level_list->second.size());
                for (const EnergyLevel& level : level_list->second) {
                    record.g.push_back(level.g);
                    record.energy.push_back(level.energy);
                }
            }
            // The top stage only closes the Saha chain: it has no ionization of
            // its own here.
            if (s < data.n_stages[i] && energy != IONIZATION_ENERGIES.end())
                data.ionization_energies[k] = energy->second;
        }
    }

    for (std::size_t i = 0; i < elements.size(); ++i) {
        // The top stage (s == n_stages) gets no line group, as it only closes the Saha chain.
        for (std::uint32_t s = 0; s < data.n_stages[i]; ++s) {
            const auto lines = LINES.find(ion_name(elements[i], s));
            if (lines == LINES.end()) continue;
            data.line_groups.push_back(IonLineData{static_cast<std::int32_t>(i),
                                                   static_cast<std::int32_t>(s),
                                                   data.masses[i], lines->second});
        }
    }
    return data;
}

std::size_t total_line_count(const PlasmaData& data) {
    std::size_t n = 0;
    for (const IonLineData& group : data.line_groups) n += group.lines.size();
    return n;
}

}  // namespace plasmetra::physics
