// Assembly of the flattened per-ion data from the database tables.

#include <gtest/gtest.h>

#include <stdexcept>

#include "atomic_tables.hpp"
#include "physics/plasma_data.hpp"

namespace {

using namespace plasmetra;
using test_support::AtomicTablesTest;
using test_support::make_line;

using PlasmaDataBuild = AtomicTablesTest;

TEST_F(PlasmaDataBuild, IronAndHydrogen) {
    test_support::add_simple_ions("Fe", 5);
    test_support::add_simple_ions("H", 0);
    IONIZATION_ENERGIES.erase("Fe IV");   // Fe IV keeps its levels but loses its record
    LEVELS.erase("Fe III");               // Fe III keeps its ionization energy only
    LINES["Fe I"] = {make_line(400.0, 1e7, 3.0), make_line(410.0, 2e7, 3.5)};
    LINES["Fe III"] = {};                 // an empty entry still makes a group
    LINES["Fe VI"] = {make_line(300.0, 1e7, 3.0)};  // not a modelled stage
    LINES["H I"] = {make_line(656.0, 1e7, 12.0)};   // hydrogen has no modelled stage

    const physics::PlasmaData data = physics::build_data_from_elements({"Fe", "H"}, 0.25);
    EXPECT_EQ(data.n_elements, 2);
    EXPECT_EQ(data.accuracy, 0.25);
    EXPECT_EQ(data.masses, (std::vector<double>{55.845, 1.007}));
    EXPECT_EQ(data.n_stages, (std::vector<std::uint32_t>{5, 0}));
    EXPECT_EQ(data.max_stages, 5);
    EXPECT_EQ(data.level_offsets, (std::vector<std::int32_t>{0, 6}));
    ASSERT_EQ(data.levels.size(), 7u);
    ASSERT_EQ(data.ionization_energies.size(), 7u);

    // Fe I: levels in table order and its own ionization energy.
    EXPECT_EQ(data.levels[0].n_levels, 2);
    EXPECT_EQ(data.levels[0].ionization_energy, 6.0);
    EXPECT_EQ(data.levels[0].g, (std::vector<double>{1.0, 3.0}));
    EXPECT_EQ(data.levels[0].energy, (std::vector<double>{0.0, 2.0}));
    // Fe III without levels: default record, but its ionization energy is known.
    EXPECT_EQ(data.levels[2].n_levels, 0);
    EXPECT_EQ(data.levels[2].ionization_energy, 1e30);
    EXPECT_EQ(data.ionization_energies[2], 6.0 + 8.0 * 2);
    // Fe IV without an ionization energy: default record and 1e30.
    EXPECT_EQ(data.levels[3].n_levels, 0);
    EXPECT_TRUE(data.levels[3].g.empty());
    EXPECT_EQ(data.ionization_energies[3], 1e30);
    // Fe VI, the top stage, has its levels but no ionization energy in the chain.
    EXPECT_EQ(data.levels[5].n_levels, 2);
    EXPECT_EQ(data.levels[5].ionization_energy, 6.0 + 8.0 * 5);
    EXPECT_EQ(data.ionization_energies[5], 1e30);
    // H I: one record, its chain entry 1e30.
    EXPECT_EQ(data.levels[6].n_levels, 2);
    EXPECT_EQ(data.ionization_energies[6], 1e30);

    // Groups only for modelled iron ions with a LINES entry, stages ascending.
    ASSERT_EQ(data.line_groups.size(), 2u);
    EXPECT_EQ(data.line_groups[0].element_index, 0);
    EXPECT_EQ(data.line_groups[0].stage, 0);
    EXPECT_EQ(data.line_groups[0].mass, 55.845);
    ASSERT_EQ(data.line_groups[0].lines.size(), 2u);
    EXPECT_EQ(data.line_groups[0].lines[1].aki, 2e7);
    EXPECT_EQ(data.line_groups[1].stage, 2);
    EXPECT_TRUE(data.line_groups[1].lines.empty());
    EXPECT_EQ(physics::total_line_count(data), 2u);
}

TEST_F(PlasmaDataBuild, RecordIsASnapshotOfTheLines) {
    test_support::add_simple_ions("Ca", 5);
    LINES["Ca II"] = {make_line(393.0, 1e8, 3.1)};
    const physics::PlasmaData before = physics::build_data_from_elements({"Ca", "Ca"}, 1e-5);
    LINES["Ca II"][0].aki = 5e8;
    LINES["Ca II"][0].stark_mult = 2.0;
    const physics::PlasmaData after = physics::build_data_from_elements({"Ca"}, 1e-5);
    // The same symbol twice is two independent elements.
    ASSERT_EQ(before.line_groups.size(), 2u);
    EXPECT_EQ(before.line_groups[1].element_index, 1);
    EXPECT_EQ(before.level_offsets, (std::vector<std::int32_t>{0, 6}));
    EXPECT_EQ(before.line_groups[0].lines[0].aki, 1e8);
    EXPECT_EQ(before.line_groups[0].lines[0].stark_mult, 1.0);
    EXPECT_EQ(after.line_groups[0].lines[0].aki, 5e8);
    EXPECT_EQ(after.line_groups[0].lines[0].stark_mult, 2.0);
}

TEST_F(PlasmaDataBuild, EmptyListAndUnknownSymbol) {
    const physics::PlasmaData empty = physics::build_data_from_elements({}, 0.5);
    EXPECT_EQ(empty.n_elements, 0);
    EXPECT_EQ(empty.max_stages, 0);
    EXPECT_TRUE(empty.levels.empty() && empty.line_groups.empty() && empty.masses.empty());
    EXPECT_EQ(empty.accuracy, 0.5);
    try {
        physics::build_data_from_elements({"Fe", "fe"}, 1e-5);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "unordered_map::at");
    }
}

}  // namespace
