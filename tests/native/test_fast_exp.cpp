// The vectorisable exponential of the transfer step against the C library's.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "physics/fast_exp.hpp"

using plasmetra::physics::exp_fast;

namespace {

std::int64_t ulps_apart(double a, double b) {
    if (a == b) return 0;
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
