// Circular convolution of real sequences by half-length transforms: a few ulp
// from the exact sum, within the full-length transforms' own twiddle drift of
// them, for every machine-specific variant; NaN input poisons every value.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "full_length_reference.hpp"
#include "instruments/circular_convolution.hpp"
#include "instruments/fft_variants.hpp"

namespace {

using plasmetra::CircularConvolution;
using plasmetra::fft_detail::Kernels;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<Kernels> runnable_variants() {
    std::vector<Kernels> variants{Kernels::portable};
    if (plasmetra::fft_detail::avx2_available()) variants.push_back(Kernels::avx2);
    return variants;
}

std::vector<double> convolve(const std::vector<double>& signal, const std::vector<double>& kernel,
                             Kernels variant) {
    CircularConvolution convolution(signal.size(), variant);
    convolution.set_signal([&](std::size_t j) { return signal[j]; });
    convolution.set_kernel([&](std::size_t j) { return kernel[j]; });
    convolution.run();
    return {convolution.result(), convolution.result() + signal.size()};
}

// r[j] = sum over m of s[m]·k[(j - m) mod n] in long double, and the largest
// sum of |s[m]·k[(j - m) mod n]| over j, the scale of its rounding errors.
std::vector<double> direct_circular(const std::vector<double>& s, const std::vector<double>& k,
                                    double& scale) {
    const std::size_t n = s.size();
    std::vector<std::size_t> taps;
    for (std::size_t q = 0; q < n; ++q)
        if (k[q] != 0.0) taps.push_back(q);
    std::vector<double> r(n);
    scale = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        long double sum = 0.0L, magnitude = 0.0L;
        for (const std::size_t q : taps) {
            const long double term = static_cast<long double>(s[(j + n - q) % n]) * k[q];
            sum += term;
            magnitude += std::abs(term);
        }
        r[j] = static_cast<double>(sum);
        scale = std::max(scale, static_cast<double>(magnitude));
    }
    return r;
}

}  // namespace

TEST(CircularConvolution, WithinUlpsOfTheExactSum) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal;
    for (const std::size_t n : {1u, 2u, 4u, 8u, 16u, 32u, 256u, 2048u}) {
        std::vector<double> signal(n), kernel(n);
        for (auto& v : signal) v = normal(rng);
        for (auto& v : kernel) v = std::exp(normal(rng));
        double scale = 0.0;
        const std::vector<double> want = direct_circular(signal, kernel, scale);
        const double tolerance = 4e-16 * (std::log2(static_cast<double>(n)) + 1.0) * scale;
        for (const Kernels variant : runnable_variants()) {
            const std::vector<double> got = convolve(signal, kernel, variant);
            for (std::size_t j = 0; j < n; ++j)
                ASSERT_NEAR(got[j], want[j], tolerance) << "n=" << n << " j=" << j;
        }
    }
}

TEST(CircularConvolution, LongLineSpectrumWithinUlpsOfExactAndNearFullLengthTransforms) {
    // A positive line spectrum and a short kernel wrapped around index 0, as the
    // generic spectrometer convolves them. The full-length transforms advance
    // their twiddles by repeated multiplication, which drifts in proportion to the
    // length (1.4e-12 of the largest value at 65536, 3e-12 at 131072); the
    // half-length ones read theirs off sines and cosines.
    for (const std::size_t n : {std::size_t{1} << 16, std::size_t{1} << 17}) {
        std::vector<double> grid(n), signal(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) grid[i] = 200.0 + 0.02 * static_cast<double>(i);
        reference::add_line_spectrum(grid, signal, 0.1);
        const std::vector<double> kernel =
            reference::wrapped_kernel(plasmetra::build_voigt_kernel(0.05, 0.01, 1e-05, 0.02), n);
        double scale = 0.0;
        const std::vector<double> exact = direct_circular(signal, kernel, scale);
        const std::vector<double> full_length = reference::full_length_circular(signal, kernel);
        for (const Kernels variant : runnable_variants()) {
            const std::vector<double> got = convolve(signal, kernel, variant);
            EXPECT_LT(reference::deviation(got, exact), 2e-15) << n;
            EXPECT_LT(reference::deviation(got, full_length), 5e-17 * static_cast<double>(n)) << n;
        }
    }
}

TEST(CircularConvolution, NanAnywhereMakesEveryValueNan) {
    for (const std::size_t n : {2u, 8u, 4096u}) {
        for (const std::size_t at : {std::size_t{0}, n / 2 - 1, n - 1}) {
            for (const bool in_kernel : {true, false}) {
                std::vector<double> signal(n, 1.0), kernel(n, 0.0);
                kernel[0] = 1.0;
                (in_kernel ? kernel : signal)[at] = kNaN;
                for (const Kernels variant : runnable_variants()) {
                    const std::vector<double> got = convolve(signal, kernel, variant);
                    for (std::size_t j = 0; j < n; ++j)
                        ASSERT_TRUE(std::isnan(got[j])) << "n=" << n << " at=" << at << " j=" << j;
                }
            }
        }
    }
}

TEST(CircularConvolution, InfiniteSignalLeavesNoFiniteValue) {
    // As with the full-length transforms: infinities of both signs meet in every
    // bin, and the spectrometers' clamp turns the result into zeros.
    const std::size_t n = 1024;
    std::vector<double> signal(n, 1.0), kernel(n, 0.0);
    kernel[0] = 0.5;
    kernel[1] = kernel[n - 1] = 0.25;
    for (const double special : {kInf, -kInf}) {
        signal[5] = special;
        for (const Kernels variant : runnable_variants()) {
            const std::vector<double> got = convolve(signal, kernel, variant);
            for (std::size_t j = 0; j < n; ++j) ASSERT_FALSE(std::isfinite(got[j])) << j;
        }
    }
}
