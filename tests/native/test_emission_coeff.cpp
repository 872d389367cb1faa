// The emission-coefficient kernel: line selection, wing cut-off, grid edges,
// per-line overrides, the walk record, its dual-number instance, and its wing
// walks at every vector width against the point-by-point walk.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "atomic_tables.hpp"
#include "physics/constants.hpp"
#include "physics/dual.hpp"
#include "physics/emission_coeff.hpp"
#include "physics/emission_coeff_impl.hpp"
#include "physics/plasma_data.hpp"
#include "physics/saha_balance.hpp"
#include "physics/simd.hpp"
#include "vector_paths.hpp"

namespace {

using namespace plasmetra;
using physics::PlasmaData;
using test_support::available_paths;
using test_support::VectorPath;
using test_support::make_line;

std::vector<double> uniform_grid(double first, double step, int n) {
    std::vector<double> w(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) w[static_cast<std::size_t>(i)] = first + step * i;
    return w;
}

class EmissionKernel : public test_support::AtomicTablesTest {
protected:
    void SetUp() override {
        AtomicTablesTest::SetUp();
        test_support::add_simple_ions("Ca", 5);
        test_support::add_simple_ions("Mg", 5);
    }

    // Kernel on `data` with equal ratios, 10000 K, 1e23 m^-3.
    std::vector<double> run(const PlasmaData& data, const std::vector<double>& w,
                            double length = 1e-3, const double* aki = nullptr,
                            const double* stark = nullptr) const {
        const std::vector<double> ratios(static_cast<std::size_t>(data.n_elements), 1.0);
        std::vector<double> out;
        physics::compute_emission_coeff(10000.0, 1e23, length, ratios.data(), data.n_elements,
                                        &data, w.data(), static_cast<std::int64_t>(w.size()),
                                        out, aki, stark);
        return out;
    }

    std::vector<double> run_recorded(const PlasmaData& data, const std::vector<double>& w,
                                     physics::WalkRecord& record, double length = 1e-3) const {
        const std::vector<double> ratios(static_cast<std::size_t>(data.n_elements), 1.0);
        std::vector<double> out;
        physics::WalkRecorder recorder(record);
        physics::compute_emission_coeff(10000.0, 1e23, length, ratios.data(), data.n_elements,
                                         &data, w.data(), static_cast<std::int64_t>(w.size()),
                                         out, nullptr, nullptr, recorder);
        return out;
    }
};

bool all_zero(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return x == 0.0; });
}

TEST_F(EmissionKernel, AreaOfAnOpticallyThinLineIsItsEmissionCoefficient) {
    // One Ca II line, narrow Stark width (1e21 m^-3); the deposited profile times
    // 1e-9 integrates to ε = (Ek − Ei)·e/4π·A·n_k with n_k from the Boltzmann
    // factor, the stage fraction of the table road and charge neutrality.
    LINES["Ca II"] = {make_line(393.37, 1.47e8, 3.15, 4.0)};
    PlasmaData data = physics::build_data_from_elements({"Ca"}, 1e-12);
    const double T = 10000.0, ne = 1e21, step = 0.0005;
    const std::vector<double> w = uniform_grid(388.37, step, 20001);
    const double ratio = 1.0;
    std::vector<double> out;
    physics::compute_emission_coeff(T, ne, 1e-6, &ratio, 1, &data, w.data(), 20001, out, nullptr,
                                    nullptr);
    const double area = std::accumulate(out.begin(), out.end(), 0.0) * step * 1e-9;

    const std::vector<double> p = calculate_population_levels<double>("Ca", T, ne);
    double charge = 0.0;
    for (std::size_t j = 1; j < p.size(); ++j) charge += static_cast<double>(j) * p[j];
    const double kT = physics::k_eV * T;
    const double n_upper = ne / charge * p[1] * 4.0 * std::exp(-3.15 / kT) /
                           calculate_partition_function("Ca II", T);
    const double eps = 3.15 * 1.602176634e-19 / (4.0 * M_PI) * 1.47e8 * n_upper;
    // Lorentzian wings beyond ±5 nm hold about 6e-5 of the area.
    EXPECT_NEAR(area / eps, 1.0, 2e-4);
}

