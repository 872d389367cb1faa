// The linearised emission kernel against forward-mode dual numbers of the kernel
// itself, on lines with every kind of term: temperature-dependent Stark widths,
// Stark shifts, wings that run into the grid ends, and a line below the cut-off;
// and its vector paths against its scalar one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "atomic_tables.hpp"
#include "physics/dual.hpp"
#include "physics/emission_coeff_impl.hpp"
#include "physics/emission_linearization.hpp"
#include "physics/plasma_data.hpp"
#include "physics/simd.hpp"
#include "vector_paths.hpp"

namespace {

using namespace plasmetra;
using physics::Dual;
using physics::PlasmaData;
using test_support::make_line;
using D1 = Dual<1>;

class EmissionLinearizationTest : public test_support::AtomicTablesTest {
protected:
    void SetUp() override {
        AtomicTablesTest::SetUp();
        test_support::add_simple_ions("Ca", 5);
        test_support::add_simple_ions("Mg", 5);
        // In group order (Ca I, Ca II, Mg I) the per-line indices are 0 to 3 for Ca I, 4 for Ca
        // II, and 5 and 6 for Mg I. The adjoint test relies on these indices: 0 is at 399.0, 3 is
        // at 401.31 with A = 1e2, and 6 is at 404.5.
        LINES["Ca I"] = {make_line(399.0, 1e5, 3.1),  // below the grid
                         test_support::make_stark_line(400.02, 2e8, 3.1, 0.3, -0.02, 0.1, 0.05, -0.01),  // left end
                         make_line(401.3, 5e7, 3.4),
                         make_line(401.31, 1e2, 5.9)};  // far below the cut-off
        LINES["Ca II"] = {test_support::make_stark_line(402.0, 1.5e8, 3.2, -0.1, 0.01, -0.2, 0.02, 0.003)};
        LINES["Mg I"] = {test_support::make_stark_line(403.97, 3e7, 4.3, 0.2, 0.0, 0.05, 0.0, 0.0),  // right end
                         make_line(404.5, 1e8, 4.3)};                                   // above
        data = physics::build_data_from_elements({"Ca", "Mg"}, 1e-6);
        // The grid has 2001 points, 400.0 + 0.002·j, so its last point is 404.0. The Stark lines
        // at 400.02 and 403.97 sit 0.02 and 0.03 inside its ends, and their wings therefore reach
        // both end points.
        for (int j = 0; j < 2001; ++j) w.push_back(400.0 + 0.002 * j);
    }

    PlasmaData data;
    std::vector<double> w;
    // L enters the dual kernel only as a constant, so none of these tests takes a derivative with
    // respect to it. The two ratios are Ca 0.7 and Mg 0.3, and each call passes 2 as their count.
    const double T = 9500.0, ne = 3e22, L = 2e-3;
    const std::vector<double> ratios{0.7, 0.3};
    // A fixed seed makes every random direction and weight vector the same on each run. All
    // random() calls draw from this one engine, so successive calls still differ.
    std::mt19937 rng{7};

    // Returns n independent uniform draws between lo and hi.
    std::vector<double> random(std::size_t n, double lo = -1.0, double hi = 1.0) {
        std::uniform_real_distribution<double> u(lo, hi);
        std::vector<double> v(n);
        for (double& x : v) x = u(rng);
        return v;
    }

