// Generic spectrometer: kernel extent, convolution on the model's fine grid,
// interpolation, and the grids and widths it refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "atomic/settings.hpp"
#include "full_length_reference.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "mock_plasma_model.hpp"
#include "physics/voigt.hpp"

using plasmetra::GenericSpectrometer;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> uniform_grid(double first, double step, std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<double>(i) * step + first;
    return w;
}

// Restores the process-wide settings a test changes.
class SettingsGuard {
public:
    ~SettingsGuard() {
        plasmetra::set_accuracy(accuracy_);
        plasmetra::set_fine_samples_per_fwhm(samples_);
    }

private:
    double accuracy_ = plasmetra::get_accuracy();
    double samples_ = plasmetra::get_fine_samples_per_fwhm();
};

}  // namespace

TEST(KernelExtent, BisectionWithinTheBracket) {
    // Pure Gaussian at 1e-5: the four-term profile at 4 sigma is still above the
    // threshold, so the bracket's upper end comes back exactly.
    EXPECT_EQ(plasmetra::compute_kernel_extent(0.05, 0.0, 1e-05), 0.2);
    EXPECT_EQ(plasmetra::compute_kernel_extent(0.05, 0.01, 1e-05), 3.2);
    EXPECT_NEAR(plasmetra::compute_kernel_extent(0.05, 0.0, 0.001), 0.18610, 5e-6);
}

TEST(GenericSpectrometer, ConstantIrradianceKeepsLevelInsideAndDropsAtEnds) {
    const MockPlasmaModel model(constant_profile(3.0), 0.05);  // fine step 0.01 nm
    const GenericSpectrometer instrument(0.02, 0.0);           // kernel reaches 0.08 nm
    const std::vector<double> out = uniform_grid(500.0, 0.05, 41);
    const std::vector<double> y = instrument.calculate_spectrum(out, model);

    ASSERT_EQ(y.size(), out.size());
    ASSERT_EQ(model.grids.size(), 1u);
    EXPECT_EQ(model.grids[0].front(), 500.0);
    EXPECT_NEAR(model.grids[0][1] - 500.0, 0.01, 1e-12);
    for (std::size_t j = 3; j + 3 < out.size(); ++j) EXPECT_NEAR(y[j], 3.0, 1e-12) << j;
    // Half the kernel (less its centre sample) falls off the grid at either end.
    EXPECT_GT(y.front(), 1.5);
    EXPECT_LT(y.front(), 2.0);
    EXPECT_LT(y.back(), 3.0);
}

TEST(GenericSpectrometer, ImpulseReturnsTheCentredKernel) {
    const double sigma = 0.03, gamma = 0.004;
    const std::size_t n = 601, j0 = 250;
    MockPlasmaModel model(constant_profile(0.0), 1.0);  // output spacing sets the step
    model.by_index = [&](std::vector<double>& v) { v[j0] = 2.0; };
    const std::vector<double> out = uniform_grid(400.0, 0.01, n);
    const std::vector<double> y = GenericSpectrometer(sigma, gamma).calculate_spectrum(out, model);
    ASSERT_GE(model.grids[0].size(), n);  // the grid may reach one step beyond
    const double step = model.grids[0][1] - model.grids[0][0];

    const double extent = plasmetra::compute_kernel_extent(sigma, gamma, plasmetra::get_accuracy());
    const auto e = static_cast<std::ptrdiff_t>(std::ceil(extent / step));
    double sum = 0.0;
    for (std::ptrdiff_t m = -e; m <= e; ++m) sum += plasmetra::voigt_profile(m * step, sigma, gamma);
    for (std::size_t j = 0; j < n; ++j) {
        const auto offset = static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(j0);
        const double want =
            std::abs(offset) <= e ? 2.0 * plasmetra::voigt_profile(offset * step, sigma, gamma) / sum : 0.0;
        // Outputs sit within about 1e-10 steps of fine points (rounding of the two
        // grids), which mixes in that much of the neighbouring kernel value.
        EXPECT_NEAR(y[j], want, 1e-10) << "offset " << offset;
    }
}