TEST_F(EmissionKernel, LineShapeFollowsDopplerAndStarkWidths) {
    // A Ca II line at 400 nm with a Stark full width of 0.01 nm at 1e16 cm^-3 and a
    // shift coefficient b0 = 0.5: at 1e17 cm^-3 the Lorentzian FWHM is 0.1 nm (times
    // the multiplier) while the shift, 0.1 · 0.5 / 10 = 0.005 nm, scales with
    // neither the density nor the multiplier.
    LINES["Ca II"] = {make_line(400.0, 1e8, 3.0)};
    LINES["Ca II"][0].stark_b0 = 0.5;
    const double T = 10000.0, step = 0.0005, centre = 400.005;
    const std::vector<double> w = uniform_grid(397.0, step, 12001);
    const double f_gauss = 2.3548200450309493 * 400.0 *
                           std::sqrt(1.380649e-23 * T / (40.078 * 1.66053906660e-27 * 299792458.0 *
                                                         299792458.0));
    for (double mult : {1.0, 2.0}) {
        LINES["Ca II"][0].stark_mult = mult;
        PlasmaData data = physics::build_data_from_elements({"Ca"}, 1e-9);
        const std::vector<double> out = run(data, w);
        double sum = 0.0, moment = 0.0;
        for (std::size_t j = 0; j < w.size(); ++j)
            if (std::abs(w[j] - centre) < 1.0) sum += out[j], moment += out[j] * w[j];
        EXPECT_NEAR(moment / sum, centre, 1e-6) << mult;

        const std::size_t peak = static_cast<std::size_t>(
            std::max_element(out.begin(), out.end()) - out.begin());
        const double half = 0.5 * out[peak];
        std::size_t a = peak, b = peak;
        while (out[a - 1] > half) --a;
        while (out[b + 1] > half) ++b;
        const auto crossing = [&](std::size_t inside, std::size_t outside) {
            return w[inside] + (w[outside] - w[inside]) * (out[inside] - half) /
                                   (out[inside] - out[outside]);
        };
        const double fwhm = crossing(b, b + 1) - crossing(a, a - 1);
        const double f_lorentz = 0.1 * mult;
        const double expected =
            0.5346 * f_lorentz + std::sqrt(0.2166 * f_lorentz * f_lorentz + f_gauss * f_gauss);
        EXPECT_NEAR(fwhm / expected, 1.0, 3e-3) << mult;
    }
}

