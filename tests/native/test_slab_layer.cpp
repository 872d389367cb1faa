// The transfer step of one slab and of one layer of a stack: the vectorised double
// roads against the point-by-point step that the dual numbers of the flat
// pipeline take.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "physics/dual.hpp"
#include "physics/slab_irradiance.hpp"

namespace {

using namespace plasmetra;
using D = physics::Dual<1>;

bool same_bits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(SlabLayer, DoubleRoadEqualsTheGenericStep) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> wavelengths = {200.0, 500.0, 900.0, 1e-3, 2e11, nan};
    const std::vector<double> emissions = {0.0, 1e10, 1e18, 1e30, -1e12, nan, inf};
    const std::vector<double> incoming = {0.0, 1e12, 1e16, inf, nan};

    // More points than one vector block, every combination.
    std::vector<double> w, eps, in;
    for (int repeat = 0; repeat < 2; ++repeat)
        for (double x : wavelengths)
            for (double e : emissions)
                for (double i : incoming) {
                    w.push_back(x);
                    eps.push_back(e);
                    in.push_back(i);
                }
    const auto n = static_cast<std::int64_t>(w.size());

    for (double temperature : {10000.0, 300.0, 0.0, nan})
        for (double length : {1e-3, 0.0, 1e3, inf}) {
            std::vector<double> fast = in;
            physics::slab_layer(temperature, length, w.data(), n, eps.data(), fast.data());
            std::vector<D> generic(in.begin(), in.end());
            const std::vector<D> emission(eps.begin(), eps.end());
            physics::slab_layer(D(temperature), D(length), w.data(), n, emission.data(),
                                generic.data());
            for (std::size_t j = 0; j < w.size(); ++j)
                ASSERT_TRUE(same_bits(fast[j], generic[j].v))
                    << "T " << temperature << " L " << length << " w " << w[j] << " eps "
                    << eps[j] << " in " << in[j] << ": " << fast[j] << " vs " << generic[j].v;
        }
}

// A layer passes exp(−τ) of what enters it: the derivative of the step with
// respect to the incoming radiance is the transmission; with nothing entering, the
// step is the single slab's.
TEST(SlabLayer, AttenuatesWhatEntersAndAddsItsOwn) {
    const double w = 500.0, temperature = 9000.0, length = 1e-3;
    for (double emission : {0.0, 1e12, 1e16, 1e20}) {
        const auto slab = physics::slab_transfer(w, emission, temperature, length);
        const D out = physics::slab_layer_point(w, D(emission), D(temperature), D(length),
                                                D::variable(3e13, 0));
        EXPECT_EQ(out.d[0], slab.transmission);
        EXPECT_EQ(physics::slab_layer_point(w, emission, temperature, length, 0.0),
                  physics::slab_point(w, emission, temperature, length));
    }
    // Transparent: everything passes unchanged; opaque: only the layer's own B.
    EXPECT_EQ(physics::slab_layer_point(w, 0.0, temperature, length, 3e13), 3e13);
    EXPECT_EQ(physics::slab_layer_point(w, 1e30, temperature, length, 3e13),
              physics::slab_planck(w, temperature));
}

// The double road takes the grid in runs: a run without emission inside a window
// of wavelengths is written as +0 without the step, the others run the step in
// stages. Runs of every kind, each longer than a run, at wavelengths inside and
// outside the window, for temperatures and lengths inside and outside its
// conditions: every point as slab_point gives it.
TEST(SlabIrradiance, DoubleRoadEqualsThePointByPointStep) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1e-3 nm: e^x overflows at 10000 K (a point without emission gives NaN there);
    // 2e11 nm: x is tiny; 1e60 nm: λ⁵ overflows.
    const std::vector<double> wavelengths = {500.0, 200.0, 1e-3, 2e11, 1e60, nan};
    const int run = 75;  // over two runs of the double road, not a multiple of one
    std::vector<double> w, eps;
    for (double x : wavelengths)
        for (int pattern = 0; pattern < 5; ++pattern)
            for (int i = 0; i < run; ++i) {
                w.push_back(x + 1e-3 * x * i / run);
                double e = 0.0;                                   // dark
                if (pattern == 1) e = -0.0;                       // dark, negative zero
                if (pattern == 2 && i == 40) e = 1e10;            // one emitting point
                if (pattern == 3 && i == 50) e = nan;
                if (pattern == 4) e = i % 2 ? 1e14 : 0.0;
                eps.push_back(e);
            }
    const auto n = static_cast<std::int64_t>(w.size());
    for (double temperature : {10000.0, 300.0, 1e-300, 1e300, 0.0, -5000.0, inf, nan})
        for (double length : {1e-3, 0.0, -1e-3, inf, nan}) {
            std::vector<double> fast = eps;
            physics::slab_irradiance(temperature, length, w.data(), n, fast.data());
            for (std::size_t j = 0; j < w.size(); ++j) {
                const double step = physics::slab_point(w[j], eps[j], temperature, length);
                ASSERT_TRUE(same_bits(fast[j], step))
                    << "T " << temperature << " L " << length << " w " << w[j] << " eps "
                    << eps[j] << ": " << fast[j] << " vs " << step;
            }
        }
}

}  // namespace