// The convolution by half-length transforms against the literal route (three
// complex transforms of the full length) and against the exact sum. The literal
// route's repeated-multiplication twiddles drift by about 1e-12 of the largest
// value at these lengths, the half-length route stays within a few ulp of the
// exact sum; non-finite input gives zeros by both routes.
TEST(GenericSpectrometer, ConvolutionAgreesWithFullLengthTransforms) {
    const std::size_t n = 35001;  // 200-900 nm at 0.02 nm: transforms of 65536
    std::vector<double> grid(n);
    for (std::size_t i = 0; i < n; ++i) grid[i] = 200.0 + 0.02 * static_cast<double>(i);
    std::vector<double> lines(n, 0.0);
    reference::add_line_spectrum(grid, lines, 0.1);
    const std::vector<double> voigt = plasmetra::build_voigt_kernel(0.05, 0.01, 1e-05, 0.02);
    const std::vector<double> visnir =
        plasmetra::build_voigt_kernel(0.61 * 0.42466090014400953, 0.0, 1e-05, 0.02);
    const auto with = [](std::vector<double> v, std::size_t at, double value) {
        v[at] = value;
        return v;
    };
    const std::vector<double> zeros(n, 0.0);
    struct Case {
        std::string name;
        std::vector<double> signal, kernel;
        bool finite;
    };
    const std::vector<Case> cases = {
        {"line spectrum", lines, voigt, true},
        {"line spectrum, VISNIR width", lines, visnir, true},
        {"impulse inside", with(zeros, 17000, 2.5), voigt, true},
        {"impulse at the first sample", with(zeros, 0, 1.0), voigt, true},
        {"impulse at the last sample", with(zeros, n - 1, 1.0), visnir, true},
        {"constant", std::vector<double>(n, 3.0), voigt, true},
        {"negative constant", std::vector<double>(n, -2.0), voigt, true},
        {"NaN in the signal", with(lines, 1234, kNaN), voigt, false},
        {"+inf in the signal", with(lines, 0, kInf), voigt, false},
        {"-inf in the signal", with(lines, n - 1, -kInf), voigt, false},
        {"NaN at one kernel sample", lines, with(voigt, 3, kNaN), false},
        {"all-NaN kernel", lines, std::vector<double>(voigt.size(), kNaN), false},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = plasmetra::convolve_clamped(c.signal, c.kernel);
        const std::vector<double> literal = reference::full_length_convolve_clamped(c.signal, c.kernel);
        ASSERT_EQ(got.size(), n) << c.name;
        if (!c.finite) {
            for (std::size_t j = 0; j < n; ++j) ASSERT_EQ(got[j], 0.0) << c.name << " j=" << j;
            EXPECT_EQ(literal, got) << c.name;
            continue;
        }
        EXPECT_LT(reference::deviation(got, literal), 4e-12) << c.name;
        EXPECT_LT(reference::deviation(got, reference::direct_convolve_clamped(c.signal, c.kernel)), 4e-15)
            << c.name;
    }
}

TEST(GenericSpectrometer, SpectrumAgreesWithFullLengthTransforms) {
    MockPlasmaModel model(constant_profile(0.0), 0.1);  // fine step 0.02 nm
    model.on_grid = [](const std::vector<double>& w, std::vector<double>& v) {
        reference::add_line_spectrum(w, v, 0.1);
    };
    const std::vector<double> out = uniform_grid(200.0, 700.0 / 4999.0, 5000);
    for (const auto& [sigma, gamma] : {std::pair{0.05, 0.01}, std::pair{0.02, 0.0}}) {
        const std::vector<double> got = GenericSpectrometer(sigma, gamma).calculate_spectrum(out, model);
        EXPECT_LT(reference::deviation(got, reference::full_length_generic_spectrum(out, model, sigma, gamma)),
                  4e-12)
            << sigma << " " << gamma;
    }
}