TEST_F(EmissionKernel, ThresholdAndCutoff) {
    // A strong and a weak Ca I line.
    LINES["Ca I"] = {make_line(395.0, 1e8, 3.0), make_line(405.0, 1e3, 3.0)};
    const std::vector<double> w = uniform_grid(390.0, 0.01, 2001);
    const auto near = [&](const std::vector<double>& out, double centre) {
        double s = 0.0;
        for (std::size_t j = 0; j < w.size(); ++j)
            if (std::abs(w[j] - centre) < 0.5) s += out[j];
        return s;
    };

    {   // Accuracy 1: only the strongest line reaches the threshold (≤, not <), and
        // its wings end where ε·φ falls to its own peak radiance over the length.
        PlasmaData data = physics::build_data_from_elements({"Ca"}, 1.0);
        physics::WalkRecord record;
        const std::vector<double> out = run_recorded(data, w, record);
        EXPECT_EQ(record.kept, (std::vector<std::uint8_t>{1, 0}));
        EXPECT_GT(near(out, 395.0), 0.0);
        EXPECT_EQ(near(out, 405.0), 0.0);
    }
    {   // Default accuracy: both lines, the weak one narrower.
        PlasmaData data = physics::build_data_from_elements({"Ca"}, 1e-5);
        physics::WalkRecord record;
        const std::vector<double> out = run_recorded(data, w, record);
        EXPECT_EQ(record.kept, (std::vector<std::uint8_t>{1, 1}));
        EXPECT_GT(near(out, 405.0), 0.0);
        EXPECT_LT(record.hi[1] - record.lo[1], record.hi[0] - record.lo[0]);
    }
    {   // Length 0: every peak is 0, so are threshold and cut-off; every line is
        // kept and deposits all its positive values, over the whole grid.
        PlasmaData data = physics::build_data_from_elements({"Ca"}, 1e-5);
        physics::WalkRecord record;
        const std::vector<double> out = run_recorded(data, w, record, 0.0);
        EXPECT_EQ(record.kept, (std::vector<std::uint8_t>{1, 1}));
        for (std::size_t l = 0; l < 2; ++l) {
            EXPECT_EQ(record.lo[l], 0);
            EXPECT_EQ(record.hi[l], static_cast<std::int64_t>(w.size()));
        }
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v > 0.0; }));
    }
    {   // Negative length: every peak is negative, no line is kept.
        PlasmaData data = physics::build_data_from_elements({"Ca"}, 1e-5);
        physics::WalkRecord record;
        EXPECT_TRUE(all_zero(run_recorded(data, w, record, -1e-3)));
        EXPECT_EQ(record.kept, (std::vector<std::uint8_t>{0, 0}));
    }
}

TEST_F(EmissionKernel, NothingInRange) {
    LINES["Ca I"] = {make_line(380.0, 1e8, 3.0), make_line(420.0, 1e8, 3.0)};
    const std::vector<double> w = uniform_grid(390.0, 0.01, 101);
    EXPECT_TRUE(all_zero(run(physics::build_data_from_elements({"Ca"}, 1e-5), w)));
    // Hydrogen alone: no modelled stage, no charge, no lines.
    LINES["H I"] = {make_line(390.5, 1e8, 12.0)};
    test_support::add_simple_ions("H", 0);
    const std::vector<double> h = run(physics::build_data_from_elements({"H"}, 1e-5), w);
    EXPECT_EQ(h.size(), w.size());
    EXPECT_TRUE(all_zero(h));
}

TEST_F(EmissionKernel, RatiosOnlyMatterByProportion) {
    LINES["Ca I"] = {make_line(395.0, 1e8, 3.0)};
    LINES["Mg I"] = {make_line(396.0, 5e7, 3.5)};
    PlasmaData data = physics::build_data_from_elements({"Ca", "Mg"}, 1e-5);
    const std::vector<double> w = uniform_grid(390.0, 0.01, 1001);
    std::vector<double> a, b;
    const double ratios[2] = {0.3, 0.7}, doubled[2] = {0.6, 1.4};
    physics::compute_emission_coeff(1e4, 1e23, 1e-3, ratios, 2, &data, w.data(), 1001, a,
                                    nullptr, nullptr);
    physics::compute_emission_coeff(1e4, 1e23, 1e-3, doubled, 2, &data, w.data(), 1001, b,
                                    nullptr, nullptr);
    EXPECT_EQ(a, b);
}

