// The transform pair of the flat pipeline and its transformed Voigt kernels: the
// template (run on dual numbers, the literal definition) and the double instances
// against the recursive fft/ifft, and the kernel buffer of the generic spectrometer.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "fitting/flat_fft.hpp"
#include "instruments/fft.hpp"
#include "physics/dual.hpp"
#include "physics/voigt.hpp"

namespace pm = plasmetra;
using D1 = pm::physics::Dual<1>;
using cplx = std::complex<double>;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<cplx> random_values(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<cplx> x(n);
    for (cplx& v : x) v = cplx(u(rng), u(rng));
    return x;
}

// Values `x` with derivative parts `dx` (same length).
std::vector<pm::Complex<D1>> as_dual(const std::vector<cplx>& x, const std::vector<cplx>& dx) {
    std::vector<pm::Complex<D1>> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i].re = D1(x[i].real());
        out[i].re.d[0] = dx[i].real();
        out[i].im = D1(x[i].imag());
        out[i].im.d[0] = dx[i].imag();
    }
    return out;
}

std::vector<pm::Complex<double>> as_flat(const std::vector<cplx>& x) {
    std::vector<pm::Complex<double>> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = {x[i].real(), x[i].imag()};
    return out;
}

double max_abs(const std::vector<cplx>& x) {
    double m = 0.0;
    for (const cplx& v : x) m = std::max(m, std::abs(v));
    return m;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

enum class Direction { forward, inverse };

void transform(std::vector<cplx>& x, Direction d) { d == Direction::forward ? fft(x) : ifft(x); }
template <class T>
void transform_inplace(std::vector<pm::Complex<T>>& x, Direction d) {
    const auto n = static_cast<std::int64_t>(x.size());
    d == Direction::forward ? pm::fft_inplace(x.data(), n) : pm::ifft_inplace(x.data(), n);
}

}  // namespace

// The dual instance runs the template as written; the double instance is the fast
// transform that claims the same operations. Both against the recursive pair;
// the derivative part, the transform being linear, is the transform of the seeds.
TEST(FlatFft, BothInstancesMatchTheRecursivePair) {
    for (const Direction direction : {Direction::forward, Direction::inverse}) {
        for (const std::size_t n : {1u, 2u, 8u, 1024u}) {
            SCOPED_TRACE(testing::Message() << (direction == Direction::forward ? "fft" : "ifft")
                                            << " n=" << n);
            const std::vector<cplx> x = random_values(n, 11 + n);
            const std::vector<cplx> seeds = random_values(n, 97 + n);
            std::vector<cplx> want = x, want_d = seeds;
            transform(want, direction);
            transform(want_d, direction);
            const double tol = 1e-14 * max_abs(want);
            const double tol_d = 1e-14 * max_abs(want_d);

            std::vector<pm::Complex<D1>> dual = as_dual(x, seeds);
            transform_inplace(dual, direction);
            std::vector<pm::Complex<double>> plain = as_flat(x);
            transform_inplace(plain, direction);

            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_NEAR(dual[i].re.v, want[i].real(), tol) << i;
                ASSERT_NEAR(dual[i].im.v, want[i].imag(), tol) << i;
                ASSERT_NEAR(dual[i].re.d[0], want_d[i].real(), tol_d) << i;
                ASSERT_NEAR(dual[i].im.d[0], want_d[i].imag(), tol_d) << i;
                ASSERT_TRUE(same_bits(plain[i].re, dual[i].re.v) &&
                            same_bits(plain[i].im, dual[i].im.v))
                    << i << ": double (" << plain[i].re << ", " << plain[i].im << ") vs template ("
                    << dual[i].re.v << ", " << dual[i].im.v << ")";
            }
        }
    }
}

