// Sloping spectrometer: the log-warped grid, the circular Gaussian convolution,
// negative values kept, and the coordinates it cannot build.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "instruments/sloping_spectrometer.hpp"
#include "mock_plasma_model.hpp"

using plasmetra::SlopingSpectrometer;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> uniform_grid(double first, double step, std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<double>(i) * step + first;
    return w;
}

}  // namespace

TEST(SlopingSpectrometer, EmptyOutputGivesEmptyResult) {
    const MockPlasmaModel model(constant_profile(1.0), 0.1);
    EXPECT_TRUE(SlopingSpectrometer(1.5e-4, 7.8e-3).calculate_spectrum({}, model).empty());
}

TEST(SlopingSpectrometer, EvaluatesOnLogWarpedGridOfOutputSize) {
    const MockPlasmaModel model(constant_profile(1.0), 0.1);
    const SlopingSpectrometer instrument(2e-3, 0.05);
    const std::vector<double> out = uniform_grid(300.0, 1.0, 301);
    instrument.calculate_spectrum(out, model);
    ASSERT_EQ(model.grids.size(), 1u);
    const std::vector<double>& warped = model.grids[0];
    ASSERT_EQ(warped.size(), out.size());
    EXPECT_NEAR(warped.front(), 300.0, 1e-9);
    EXPECT_NEAR(warped.back(), 600.0, 1e-9);
    // Uniform in ln(a·λ + b): the width-to-spacing ratio is the same everywhere.
    const double a = 2e-3 / 2.3548200450309493, b = 0.05 / 2.3548200450309493;
    const double first_ratio = (warped[1] - warped[0]) / (a * warped[0] + b);
    for (std::size_t i = 1; i + 1 < warped.size(); ++i)
        EXPECT_NEAR((warped[i + 1] - warped[i]) / (a * warped[i] + b), first_ratio, 1e-7) << i;
}

TEST(SlopingSpectrometer, SmoothSpectrumKeepsItsLevel) {
    const MockPlasmaModel model(constant_profile(5.0), 0.1);
    const std::vector<double> out = uniform_grid(400.0, 0.05, 1000);
    const std::vector<double> y = SlopingSpectrometer(1e-4, 0.02).calculate_spectrum(out, model);
    ASSERT_EQ(y.size(), out.size());
    // Away from the ends (where the circular convolution wraps), a constant stays
    // constant up to the slow change of the Jacobian weight over half a sample.
    for (std::size_t j = 20; j + 20 < y.size(); ++j) EXPECT_NEAR(y[j], 5.0, 5e-3) << j;
}

TEST(SlopingSpectrometer, NegativeIrradianceReachesTheResult) {
    const MockPlasmaModel model(constant_profile(-2.0), 0.1);
    const std::vector<double> y =
        SlopingSpectrometer(1e-4, 0.02).calculate_spectrum(uniform_grid(400.0, 0.05, 64), model);
    for (std::size_t j = 4; j + 4 < y.size(); ++j) EXPECT_NEAR(y[j], -2.0, 1e-2) << j;
}

TEST(SlopingSpectrometer, ImpulseResponseCentredHalfASampleLow) {
    // On outputs equal to the warped grid, an impulse at warped index p comes back
    // symmetric about p - 1/2: equal weighted values at p - 1 and p.
    const SlopingSpectrometer instrument(3e-3, 0.1);
    const std::size_t n = 64, p = 30;
    MockPlasmaModel probe(constant_profile(0.0), 0.1);
    instrument.calculate_spectrum(uniform_grid(500.0, 0.5, n), probe);
    const std::vector<double> warped = probe.grids[0];

    MockPlasmaModel model(constant_profile(0.0), 0.1);
    model.by_index = [&](std::vector<double>& v) { v[p] = 1.0; };
    const std::vector<double> y = instrument.calculate_spectrum(warped, model);
    const double a = 3e-3 / 2.3548200450309493, b = 0.1 / 2.3548200450309493;
    const auto weighted = [&](std::size_t i) { return y[i] * (a * warped[i] + b); };
    EXPECT_GT(weighted(p), 0.1);
    EXPECT_NEAR(weighted(p - 1), weighted(p), 1e-9);
    EXPECT_NEAR(weighted(p - 2), weighted(p + 1), 1e-9);
    EXPECT_GT(weighted(p), weighted(p + 1));
}

TEST(SlopingSpectrometer, UndefinedCoordinateIsRefused) {
    const MockPlasmaModel model(constant_profile(1.0), 0.1);
    const std::vector<double> out = uniform_grid(400.0, 1.0, 10);
    EXPECT_THROW(SlopingSpectrometer(1e-4, 0.02).calculate_spectrum({500.0}, model),
                 std::invalid_argument);
    EXPECT_THROW(SlopingSpectrometer(0.0, 0.02).calculate_spectrum(out, model), std::invalid_argument);
    EXPECT_THROW(SlopingSpectrometer(kNaN, 0.02).calculate_spectrum(out, model), std::invalid_argument);
    // Width zero or negative at either end of the range.
    EXPECT_THROW(SlopingSpectrometer(1e-4, -0.04).calculate_spectrum(out, model), std::invalid_argument);
    EXPECT_THROW(SlopingSpectrometer(-1e-3, 0.405).calculate_spectrum(out, model), std::invalid_argument);
    // Last not above first: reversed or zero span.
    EXPECT_THROW(SlopingSpectrometer(1e-4, 0.02).calculate_spectrum({500.0, 450.0, 400.0}, model),
                 std::invalid_argument);
    EXPECT_THROW(SlopingSpectrometer(1e-4, 0.02).calculate_spectrum({500.0, 510.0, 500.0}, model),
                 std::invalid_argument);
    // Outputs out of order or not finite inside an ascending span.
    std::vector<double> unsorted = uniform_grid(400.0, 1.0, 32);
    unsorted[20] = 401.5;
    std::vector<double> with_nan = uniform_grid(400.0, 1.0, 32);
    with_nan[7] = kNaN;
    EXPECT_THROW(SlopingSpectrometer(1e-4, 0.02).calculate_spectrum(unsorted, model),
                 std::invalid_argument);
    EXPECT_THROW(SlopingSpectrometer(1e-4, 0.02).calculate_spectrum(with_nan, model),
                 std::invalid_argument);
    // Outputs hundreds of line widths apart: every kernel sample underflows.
    EXPECT_THROW(SlopingSpectrometer(1.5e-4, 7.8e-3).calculate_spectrum({320.0, 325.0, 330.0}, model),
                 std::invalid_argument);
    EXPECT_THROW(SlopingSpectrometer(1e-300, 1e-300).calculate_spectrum(out, model),
                 std::invalid_argument);
    EXPECT_TRUE(model.grids.empty());
}

TEST(SlopingSpectrometer, CloneIsIndependent) {
    SlopingSpectrometer original(1.5e-4, 7.8e-3);
    const auto copy = original.clone();
    auto* sloping = dynamic_cast<SlopingSpectrometer*>(copy.get());
    ASSERT_NE(sloping, nullptr);
    EXPECT_EQ(sloping->fwhm_slope, 1.5e-4);
    EXPECT_EQ(sloping->fwhm_intercept, 7.8e-3);
    sloping->fwhm_slope = 1.0;
    EXPECT_EQ(original.fwhm_slope, 1.5e-4);
}