TEST_F(EmissionKernel, OverridesFollowTheGlobalLineOrder) {
    // Ca I: one line in range, one above the grid that ends the group, and one in
    // range after it (an unsorted list) that is therefore never used. Ca II follows
    // with global index 3.
    LINES["Ca I"] = {make_line(395.0, 1e8, 3.0), make_line(420.0, 1e8, 3.0),
                     make_line(400.0, 1e8, 3.0)};
    LINES["Ca II"] = {make_line(405.0, 1e8, 3.0)};
    PlasmaData data = physics::build_data_from_elements({"Ca"}, 1e-5);
    const std::vector<double> w = uniform_grid(390.0, 0.01, 2001);
    const std::vector<double> plain = run(data, w);

    // The line after the group's end is not used: removing it changes nothing.
    PlasmaData without = data;
    without.line_groups[0].lines.pop_back();
    EXPECT_EQ(run(without, w), plain);

    // Overrides equal to each line's own values reproduce the result bit for bit.
    std::vector<double> aki, stark;
    for (const auto& group : data.line_groups)
        for (const auto& line : group.lines) aki.push_back(line.aki), stark.push_back(line.stark_mult);
    ASSERT_EQ(aki.size(), 4u);
    EXPECT_EQ(run(data, w, 1e-3, aki.data(), stark.data()), plain);
    EXPECT_EQ(run(data, w, 1e-3, aki.data(), nullptr), plain);
    EXPECT_EQ(run(data, w, 1e-3, nullptr, stark.data()), plain);

    // Entry 2 belongs to the unused line: no effect. Entry 3 is the Ca II line.
    std::vector<double> changed = aki;
    changed[2] = 1e12;
    EXPECT_EQ(run(data, w, 1e-3, changed.data(), nullptr), plain);
    changed[3] = 2e8;
    const std::vector<double> doubled = run(data, w, 1e-3, changed.data(), nullptr);
    const auto at = [&](double wl) {
        return static_cast<std::size_t>(std::lround((wl - 390.0) / 0.01));
    };
    EXPECT_NEAR(doubled[at(405.0)] / plain[at(405.0)], 2.0, 1e-3);
    EXPECT_NEAR(doubled[at(395.0)] / plain[at(395.0)], 1.0, 0.01);  // Ca I centre

    // A doubled Stark multiplier widens the Ca II line: lower peak, stronger wing.
    std::vector<double> wider = stark;
    wider[3] = 2.0;
    const std::vector<double> w2 = run(data, w, 1e-3, nullptr, wider.data());
    EXPECT_LT(w2[at(405.0)], plain[at(405.0)]);
    EXPECT_GT(w2[at(405.5)], plain[at(405.5)]);
}

