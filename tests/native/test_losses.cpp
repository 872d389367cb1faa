// Stand-alone losses and the optimal scale factor: native functions without a
// Python binding (optimal_scale_factor's examples are also tested from Python).

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "fitting/losses.hpp"

namespace pm = plasmetra;
using Vec = std::vector<double>;

// Every loss runs over the first argument's length only, so extra trailing values in the second
// argument are ignored rather than rejected.
TEST(StandAloneLosses, SumOverFirstArgument) {
    const Vec a{0.5, 2.0, 0.0};
    const Vec b{1.0, 1.0, 3.0, 99.0};  // the fourth value is never read
    // differences -0.5, 1, -3
    EXPECT_DOUBLE_EQ(pm::l2loss(a, b), 0.25 + 1.0 + 9.0);
    EXPECT_DOUBLE_EQ(pm::l1loss(a, b), 0.5 + 1.0 + 3.0);
    // Each squared difference is divided by the first argument squared plus 0.05: for 0.5 that is
    // 0.25 + 0.05 = 0.3, for 2 it is 4.05, and for 0 only 0.05 is left.
    EXPECT_DOUBLE_EQ(pm::intensity_weighted_loss(a, b), 0.25 / 0.3 + 1.0 / 4.05 + 9.0 / 0.05);
    // Each term is the squared log of (a + 1) / (b + 1); the +1 keeps the zero finite, giving
    // log(1/4)² for the third pair.
    EXPECT_NEAR(pm::log_l2loss(a, b),
                std::pow(std::log(1.5 / 2.0), 2) + std::pow(std::log(1.5), 2) +
                    std::pow(std::log(4.0), 2),
                1e-14);
    // Weighted mean: 2·0.25 + 0·1 + 1·9 = 9.5, divided by the weight sum 3.
    EXPECT_DOUBLE_EQ(pm::weighted_l2loss(a, b, {2.0, 0.0, 1.0}), (0.5 + 9.0) / 3.0);
    EXPECT_EQ(pm::l2loss({1, 2}, {1, 2, 3}), 0.0);
}

TEST(StandAloneLosses, DenominatorFollowsSimulatedValue) {
    EXPECT_DOUBLE_EQ(pm::intensity_weighted_loss({1.0}, {0.0}), 1.0 / 1.05);
    EXPECT_DOUBLE_EQ(pm::intensity_weighted_loss({0.0}, {1.0}), 20.0);
}

TEST(StandAloneLosses, EmptyFirstArgumentGivesZero) {
    EXPECT_EQ(pm::l2loss({}, {}), 0.0);
    EXPECT_EQ(pm::intensity_weighted_loss({}, {1.0}), 0.0);
    EXPECT_EQ(pm::l1loss({}, {}), 0.0);
    EXPECT_EQ(pm::log_l2loss({}, {}), 0.0);
    EXPECT_EQ(pm::weighted_l2loss({}, {}, {}), 0.0);
    EXPECT_EQ(pm::weighted_l2loss({}, {}, {1.0}), 0.0);
}

TEST(StandAloneLosses, EmptyWeightsAreUniform) {
    const Vec a{1.0, 4.0}, b{2.0, 2.0};
    // Empty weights give exactly the plain sum, 1 + 4 = 5, with no division by the count.
    EXPECT_EQ(pm::weighted_l2loss(a, b, {}), pm::l2loss(a, b));
}

TEST(StandAloneLosses, ShortSecondArgumentOrWeightsRaise) {
    const Vec a{1.0, 2.0, 3.0}, short_b{1.0, 2.0};
    EXPECT_THROW(pm::l2loss(a, short_b), std::runtime_error);
    EXPECT_THROW(pm::intensity_weighted_loss(a, short_b), std::runtime_error);
    EXPECT_THROW(pm::l1loss(a, short_b), std::runtime_error);
    EXPECT_THROW(pm::log_l2loss(a, short_b), std::runtime_error);
    EXPECT_THROW(pm::weighted_l2loss(a, short_b, {1, 1, 1}), std::runtime_error);
    EXPECT_THROW(pm::weighted_l2loss(a, a, {1, 1}), std::runtime_error);
    // The second argument's length is checked even when no weights are given.
    EXPECT_THROW(pm::weighted_l2loss(a, short_b, {}), std::runtime_error);
    // Longer weights: only the first n take part.
    EXPECT_DOUBLE_EQ(pm::weighted_l2loss({1.0}, {0.0}, {2.0, 5.0}), 2.0 / 2.0);
}

TEST(OptimalScaleFactor, SumsRunOverTheirOwnVectors) {
    // The squares are summed over the whole first vector (1 + 4 = 5), but the cross product runs
    // only over the reference (1·1 = 1), so 5 / (1 + 1e-30) rounds to 5.
    EXPECT_EQ(pm::optimal_scale_factor({1, 2}, {1}), 5.0);
    EXPECT_EQ(pm::optimal_scale_factor({}, {}), 0.0);
    // y_sim = 3 y_ref: y_sim / 3 reproduces the reference
    EXPECT_DOUBLE_EQ(pm::optimal_scale_factor({3, 6, 9}, {1, 2, 3}), 3.0);
    // orthogonal spectra: only the 1e-30 guard is left in the denominator
    EXPECT_DOUBLE_EQ(pm::optimal_scale_factor({1, 0}, {0, 1}), 1.0 / 1e-30);
}

TEST(OptimalScaleFactor, LongerReferenceRaises) {
    try {
        pm::optimal_scale_factor({1.0}, {1.0, 2.0});
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The message names both lengths, the reference's first.
        EXPECT_STREQ(e.what(), "optimal_scale_factor: reference length (2) exceeds simulated length (1)");
    }
}