TEST(FlatFft, SmallCases) {
    // A unit impulse at index 1 transforms to the powers of exp(+2πi/4).
    const std::vector<pm::Complex<double>> impulse{{0, 0}, {1, 0}, {0, 0}, {0, 0}};
    const std::vector<pm::Complex<double>> powers{{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    auto close = [](const pm::Complex<double>& a, const pm::Complex<double>& b) {
        return std::abs(a.re - b.re) < 1e-15 && std::abs(a.im - b.im) < 1e-15;
    };
    std::vector<pm::Complex<double>> x = impulse;
    pm::fft_inplace(x.data(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(close(x[i], powers[i])) << i;
    pm::ifft_inplace(x.data(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(close(x[i], impulse[i])) << i;

    std::vector<pm::Complex<D1>> d(4, {D1(0.0), D1(0.0)});
    d[1].re = D1(1.0);
    pm::fft_inplace(d.data(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(close({d[i].re.v, d[i].im.v}, powers[i])) << i;

    // One value: both directions leave it as it is; zero values: nothing happens.
    pm::Complex<double> one{3.5, -2.0};
    pm::ifft_inplace(&one, 1);
    pm::fft_inplace(&one, 1);
    EXPECT_EQ(one.re, 3.5);
    EXPECT_EQ(one.im, -2.0);
    pm::Complex<D1> one_dual{D1(3.5), D1(-2.0)};
    pm::ifft_inplace(&one_dual, 1);
    EXPECT_EQ(one_dual.re.v, 3.5);
    EXPECT_EQ(one_dual.im.v, -2.0);
    pm::ifft_inplace(static_cast<pm::Complex<double>*>(nullptr), 0);
    pm::fft_inplace(static_cast<pm::Complex<D1>*>(nullptr), 0);
}

// The product of the transforms recovers infinite results where the plain
// formula gives NaN in both parts, as the C library's complex product does.
TEST(FlatFft, ComplexProductRecoversInfinities) {
    const std::vector<std::pair<cplx, cplx>> cases{
        {{1.5, -2.0}, {0.25, 3.0}}, {{kInf, kInf}, {1.0, 0.0}}, {{kInf, 0.0}, {kInf, 0.0}},
        {{kInf, kNaN}, {2.0, 1.0}}, {{kNaN, kInf}, {0.0, 1.0}}, {{1e300, 1e300}, {1e300, -1e300}},
        {{kNaN, kNaN}, {1.0, 1.0}}, {{0.0, 0.0}, {kInf, kInf}},
    };
    auto same_class = [](double got, double want) {
        if (std::isnan(want)) return std::isnan(got);
        return got == want && std::signbit(got) == std::signbit(want);
    };
    for (const auto& [a, b] : cases) {
        volatile double ar = a.real(), ai = a.imag(), br = b.real(), bi = b.imag();
        const cplx want = cplx(ar, ai) * cplx(br, bi);
        const pm::Complex<double> got = pm::multiply(pm::Complex<double>{ar, ai},
                                                     pm::Complex<double>{br, bi});
        EXPECT_TRUE(same_class(got.re, want.real()) && same_class(got.im, want.imag()))
            << a << " * " << b << ": (" << got.re << ", " << got.im << ") vs " << want;
        const pm::Complex<D1> dual = pm::multiply(pm::Complex<D1>{D1(ar), D1(ai)},
                                                  pm::Complex<double>{br, bi});
        EXPECT_TRUE(same_class(dual.re.v, want.real()) && same_class(dual.im.v, want.imag()))
            << a << " * " << b << " (dual)";
    }
}

// The double convolution transforms its real input at half length; the template
// does the full complex transforms. Same result up to the rounding of a transform
// pair, which grows with the norm of the signal and the number of levels.
TEST(FlatFft, RealConvolutionMatchesTheTemplate) {
    for (const std::int64_t size : {2, 16, 4096}) {
        SCOPED_TRACE(size);
        std::mt19937_64 rng(static_cast<unsigned>(size));
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const std::int64_t m = size - size / 4;
        std::vector<double> signal(static_cast<std::size_t>(m));
        for (double& v : signal) v = u(rng);
        std::vector<pm::Complex<double>> kernel(static_cast<std::size_t>(size), {0.0, 0.0});
        kernel[0].re = 0.5;
        kernel[1 % size].re += 0.3;
        kernel[static_cast<std::size_t>(size - 1)].re += 0.2;
        pm::fft_inplace(kernel.data(), size);

        std::vector<double> plain;
        pm::convolve_with_spectrum(signal.data(), m, kernel, size, plain);
        std::vector<D1> dual_signal(signal.begin(), signal.end());
        std::vector<D1> dual;
        pm::convolve_with_spectrum(dual_signal.data(), m, kernel, size, dual);
        ASSERT_EQ(plain.size(), static_cast<std::size_t>(size));
        ASSERT_EQ(dual.size(), plain.size());
        double norm = 0.0;
        for (const double v : signal) norm += v * v;
        const double tol = 1e-15 * std::sqrt(norm) * std::log2(static_cast<double>(size));
        for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_NEAR(plain[i], dual[i].v, tol) << i;
    }
}

TEST(FlatVoigtKernel, GaussianExample) {
    // sigma 0.05 nm, accuracy 1e-5: the kernel reaches 0.2 nm, 20 steps of 0.01.
    std::vector<pm::Complex<double>> kernel_fft;
    std::int64_t fft_size = 0;
    pm::build_voigt_kernel_fft(100, kernel_fft, fft_size, 0.05, 0.0, 1e-5, 0.01);
    ASSERT_EQ(fft_size, 256);
    ASSERT_EQ(kernel_fft.size(), 256u);

    std::vector<pm::Complex<double>> k = kernel_fft;
    pm::ifft_inplace(k.data(), 256);
    double sum = 0.0;
    int nonzero = 0;
    for (std::size_t j = 0; j < 256; ++j) {
        EXPECT_NEAR(k[j].im, 0.0, 1e-15) << j;
        if (j >= 21 && j <= 235) {
            EXPECT_NEAR(k[j].re, 0.0, 1e-15) << j;
        } else {
            EXPECT_GT(k[j].re, 0.0) << j;
            ++nonzero;
            sum += k[j].re;
        }
        EXPECT_LE(k[j].re, k[0].re) << j;
    }
    EXPECT_EQ(nonzero, 41);
    EXPECT_NEAR(sum, 1.0, 1e-14);
    // Centred at 0, the left half wrapped to the end, shaped as the Voigt profile.
    for (std::size_t j = 1; j <= 20; ++j) {
        EXPECT_NEAR(k[256 - j].re, k[j].re, 1e-15) << j;
        const double shape = pm::voigt_profile(0.01 * static_cast<double>(j), 0.05, 0.0) /
                             pm::voigt_profile(0.0, 0.05, 0.0);
        EXPECT_NEAR(k[j].re / k[0].re, shape, 1e-13) << j;
    }
}

TEST(FlatVoigtKernel, HalfWidthBeyondAnyVectorIsALengthError) {
    std::vector<pm::Complex<double>> kernel_fft;
    std::int64_t fft_size = 0;
    // A negative step gives a negative half width; 1e-19 nm one of 2e18 samples,
    // twice of which exceeds the 2^60 - 1 doubles a vector can hold.
    for (const double step : {-0.01, 1e-19}) {
        EXPECT_THROW(pm::build_voigt_kernel_fft(100, kernel_fft, fft_size, 0.05, 0.0, 1e-5, step),
                     std::length_error)
            << step;
    }
}
