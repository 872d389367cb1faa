// Stage populations on both roads: the table road (partition and Saha functions
// from LEVELS and IONIZATION_ENERGIES) and the flattened road of the emission
// kernel, with their different level-cut rules.

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "atomic_tables.hpp"
#include "physics/constants.hpp"
#include "physics/plasma_data.hpp"
#include "physics/population_levels.hpp"
#include "physics/saha_balance.hpp"

namespace {

using namespace plasmetra;
using test_support::AtomicTablesTest;

using SahaBalance = AtomicTablesTest;

TEST_F(SahaBalance, LevelCutRulesOfTheTwoRoads) {
    // Levels at 0, 7 and 3 eV in this order, ionization at 6 eV: the table road
    // stops at the 7 eV level, the flattened road skips it and takes the 3 eV one.
    const double T = 10000.0, kT = physics::k_eV * T;
    IONIZATION_ENERGIES["Ca I"] = 6.0;
    LEVELS["Ca I"] = {{1.0, 0.0}, {5.0, 7.0}, {3.0, 3.0}};
    EXPECT_DOUBLE_EQ(calculate_partition_function("Ca I", T), 1.0);

    physics::IonLevels ion;
    ion.n_levels = 3;
    ion.ionization_energy = 6.0;
    ion.g = {1.0, 5.0, 3.0};
    ion.energy = {0.0, 7.0, 3.0};
    EXPECT_DOUBLE_EQ(physics::partition_function(ion, kT), 1.0 + 3.0 * std::exp(-3.0 / kT));

    // A level exactly at the ionization energy is excluded on both roads.
    LEVELS["Ca I"] = {{1.0, 0.0}, {3.0, 6.0}};
    ion.n_levels = 2;
    ion.g = {1.0, 3.0};
    ion.energy = {0.0, 6.0};
    EXPECT_EQ(calculate_partition_function("Ca I", T), 1.0);
    EXPECT_EQ(physics::partition_function(ion, kT), 1.0);
}

TEST_F(SahaBalance, TopStageEntersOnlyTheNormaliser) {
    // Carbon has five modelled stages; C VI closes the chain.
    test_support::add_simple_ions("C", 5);
    const double T = 30000.0, ne = 1e22;
    const std::vector<double> open = calculate_population_levels<double>("C", T, ne);
    ASSERT_EQ(open.size(), 5u);
    const double open_sum = std::accumulate(open.begin(), open.end(), 0.0);
    EXPECT_LT(open_sum, 0.999);  // C VI holds a visible share at 30000 K

    // Raising the ionization energy of C V shuts C VI out: the five fractions then
    // make up the whole element.
    IONIZATION_ENERGIES["C V"] = 1e4;
    const std::vector<double> closed = calculate_population_levels<double>("C", T, ne);
    EXPECT_NEAR(std::accumulate(closed.begin(), closed.end(), 0.0), 1.0, 1e-15);
}

TEST_F(SahaBalance, TableRoadSmallElements) {
    // Hydrogen has no modelled stage and reads no table.
    EXPECT_TRUE(calculate_population_levels<double>("H", 1e4, 1e23).empty());
    // Helium: one fraction, 1 / (1 + S0 / ne), needing He I and He II.
    test_support::add_simple_ions("He", 1);
    const double s0 = calculate_saha_function("He", 0, 20000.0);
    const std::vector<double> he = calculate_population_levels<double>("He", 20000.0, 1e23);
    ASSERT_EQ(he.size(), 1u);
    EXPECT_DOUBLE_EQ(he[0], 1.0 / (1.0 + s0 / 1e23));
    // Without He II the chain cannot be closed.
    LEVELS.erase("He II");
    EXPECT_THROW(calculate_population_levels<double>("He", 20000.0, 1e23), std::out_of_range);
    EXPECT_THROW(calculate_population_levels<double>("Xx", 20000.0, 1e23), std::out_of_range);
}

TEST_F(SahaBalance, FlattenedRoadAgreesWithTheTableRoad) {
    // With every level below its ionization energy the two roads differ only by the
    // last bit of h²/2π.
    test_support::add_simple_ions("Fe", 5);
    const physics::PlasmaData data = physics::build_data_from_elements({"H", "Fe"}, 1e-5);
    for (double T : {5000.0, 10000.0, 20000.0}) {
        const std::vector<double> table = calculate_population_levels<double>("Fe", T, 1e23);
        std::vector<double> flat(6, -1.0);
        physics::population_levels(&data, 1, T, 1e23, flat.data(), 5);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(flat[i], table[i], 1e-13 * table[0]) << i;
        EXPECT_EQ(flat[5], -1.0);  // nothing beyond n_stages is touched
    }
}

TEST_F(SahaBalance, FlattenedRoadStageCounts) {
    test_support::add_simple_ions("Fe", 5);
    const physics::PlasmaData data = physics::build_data_from_elements({"Fe"}, 1e-5);
    double out[2] = {-1.0, -1.0};
    physics::population_levels(&data, 0, 1e4, 1e23, out, 0);
    EXPECT_EQ(out[0], -1.0);
    EXPECT_THROW(physics::population_levels(&data, 0, 1e4, 1e23, out, -1), std::length_error);
}

}  // namespace
