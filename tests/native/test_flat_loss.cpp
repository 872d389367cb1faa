// The flat loss of two raw spectra: every normalization and loss type on cases
// whose values are worked out by hand, with the guards and the non-finite results
// the flat road defines, in double and in dual numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fitting/flat_loss.hpp"
#include "fitting/loss_types.hpp"
#include "physics/dual.hpp"

namespace pm = plasmetra;
using D1 = pm::physics::Dual<1>;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t kMinusOne = 0xFFFFFFFFu;

struct LossCase {
    const char* label;
    std::vector<double> sim, truth;
    std::uint32_t normalization, loss;
    std::vector<double> weights;  // passed with their own count; none when empty
    double x;
    double expected;
};

// Simulated {1, 2, 4} and measured {4, 2, 0}: under MaxNorm s = {1/4, 1/2, 1} and
// t = {1, 1/2, 0}, differences {-3/4, 0, 1}.
const std::vector<double> sim = {1.0, 2.0, 4.0};
const std::vector<double> truth = {4.0, 2.0, 0.0};

std::vector<LossCase> cases() {
    const double log_l2 = std::pow(std::log(1.25) - std::log(2.0), 2) + std::pow(std::log(2.0), 2);
    return {
        {"l2", sim, truth, pm::MaxNorm, pm::L2Loss, {}, 0.0, 1.5625},
        {"unknown-loss-is-l2", sim, truth, pm::MaxNorm, 9, {}, 0.0, 1.5625},
        {"negative-loss-is-l2", sim, truth, pm::MaxNorm, kMinusOne, {}, 0.0, 1.5625},
        {"negative-normalization-is-max", sim, truth, kMinusOne, pm::L2Loss, {}, 0.0, 1.5625},
        // t = 0 where s = 1: that term is 1 / 0.05 = 20 (the measured side divides).
        {"intensity-weighted", sim, truth, pm::MaxNorm, pm::IntensityWeightedLoss, {}, 0.0,
         0.5625 / 1.05 + 20.0},
        {"l1", sim, truth, pm::MaxNorm, pm::L1Loss, {}, 0.0, 1.75},
        {"log-l2", sim, truth, pm::MaxNorm, pm::LogL2Loss, {}, 0.0, log_l2},
        {"weighted", sim, truth, pm::MaxNorm, pm::WeightedL2Loss, {1.0, 2.0, 3.0}, 0.0,
         (0.5625 + 3.0) / 6.0},
        {"weights-one-short-are-unused", sim, truth, pm::MaxNorm, pm::WeightedL2Loss, {1.0, 2.0},
         0.0, 1.5625},
        {"no-weights", sim, truth, pm::MaxNorm, pm::WeightedL2Loss, {}, 0.0, 1.5625},
        // s = y / (2 · 4) = {1/8, 1/4, 1/2}.
        {"optimized-scale", sim, truth, pm::OptimizedScaleNorm, pm::L2Loss, {}, 2.0, 1.078125},
        {"optimized-scale-zero", sim, truth, pm::OptimizedScaleNorm, pm::L2Loss, {}, 0.0, kInf},
        // f = (1 + 9) / (2 + 3) · 2 = 4: s = {1/4, 3/4}, t = {1, 1/2}.
        {"analytic", {1.0, 3.0}, {2.0, 1.0}, pm::AnalyticNorm, pm::L2Loss, {}, 0.0, 0.625},
        // No measured value above 0: the measured maximum stays 0.
        {"all-negative-measured", {1.0, 2.0}, {-1.0, -2.0}, pm::MaxNorm, pm::L2Loss, {}, 0.0, kInf},
        {"all-zero-measured", {1.0, 2.0}, {0.0, 0.0}, pm::MaxNorm, pm::L2Loss, {}, 0.0, kNaN},
        // No simulated value above 0: divided by 1, so the loss is Σ t² or the raw
        // distance.
        {"all-zero-simulated", {0.0, 0.0, 0.0}, truth, pm::MaxNorm, pm::L2Loss, {}, 0.0, 1.25},
        {"negative-simulated", {-1.0, -2.0}, {1.0, 2.0}, pm::MaxNorm, pm::L2Loss, {}, 0.0, 11.25},
    };
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class T>
T run(const LossCase& c) {
    const std::vector<T> y(c.sim.begin(), c.sim.end());
    const auto n = static_cast<std::int64_t>(c.sim.size());
    return pm::compute_normalized_loss(y.data(), n, c.truth.data(), c.normalization, c.loss,
                                       c.weights.empty() ? nullptr : c.weights.data(), T(c.x),
                                       static_cast<std::int64_t>(c.weights.size()));
}

}  // namespace

TEST(FlatNormalizedLoss, Cases) {
    for (const LossCase& c : cases()) {
        SCOPED_TRACE(c.label);
        const double got = run<double>(c);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << got;
        else if (std::isinf(c.expected))
            EXPECT_EQ(got, c.expected);
        else
            EXPECT_NEAR(got, c.expected, 1e-15 * c.expected);
        // The dual instance computes the same value the same way.
        const double dual = run<D1>(c).v;
        EXPECT_TRUE(same_bits(dual, got) || (std::isnan(dual) && std::isnan(got)))
            << dual << " vs " << got;
    }
}

TEST(FlatNormalizedLoss, NoValuesGiveZero) {
    const double w = 1.0;
    for (const std::uint32_t normalization : {0u, 1u, 2u, 7u, kMinusOne}) {
        for (const std::uint32_t loss : {0u, 1u, 2u, 3u, 4u, 9u, kMinusOne}) {
            EXPECT_EQ(pm::compute_normalized_loss<double>(nullptr, 0, nullptr, normalization, loss,
                                                          &w, 0.0, 0),
                      0.0)
                << normalization << " " << loss;
        }
    }
}