TEST_F(EmissionKernel, LinesOnTheGridEdgesDepositAsOnAWiderGrid) {
    // A line exactly at w[0] and one exactly at w[N − 1]: each point still gets one
    // value per line, the same as on a grid one point wider on each side.
    const std::vector<double> wide = uniform_grid(394.99, 0.01, 103);
    const std::vector<double> w(wide.begin() + 1, wide.end() - 1);  // 395.00 .. 396.00
    LINES["Ca I"] = {make_line(w.front(), 1e8, 3.0)};
    LINES["Ca II"] = {make_line(w.back(), 1e8, 3.0)};
    PlasmaData data = physics::build_data_from_elements({"Ca"}, 1e-5);
    physics::WalkRecord record;
    const std::vector<double> out = run_recorded(data, w, record);
    const std::vector<double> reference = run(data, wide);
    ASSERT_EQ(record.kept, (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(record.lo[0], 0);  // reached w[0] from w[1]
    EXPECT_EQ(record.hi[1], static_cast<std::int64_t>(w.size()));
    for (std::size_t j = 0; j < w.size(); ++j) EXPECT_EQ(out[j], reference[j + 1]) << j;
}

TEST_F(EmissionKernel, EmptyAndOnePointGrids) {
    LINES["Ca I"] = {make_line(395.0, 1e8, 3.0)};
    PlasmaData data = physics::build_data_from_elements({"Ca"}, 1e-5);
    const double ratio = 1.0;
    std::vector<double> out(3, 1.0);
    physics::WalkRecord record{{1}, {0}, {5}};  // left over from an earlier run
    physics::WalkRecorder recorder(record);
    physics::compute_emission_coeff(1e4, 1e23, 1e-3, &ratio, 1, &data, nullptr, 0, out, nullptr,
                                    nullptr, recorder);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(record.kept, std::vector<std::uint8_t>{0});
    EXPECT_EQ(record.hi, std::vector<std::int64_t>{0});

    // A one-point grid holding the line: both walks start and end inside it.
    const std::vector<double> one = {395.0};
    physics::compute_emission_coeff(1e4, 1e23, 1e-3, &ratio, 1, &data, one.data(), 1, out,
                                    nullptr, nullptr, recorder);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GT(out[0], 0.0);
    EXPECT_EQ(record.lo, std::vector<std::int64_t>{0});
    EXPECT_EQ(record.hi, std::vector<std::int64_t>{1});
}

TEST_F(EmissionKernel, OversizedPopulationBufferIsALengthError) {
    // Element count times (max_stages + 1) wraps to a negative 32-bit number.
    LINES["Ca I"] = {make_line(395.0, 1e8, 3.0)};
    PlasmaData data = physics::build_data_from_elements({"Ca"}, 1e-5);
    const double ratio = 1.0;
    const std::vector<double> w = uniform_grid(390.0, 0.01, 11);
    std::vector<double> out;
    EXPECT_THROW(physics::compute_emission_coeff(1e4, 1e23, 1e-3, &ratio,
                                                 std::numeric_limits<std::int32_t>::max(), &data,
                                                 w.data(), 11, out, nullptr, nullptr),
                 std::length_error);
    EXPECT_EQ(out, std::vector<double>(11, 0.0));
}

TEST_F(EmissionKernel, WalkRecordReplaysTheDeposition) {
    LINES["Ca I"] = {make_line(393.0, 1e8, 3.0), make_line(395.0, 1e5, 3.0),
                     make_line(398.0, 1e2, 3.0), make_line(450.0, 1e8, 3.0)};
    LINES["Mg II"] = {make_line(389.0, 1e8, 4.0), make_line(396.0, 3e7, 4.4)};
    PlasmaData data = physics::build_data_from_elements({"Ca", "Mg"}, 1e-4);
    const std::vector<double> w = uniform_grid(390.0, 0.01, 1001);
    const std::vector<double> ratios = {1.0, 1.0};
    physics::WalkRecord record;
    const std::vector<double> out = run_recorded(data, w, record);
    EXPECT_EQ(out, run(data, w));  // recording changes nothing

    // Lines out of range are never kept (450 nm above, 389 nm below the grid); the
    // weakest line falls below the threshold.
    ASSERT_EQ(record.kept.size(), 6u);
    EXPECT_EQ(record.kept, (std::vector<std::uint8_t>{1, 1, 0, 0, 0, 1}));

    // Recorded ranges hold exactly the points where each kept line deposited:
    // rebuild the sum line by line with the replayer, from the recorded ranges only.
    physics::WalkReplayer replayer(record);
    std::vector<double> replayed;
    physics::compute_emission_coeff(10000.0, 1e23, 1e-3, ratios.data(), 2, &data, w.data(), 1001,
                                    replayed, nullptr, nullptr, replayer);
    EXPECT_EQ(replayed, out);

    // The walks stopped where the values fell to the cut-off: shrinking a recorded
    // range by one point on each side removes those two contributions only.
    physics::WalkRecord shrunk = record;
    ++shrunk.lo[1];
    --shrunk.hi[1];
    physics::WalkReplayer shrunk_replayer(shrunk);
    std::vector<double> less;
    physics::compute_emission_coeff(10000.0, 1e23, 1e-3, ratios.data(), 2, &data, w.data(), 1001,
                                    less, nullptr, nullptr, shrunk_replayer);
    for (std::size_t j = 0; j < w.size(); ++j) {
        const auto i = static_cast<std::int64_t>(j);
        if (i == record.lo[1] || i == record.hi[1] - 1)
            EXPECT_LT(less[j], out[j]) << j;
        else
            EXPECT_EQ(less[j], out[j]) << j;
    }
}

TEST_F(EmissionKernel, DualInstanceGivesExactDerivatives) {
    // One dual pass with six directions: temperature, electron density, length,
    // the Ca ratio, and the A value and Stark multiplier of line 1. Its values are
    // those of the double kernel bit for bit; its derivatives of the emission near
    // two line centres match central differences of the double kernel.
    using D = physics::Dual<6>;
    LINES["Ca I"] = {make_line(393.0, 1e8, 3.0), make_line(395.0, 5e7, 3.3)};
    LINES["Mg II"] = {make_line(396.0, 3e7, 4.4)};
    LINES["Ca I"][1].stark_b0 = 0.2;  // a shifted line
    LINES["Ca I"][1].stark_a1 = 0.1;
    PlasmaData data = physics::build_data_from_elements({"Ca", "Mg"}, 1e-5);
    const std::vector<double> w = uniform_grid(390.0, 0.005, 2001);
    const double x0[6] = {9000.0, 5e22, 2e-3, 0.4, 5e7, 1.0};
    const std::vector<double> aki0 = {1e8, 5e7, 3e7}, stark0 = {1.0, 1.0, 1.0};

    const auto primal = [&](const double* x) {
        const double ratios[2] = {x[3], 0.6};
        std::vector<double> aki = aki0, stark = stark0, out;
        aki[1] = x[4];
        stark[1] = x[5];
        physics::compute_emission_coeff(x[0], x[1], x[2], ratios, 2, &data, w.data(), 2001, out,
                                        aki.data(), stark.data());
        return out;
    };

    const D ratios[2] = {D::variable(x0[3], 3), D(0.6)};
    std::vector<D> aki(aki0.begin(), aki0.end()), stark(stark0.begin(), stark0.end());
    aki[1] = D::variable(x0[4], 4);
    stark[1] = D::variable(x0[5], 5);
    std::vector<D> out;
    physics::compute_emission_coeff<D, D>(D::variable(x0[0], 0), D::variable(x0[1], 1),
                                          D::variable(x0[2], 2), ratios, 2, &data, w.data(), 2001,
                                          out, aki.data(), stark.data());

    const std::vector<double> base = primal(x0);
    ASSERT_EQ(out.size(), base.size());
    for (std::size_t j = 0; j < base.size(); ++j) ASSERT_EQ(out[j].v, base[j]) << j;

    // Windows well inside the wings, where no small step moves a walk's end.
    const auto window_sum = [&](auto get, double centre) {
        double s = 0.0;
        for (std::size_t j = 0; j < w.size(); ++j)
            if (std::abs(w[j] - centre) < 0.1) s += get(j);
        return s;
    };
    for (double centre : {393.0, 395.0}) {
        for (int i = 0; i < 6; ++i) {
            double xp[6], xm[6];
            std::copy(x0, x0 + 6, xp);
            std::copy(x0, x0 + 6, xm);
            const double h = 1e-6 * x0[i];
            xp[i] += h;
            xm[i] -= h;
            const std::vector<double> up = primal(xp), down = primal(xm);
            const double fd = (window_sum([&](std::size_t j) { return up[j]; }, centre) -
                               window_sum([&](std::size_t j) { return down[j]; }, centre)) /
                              (2.0 * h);
            const double ad = window_sum([&](std::size_t j) { return out[j].d[static_cast<std::size_t>(i)]; }, centre);
            const double scale = window_sum([&](std::size_t j) { return base[j]; }, centre) / x0[i];
            EXPECT_NEAR(ad, fd, 1e-6 * scale) << "direction " << i << " at " << centre;
        }
    }
}

TEST(GridSplits, SideBySideSearchesFindWhatUpperBoundFinds) {
    // The same probes as std::upper_bound: the same index even where the grid is
    // not ascending. Wavelengths below, on, between and above the points, NaN,
    // and more of them than one batch of searches.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> grids = {
        {395.0},
        {1.0, 2.0},
        uniform_grid(390.0, 0.01, 1001),
        {1.0, 2.0, 2.0, 2.0, 3.0, 5.0, 8.0, 13.0, 13.0},
        {5.0, 1.0, 4.0, 2.0, 8.0, 3.0, 9.0, 0.5, 7.0, 6.0, 2.5},
    };
    for (const std::vector<double>& w : grids) {
        const auto n = static_cast<std::int64_t>(w.size());
        std::vector<double> wavelengths = {nan, -1.0, 1e300};
        for (double x : w) wavelengths.insert(wavelengths.end(), {x, x - 1e-9, x + 1e-9, x + 0.3});
        std::vector<std::int64_t> splits(wavelengths.size(), -2);
        physics::grid_splits(w.data(), n, wavelengths.data(), wavelengths.size(), splits.data());
        for (std::size_t i = 0; i < wavelengths.size(); ++i)
            EXPECT_EQ(splits[i], physics::grid_split(w.data(), n, wavelengths[i]))
                << "grid of " << n << ", wavelength " << wavelengths[i];
    }
}

// ---- the wing walks at the vector width ------------------------------------------

std::vector<std::uint64_t> bits(const std::vector<double>& v) {
    std::vector<std::uint64_t> b;
    for (double x : v) b.push_back(std::bit_cast<std::uint64_t>(x));
    return b;
}

struct WalkCase {
    const char* name;
    std::vector<EmissionLine> ca1, ca2, mg2;
    std::vector<double> grid;
    double accuracy = 1e-5;
    double length = 1e-3;
    std::vector<std::pair<double, double>> aki;  // (wavelength, A) replacing that line's A
};

// Lines of graded strength on a coarse grid: with a large accuracy the walks of
// the weaker lines stop after a few points, at every lane of the first block.
std::vector<EmissionLine> graded_lines() {
    std::vector<EmissionLine> lines;
    for (int i = 0; i < 8; ++i)
        lines.push_back(make_line(392.0 + 0.7 * i, 1e8 / (1.0 + 0.6 * i), 3.0));
    return lines;
}

const std::vector<WalkCase>& walk_cases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    static const std::vector<WalkCase> cases = {
        {"long wings over many blocks",
         {make_line(393.0, 1e8, 3.0), make_line(395.003, 2e6, 3.2), make_line(396.5, 5e7, 3.1)},
         {make_line(391.7, 3e7, 3.5)},
         {make_line(394.2, 1e8, 4.0), make_line(398.7, 4e7, 4.4)},
         uniform_grid(390.0, 0.01, 1001)},
        {"lines on the grid ends", {make_line(395.0, 1e8, 3.0)}, {make_line(396.0, 1e8, 3.0)}, {},
         uniform_grid(395.0, 0.01, 101), 1e-6},
        {"wings that run off both ends (length 0: no cut-off)",
         {make_line(395.2, 1e8, 3.0), make_line(395.23, 1e6, 3.0)}, {}, {make_line(395.9, 1e8, 4.0)},
         uniform_grid(395.0, 0.01, 101), 1e-5, 0.0},
        {"wings that stop inside the first block", graded_lines(), {}, {},
         uniform_grid(391.0, 0.03, 251), 0.3},
        {"wings that stop at the first point", graded_lines(), {}, {}, uniform_grid(391.0, 0.1, 76), 0.5},
        {"short wings near the grid ends", {make_line(391.18, 1e8, 3.0), make_line(398.38, 9e7, 3.0)},
         {}, {}, uniform_grid(391.0, 0.03, 251), 0.5},
        {"a NaN peak", {make_line(393.0, 1e8, 3.0), make_line(394.0, 1e8, 3.0)}, {},
         {make_line(393.5, 1e8, 4.0)}, uniform_grid(392.0, 0.01, 301), 1e-5, 1e-3, {{394.0, nan}}},
        {"an infinite Einstein A", {make_line(393.0, 1e8, 3.0), make_line(394.0, 1e8, 3.0)}, {}, {},
         uniform_grid(392.0, 0.01, 301), 1e-5, 1e-3, {{393.0, inf}}},
        {"negative length: no line kept", {make_line(393.0, 1e8, 3.0)}, {}, {},
         uniform_grid(392.0, 0.01, 301), 1e-5, -1e-3},
        {"empty grid", {make_line(393.0, 1e8, 3.0)}, {}, {}, {}},
        {"one point on a line", {make_line(395.0, 1e8, 3.0)}, {}, {}, {395.0}},
        {"one point above a line", {make_line(395.0, 1e8, 3.0)}, {}, {}, {395.02}},
        {"three points", {make_line(395.01, 1e8, 3.0)}, {}, {}, uniform_grid(395.0, 0.01, 3)},
        {"seven points", {make_line(395.02, 1e8, 3.0)}, {make_line(395.06, 1e8, 3.0)}, {},
         uniform_grid(395.0, 0.01, 7)},
        {"nine points", {make_line(395.0, 1e8, 3.0)}, {make_line(395.05, 1e8, 3.0)}, {},
         uniform_grid(395.0, 0.01, 9)},
    };
    return cases;
}

