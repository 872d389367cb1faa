// The vectorisable exponential of the transfer step, and eˣ − 1 from the same
// reduction, against the C library's.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "physics/fast_exp.hpp"

using plasmetra::physics::exp_fast;
using plasmetra::physics::expm1_fast;

namespace {

std::int64_t ulps_apart(double a, double b) {
    if (a == b) return 0;
    if (std::signbit(a) != std::signbit(b)) return std::numeric_limits<std::int64_t>::max();
    const auto ia = std::bit_cast<std::int64_t>(a), ib = std::bit_cast<std::int64_t>(b);
    return ia > ib ? ia - ib : ib - ia;
}

}  // namespace

TEST(FastExp, WithinOneUnitInTheLastPlace) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> wide(-745.5, 709.9), unit(-1.0, 1.0);
    for (int i = 0; i < 2000000; ++i) {
        // Half over the whole range, half small arguments down to 1e-30.
        const double x = i % 2 ? wide(rng) : unit(rng) * std::pow(10.0, -(i % 60) / 2.0);
        ASSERT_LE(ulps_apart(exp_fast(x), std::exp(x)), 1) << "x = " << x;
    }
}

TEST(FastExp, SpecialArguments) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(exp_fast(0.0), 1.0);
    EXPECT_EQ(exp_fast(-0.0), 1.0);
    EXPECT_EQ(exp_fast(709.79), inf);
    EXPECT_EQ(exp_fast(1e300), inf);
    EXPECT_EQ(exp_fast(inf), inf);
    EXPECT_EQ(exp_fast(-745.2), 0.0);
    EXPECT_EQ(exp_fast(-inf), 0.0);
    EXPECT_EQ(exp_fast(-745.1), std::exp(-745.1));  // the smallest subnormal
    EXPECT_LE(ulps_apart(exp_fast(709.78), std::exp(709.78)), 1);
    EXPECT_TRUE(std::isnan(exp_fast(std::nan(""))));
}

// Where eˣ is close to 1, eˣ − 1 must keep the digits of x: a thin slab's
// absorptance 1 − e^(−τ) is −expm1(−τ) with τ down to 1e-300 and below.
TEST(FastExpm1, WithinOneUnitNearZeroAndTwoElsewhere) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> wide(-745.5, 709.9), unit(-1.0, 1.0);
    const double half_ln2 = 0.34657359027997264;
    for (int i = 0; i < 2000000; ++i) {
        // Small arguments down to 1e-320 (subnormal), and the whole range.
        const double x = i % 2 ? wide(rng) : unit(rng) * std::pow(10.0, -(i % 642) / 2.0);
        const std::int64_t bound = std::fabs(x) < half_ln2 ? 1 : 2;
        ASSERT_LE(ulps_apart(expm1_fast(x), std::expm1(x)), bound) << "x = " << x;
    }
}

TEST(FastExpm1, SpecialArguments) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double zero : {0.0, -0.0}) {
        EXPECT_EQ(expm1_fast(zero), 0.0);
        EXPECT_FALSE(std::signbit(expm1_fast(zero)));
    }
    EXPECT_EQ(expm1_fast(1e-300), 1e-300);
    EXPECT_EQ(expm1_fast(-5e-324), -5e-324);
    EXPECT_EQ(expm1_fast(709.79), inf);
    EXPECT_EQ(expm1_fast(inf), inf);
    // Just below the overflow threshold 2^k itself is no double (k = 1024).
    EXPECT_LE(ulps_apart(expm1_fast(709.78), std::expm1(709.78)), 1);
    EXPECT_LE(ulps_apart(expm1_fast(709.5), std::expm1(709.5)), 1);
    EXPECT_EQ(expm1_fast(-40.0), -1.0);
    EXPECT_EQ(expm1_fast(-745.2), -1.0);
    EXPECT_EQ(expm1_fast(-inf), -1.0);
    EXPECT_TRUE(std::isnan(expm1_fast(std::nan(""))));
}
