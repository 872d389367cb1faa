// The transfer step of one layer of a stack: the vectorised double road against the
// generic instance that the dual numbers of the flat pipeline take.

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

}  // namespace