// One case through one path: the spectrum of the plain and the recording kernel,
// the record, and the spectrum replayed from the record.
struct WalkResult {
    std::vector<double> plain, recorded, replayed;
    physics::WalkRecord record;
};

class VectorWalk : public EmissionKernel {
protected:
    WalkResult run_case(const WalkCase& c, physics::VectorIsa path) {
        LINES["Ca I"] = c.ca1;
        LINES["Ca II"] = c.ca2;
        LINES["Mg II"] = c.mg2;
        const PlasmaData data = physics::build_data_from_elements({"Ca", "Mg"}, c.accuracy);
        std::vector<double> aki;
        for (const auto& group : data.line_groups)
            for (const auto& line : group.lines) {
                aki.push_back(line.aki);
                for (const auto& [wavelength, value] : c.aki)
                    if (line.wavelength == wavelength) aki.back() = value;
            }
        const std::vector<double> ratios = {0.6, 0.4};
        const auto n = static_cast<std::int64_t>(c.grid.size());
        const VectorPath guard(path);
        WalkResult r;
        physics::compute_emission_coeff(1e4, 1e23, c.length, ratios.data(), 2, &data, c.grid.data(),
                                        n, r.plain, aki.data(), nullptr);
        physics::WalkRecorder recorder(r.record);
        physics::compute_emission_coeff(1e4, 1e23, c.length, ratios.data(), 2, &data, c.grid.data(),
                                        n, r.recorded, aki.data(), nullptr, recorder);
        physics::WalkReplayer replayer(r.record);
        physics::compute_emission_coeff(1e4, 1e23, c.length, ratios.data(), 2, &data, c.grid.data(),
                                        n, r.replayed, aki.data(), nullptr, replayer);
        return r;
    }
};