    // ε of the dual kernel along the input direction v (T, n_e, ratios) and the
    // per-line directions of A and Stark multipliers.
    std::vector<double> dual_derivative(const std::vector<double>& v, const std::vector<double>& a,
                                        const std::vector<double>& m) const {
        // Builds a one-direction dual with the given value and tangent component.
        auto seeded = [](double value, double dir) {
            D1 x(value);
            x.d[0] = dir;
            return x;
        };
        // T and n_e are seeded with v·value, so v[0] and v[1] are relative directions. For
        // example, v[0] = 0.5 gives dT = 4750 K. The tests build their absolute input directions
        // the same way.
        const D1 t = seeded(T, v[0] * T), n = seeded(ne, v[1] * ne);
        std::vector<D1> r, aki, mult;
        // The ratios are seeded with absolute directions, v[2] for Ca and v[3] for Mg.
        for (std::size_t e = 0; e < ratios.size(); ++e) r.push_back(seeded(ratios[e], v[2 + e]));
        std::size_t l = 0;
        for (const auto& group : data.line_groups)
            for (const EmissionLine& line : group.lines) {
                // Einstein A values get relative directions (a[l]·A) and Stark multipliers get
                // absolute ones (m[l]). An empty a or m gives every line a zero direction. The
                // walk over groups and their lines gives l the same order as the adjoint's
                // per-line arrays.
                aki.push_back(seeded(line.aki, a.empty() ? 0.0 : a[l] * line.aki));
                mult.push_back(seeded(line.stark_mult, m.empty() ? 0.0 : m[l]));
                ++l;
            }
        std::vector<D1> out;
        // The kernel runs on duals with the per-line A and Stark arrays supplied. The derivative
        // part of each output is then the directional derivative of ε at that grid point.
        physics::compute_emission_coeff<D1, D1>(t, n, D1(L), r.data(), data.n_elements, &data,
                                                w.data(), static_cast<std::int64_t>(w.size()), out,
                                                aki.data(), mult.data());
        std::vector<double> d;
        for (const D1& x : out) d.push_back(x.d[0]);
        return d;
    }
};

// Sums over a's length, so b must be at least as long as a.
double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// The linearization must return exactly the plain kernel's doubles. EXPECT_EQ on the vectors
// compares every element for equality.
TEST_F(EmissionLinearizationTest, ValuesAreTheKernels) {
    std::vector<double> eps, plain;
    physics::EmissionLinearization lin(T, ne, L, ratios.data(), 2, &data, w.data(),
                                       static_cast<std::int64_t>(w.size()), nullptr, nullptr, eps);
    physics::compute_emission_coeff<double, double>(T, ne, L, ratios.data(), 2, &data, w.data(),
                                                    static_cast<std::int64_t>(w.size()), plain,
                                                    nullptr, nullptr);
    EXPECT_EQ(eps, plain);
    EXPECT_GT(eps.front(), 0.0);  // wings reach both grid ends
    EXPECT_GT(eps.back(), 0.0);
}

TEST_F(EmissionLinearizationTest, TangentIsTheDualDerivative) {
    std::vector<double> eps;
    physics::EmissionLinearization lin(T, ne, L, ratios.data(), 2, &data, w.data(),
                                       static_cast<std::int64_t>(w.size()), nullptr, nullptr, eps);
    // Inputs scaled to order one: T and n_e relative.
    const std::vector<double> v = random(4);
    // The absolute input direction matches the seeding in dual_derivative: v[0]·T, v[1]·n_e, then
    // the two ratio directions as they stand.
    const std::vector<double> d_inputs{v[0] * T, v[1] * ne, v[2], v[3]};
    std::vector<double> tangent(w.size());
    // One direction of four inputs fills one tangent value per grid point.
    lin.tangent(d_inputs.data(), 1, tangent.data());
    const std::vector<double> dual = dual_derivative(v, {}, {});
    // The tolerance is relative to the largest derivative magnitude. The ASSERT keeps it from
    // collapsing to zero.
    double scale = 0.0;
    for (double x : dual) scale = std::max(scale, std::abs(x));
    ASSERT_GT(scale, 0.0);
    for (std::size_t j = 0; j < w.size(); ++j) EXPECT_NEAR(tangent[j], dual[j], 1e-11 * scale) << j;
}

TEST_F(EmissionLinearizationTest, AdjointSatisfiesTheDotProductIdentity) {
    std::vector<double> eps;
    physics::EmissionLinearization lin(T, ne, L, ratios.data(), 2, &data, w.data(),
                                       static_cast<std::int64_t>(w.size()), nullptr, nullptr, eps);
    const std::size_t n_lines = physics::total_line_count(data);
    const std::vector<double> g = random(w.size());
    std::vector<double> g_inputs(4, 0.0), g_aki(n_lines, 0.0), g_stark(n_lines, 0.0);
    // Pulls the random output weights g back onto the four inputs and onto every line's A and
    // Stark multiplier.
    lin.adjoint(g.data(), g_inputs.data(), g_aki.data(), g_stark.data());

    // Parameters, Einstein A values and Stark multipliers, each against the dual.
    const std::vector<double> v = random(4), a = random(n_lines), m = random(n_lines);
    const std::vector<double> dv{v[0] * T, v[1] * ne, v[2], v[3]};
    // The A directions are scaled by each line's A, exactly as dual_derivative seeds them. The
    // Stark directions stay absolute.
    std::vector<double> aki_dir(n_lines), mult_dir = m;
    std::size_t l = 0;
    for (const auto& group : data.line_groups)
        for (const EmissionLine& line : group.lines) {
            aki_dir[l] = a[l] * line.aki;
            ++l;
        }
    struct Case {
        const char* what;
        double reverse;
        double forward;
    };
    const Case cases[] = {
        {"inputs", dot(g_inputs, dv), dot(g, dual_derivative(v, {}, {}))},
        {"aki", dot(g_aki, aki_dir), dot(g, dual_derivative({0, 0, 0, 0}, a, {}))},
        {"stark", dot(g_stark, mult_dir), dot(g, dual_derivative({0, 0, 0, 0}, {}, m))},
    };
    for (const Case& c : cases) {
        // A zero forward value would make the relative tolerance zero and the check meaningless.
        EXPECT_NE(c.forward, 0.0) << c.what;
        EXPECT_NEAR(c.reverse, c.forward, 1e-10 * std::abs(c.forward)) << c.what;
    }
    // The line below the cut-off and the lines out of range have no derivative.
    EXPECT_EQ(g_aki[0], 0.0);
    EXPECT_EQ(g_aki[3], 0.0);
    EXPECT_EQ(g_aki[6], 0.0);
    // Index 1 is the Stark line at 400.02, whose multiplier must reach the output.
    EXPECT_NE(g_stark[1], 0.0);
}

// With zero grid points the adjoint is given a null output gradient and null per-line arrays, and
// must leave the input gradient untouched.
TEST_F(EmissionLinearizationTest, EmptyGridHasNothingToDifferentiate) {
    std::vector<double> eps;
    physics::EmissionLinearization lin(T, ne, L, ratios.data(), 2, &data, w.data(), 0, nullptr,
                                       nullptr, eps);
    EXPECT_TRUE(eps.empty());
    std::vector<double> g_inputs(4, 0.0);
    lin.adjoint(nullptr, g_inputs.data(), nullptr, nullptr);
    EXPECT_EQ(g_inputs, std::vector<double>(4, 0.0));
}

TEST_F(EmissionLinearizationTest, EveryPathGivesTheScalarDerivatives) {
    // The vector paths sum the adjoint in one accumulator per lane: the same
    // derivatives up to rounding. Their tangents and values are the same.
    const std::vector<physics::VectorIsa> paths = test_support::available_paths();
    // The first path in the list is used as the scalar reference.
    if (paths.size() < 2) GTEST_SKIP() << "this processor has no vector path";
    const std::size_t n_lines = physics::total_line_count(data);
    const std::vector<double> g = random(w.size());
    // Three directions of four inputs each, laid out one direction after another. The tangent
    // output accordingly holds 3·2001 values.
    const std::vector<double> d_inputs = random(3 * 4);
    struct Result {
        std::vector<double> eps, g_inputs, g_aki, g_stark, tangent;
    };
    std::vector<Result> results;
    for (physics::VectorIsa path : paths) {
        // The guard is held for the rest of the iteration, while the linearization is built,
        // pulled back and pushed forward.
        const test_support::VectorPath guard(path);
        Result r;
        physics::EmissionLinearization lin(T, ne, L, ratios.data(), 2, &data, w.data(),
                                           static_cast<std::int64_t>(w.size()), nullptr, nullptr,
                                           r.eps);
        r.g_inputs.assign(4, 0.0);
        r.g_aki.assign(n_lines, 0.0);
        r.g_stark.assign(n_lines, 0.0);
        lin.adjoint(g.data(), r.g_inputs.data(), r.g_aki.data(), r.g_stark.data());
        r.tangent.resize(3 * w.size());
        lin.tangent(d_inputs.data(), 3, r.tangent.data());
        results.push_back(std::move(r));
    }
    // The tolerance is 1e-13 of b's largest magnitude. An ASSERT failing inside the lambda returns
    // only from the lambda.
    const auto expect_close = [](const std::vector<double>& a, const std::vector<double>& b,
                                 const char* what, std::size_t path) {
        ASSERT_EQ(a.size(), b.size()) << what;
        double scale = 0.0;
        for (double x : b) scale = std::max(scale, std::abs(x));
        ASSERT_GT(scale, 0.0) << what;
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(a[i], b[i], 1e-13 * scale) << what << " " << i << ", path " << path;
    };
    const Result& scalar = results.front();
    for (std::size_t p = 1; p < results.size(); ++p) {
        // Values must match bit for bit across paths, whereas the adjoints and tangents only have
        // to be close.
        EXPECT_EQ(results[p].eps, scalar.eps) << "path " << p;
        expect_close(results[p].g_inputs, scalar.g_inputs, "inputs", p);
        expect_close(results[p].g_aki, scalar.g_aki, "aki", p);
        expect_close(results[p].g_stark, scalar.g_stark, "stark", p);
        expect_close(results[p].tangent, scalar.tangent, "tangent", p);
    }
}

}  // namespace