TEST(GenericSpectrometer, WidthsWithoutAKernelAreRefusedBeforeTheModel) {
    const MockPlasmaModel model(constant_profile(1.0), 0.1);
    const std::vector<double> out = uniform_grid(300.0, 0.1, 20);
    // A width of 0 or NaN leaves no profile to sample; a negative one has no
    // extent; an infinite one would reach infinitely far; a subnormal sigma makes
    // the peak overflow, so the samples have no finite sum.
    for (const auto& [sigma, gamma] :
         {std::pair{0.0, 0.0}, std::pair{0.0, 0.01}, std::pair{kNaN, 0.01}, std::pair{0.05, kNaN},
          std::pair{kInf, -kInf}, std::pair{-1.0, 0.0}, std::pair{0.05, -0.01},
          std::pair{kInf, 0.0}, std::pair{0.05, kInf}, std::pair{1e-310, 0.0}}) {
        EXPECT_THROW(GenericSpectrometer(sigma, gamma).calculate_spectrum(out, model),
                     std::invalid_argument)
            << sigma << " " << gamma;
    }
    EXPECT_TRUE(model.grids.empty());
    // A kernel reaching absurdly far cannot exist.
    EXPECT_THROW(GenericSpectrometer(0.05, 1e12).calculate_spectrum(out, model), std::bad_alloc);
}

TEST(GenericSpectrometer, KernelWithoutPositiveFiniteSumIsRefused) {
    for (const double sigma : {0.0, -1.0, kNaN, 1e-310})
        EXPECT_THROW(plasmetra::build_voigt_kernel(sigma, 0.01, 1e-05, 0.02), std::invalid_argument)
            << sigma;
}

TEST(GenericSpectrometer, UnusableOutputGridsAreRefused) {
    const MockPlasmaModel model(constant_profile(1.0), 0.1);
    const GenericSpectrometer instrument(0.05, 0.01);
    const std::vector<std::vector<double>> grids = {
        {}, {500.0}, {501.0, 500.0, 502.0}, {500.0, 500.0, 501.0}, {kNaN, 500.0}, {500.0, kNaN},
        // Ascending at the start only, or not finite further on.
        {500.0, 500.5, 501.0, 499.5}, {500.0, 500.1, 501.0, 500.9}, {500.0, 500.1, kNaN, 500.3},
        {500.0, 500.1, kInf}, {-kInf, 500.0, 500.1},
    };
    for (const auto& grid : grids)
        EXPECT_THROW(instrument.calculate_spectrum(grid, model), std::invalid_argument) << grid.size();
    EXPECT_TRUE(model.grids.empty());
}

TEST(GenericSpectrometer, FineGridWithoutPositiveStepIsRefused) {
    const SettingsGuard guard;
    const GenericSpectrometer instrument(0.05, 0.01);
    const std::vector<double> out = uniform_grid(500.0, 0.1, 10);
    // Infinitely many samples per FWHM: step 0. A negative count: negative step.
    for (const double samples : {kInf, -5.0, kNaN}) {
        plasmetra::set_fine_samples_per_fwhm(samples);
        EXPECT_THROW(instrument.calculate_spectrum(out, MockPlasmaModel(constant_profile(1.0), 0.1)),
                     std::invalid_argument)
            << samples;
    }
}

TEST(GenericSpectrometer, ModelReturningWrongLengthIsAnError) {
    MockPlasmaModel model(constant_profile(1.0), 0.1);
    model.truncate_result = true;
    EXPECT_THROW(GenericSpectrometer(0.05, 0.0).calculate_spectrum(uniform_grid(500.0, 0.1, 5), model),
                 std::runtime_error);
}

TEST(GenericSpectrometer, CloneIsIndependent) {
    GenericSpectrometer original(0.05, 0.01);
    const auto copy = original.clone();
    auto* generic = dynamic_cast<GenericSpectrometer*>(copy.get());
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->sigma, 0.05);
    EXPECT_EQ(generic->gamma, 0.01);
    generic->sigma = 1.0;
    original.gamma = 2.0;
    EXPECT_EQ(original.sigma, 0.05);
    EXPECT_EQ(generic->gamma, 0.01);
}