TEST_F(VectorWalk, EveryPathGivesTheBitsAndTheRecordOfThePointByPointWalk) {
    const std::vector<physics::VectorIsa> paths = available_paths();
    if (paths.size() < 2) GTEST_SKIP() << "this processor has no vector path";
    for (const WalkCase& c : walk_cases()) {
        const WalkResult reference = run_case(c, physics::VectorIsa::Scalar);
        ASSERT_EQ(reference.plain.size(), c.grid.size()) << c.name;
        EXPECT_EQ(bits(reference.recorded), bits(reference.plain)) << c.name;
        EXPECT_EQ(bits(reference.replayed), bits(reference.plain)) << c.name;
        for (std::size_t p = 1; p < paths.size(); ++p) {
            const WalkResult r = run_case(c, paths[p]);
            const std::string where = std::string(c.name) + ", path " + std::to_string(p);
            EXPECT_EQ(bits(r.plain), bits(reference.plain)) << where;
            EXPECT_EQ(bits(r.recorded), bits(reference.plain)) << where;
            EXPECT_EQ(r.record.kept, reference.record.kept) << where;
            EXPECT_EQ(r.record.lo, reference.record.lo) << where;
            EXPECT_EQ(r.record.hi, reference.record.hi) << where;
            EXPECT_EQ(bits(r.replayed), bits(reference.plain)) << where;
        }
    }
}

}  // namespace
