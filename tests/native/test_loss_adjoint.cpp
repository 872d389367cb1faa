// The reverse derivative of the flat loss against forward mode through the same
// template: for every normalization and loss type (values without an enumerator
// included) on spectra that put the maximum's winner, its ties, a maximum of zero
// and the kink of |s − t| to the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fitting/flat_loss.hpp"
#include "fitting/loss_adjoint.hpp"
#include "fitting/loss_types.hpp"
#include "physics/dual.hpp"

namespace {

using namespace plasmetra;
using D1 = physics::Dual<1>;

struct Spectra {
    std::string name;
    std::vector<double> y_sim;
    std::vector<double> y_true;
    double x;  // scale factor
};

struct LossCase {
    std::string name;
    std::uint32_t loss_type;
    int n_weights;  // −1: no weights; otherwise that many of kWeights
};

const std::vector<double> kWeights = {0.5, 2.0, 1.0, 0.1, 3.0, 1.5};

const std::vector<Spectra> kSpectra = {
    {"single winner", {0.3, 1.7, 0.9, -0.2, 1.1, 0.05}, {0.2, 1.0, 1.2, 0.1, 0.8, -0.1}, 1.3},
    // The maximum reached three times: the first one (index 1) is the winner.
    {"tied maximum", {0.4, 1.5, 0.7, 1.5, 1.5, 0.2}, {0.3, 0.9, 1.1, 0.6, 1.0, 0.2}, 0.8},
    // MaxNorm divides by the constant 1: nothing flows through the divisor.
    {"no positive simulated value", {-0.3, 0.0, -0.8, -0.1, 0.0, -0.5}, {0.3, 0.9, 1.1, 0.6, 1.0, 0.2}, 1.1},
    // s = t exactly under every normalization (x = 1): |s − t| at its kink.
    {"simulated equals measured", {0.5, 2.0, 1.0, 0.25, 1.5, 0.75}, {0.5, 2.0, 1.0, 0.25, 1.5, 0.75}, 1.0},
};

const std::vector<std::uint32_t> kNormalizations = {MaxNorm, AnalyticNorm, OptimizedScaleNorm, 7u,
                                                    0xFFFFFFFFu};

const std::vector<LossCase> kLosses = {
    {"L2", L2Loss, -1},
    {"intensity weighted", IntensityWeightedLoss, -1},
    {"L1", L1Loss, -1},
    {"log L2", LogL2Loss, -1},
    {"weighted L2", WeightedL2Loss, 6},
    {"weighted L2, one weight short", WeightedL2Loss, 5},
    {"weighted L2, no weights", WeightedL2Loss, -1},
    {"loss type 9", 9u, 6},
};

TEST(NormalizedLossAdjoint, EqualsForwardModeForEveryNormalizationAndLoss) {
    const double seed = 0.7;
    std::mt19937 rng(11);
    std::normal_distribution<double> draw(0.0, 1.0);
    for (const Spectra& sp : kSpectra) {
        const auto n = static_cast<std::int64_t>(sp.y_sim.size());
        for (const std::uint32_t norm : kNormalizations) {
            for (const LossCase& lc : kLosses) {
                SCOPED_TRACE(sp.name + ", normalization " + std::to_string(norm) + ", " + lc.name);
                const double* w = lc.n_weights < 0 ? nullptr : kWeights.data();
                const std::int64_t nw = lc.n_weights < 0 ? 0 : lc.n_weights;

                std::vector<double> gy(sp.y_sim.size(), 0.0);
                const double gx = normalized_loss_adjoint(sp.y_sim.data(), n, sp.y_true.data(), norm,
                                                          lc.loss_type, w, sp.x, nw, seed, gy.data());

                // Along a random direction of y_sim.
                std::vector<D1> y(sp.y_sim.size());
                double along = 0.0, scale = 0.0;
                for (std::size_t i = 0; i < y.size(); ++i) {
                    y[i] = D1(sp.y_sim[i]);
                    y[i].d[0] = draw(rng);
                    along += gy[i] * y[i].d[0];
                    scale += std::abs(gy[i] * y[i].d[0]);
                }
                const D1 by_y = compute_normalized_loss<D1>(y.data(), n, sp.y_true.data(), norm,
                                                            lc.loss_type, w, D1(sp.x), nw);
                ASSERT_TRUE(std::isfinite(by_y.v));
                EXPECT_NEAR(along, seed * by_y.d[0], 1e-12 * std::max(scale, 1e-300));

                // Along x.
                std::vector<D1> constant(sp.y_sim.begin(), sp.y_sim.end());
                const D1 by_x = compute_normalized_loss<D1>(constant.data(), n, sp.y_true.data(), norm,
                                                            lc.loss_type, w, D1::variable(sp.x, 0), nw);
                EXPECT_NEAR(gx, seed * by_x.d[0], 1e-12 * std::abs(seed * by_x.d[0]));
                if (norm == OptimizedScaleNorm && sp.name != "simulated equals measured")
                    EXPECT_NE(gx, 0.0);
            }
        }
    }
}

// An all-zero measured spectrum normalises to 0/0: the loss is NaN, and no
// derivative of it may be a number (|NaN| has no sign either).
TEST(NormalizedLossAdjoint, MeasuredMaximumOfZeroGivesNaN) {
    const std::vector<double> y_sim = kSpectra.front().y_sim;
    const std::vector<double> y_true(y_sim.size(), 0.0);
    const auto n = static_cast<std::int64_t>(y_sim.size());
    for (const std::uint32_t norm : kNormalizations) {
        for (const LossCase& lc : kLosses) {
            SCOPED_TRACE("normalization " + std::to_string(norm) + ", " + lc.name);
            const double* w = lc.n_weights < 0 ? nullptr : kWeights.data();
            const std::int64_t nw = lc.n_weights < 0 ? 0 : lc.n_weights;
            ASSERT_TRUE(std::isnan(compute_normalized_loss<double>(y_sim.data(), n, y_true.data(),
                                                                   norm, lc.loss_type, w, 1.3, nw)));
            std::vector<double> gy(y_sim.size(), 0.0);
            normalized_loss_adjoint(y_sim.data(), n, y_true.data(), norm, lc.loss_type, w, 1.3, nw,
                                    1.0, gy.data());
            for (const double g : gy) EXPECT_TRUE(std::isnan(g));
        }
    }
}

TEST(NormalizedLossAdjoint, EmptySpectrumWritesNothing) {
    const double y = 1.0;
    double gy = 5.0;
    for (const std::uint32_t norm : kNormalizations) {
        EXPECT_EQ(normalized_loss_adjoint(&y, 0, &y, norm, L2Loss, nullptr, 2.0, 0, 1.0, &gy), 0.0);
        EXPECT_EQ(gy, 5.0);
    }
}

}  // namespace
