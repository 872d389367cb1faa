// Radix-2 transforms: the positive-exponent convention, agreement with a direct
// DFT, and identity with the plain recursive form (allocating two halves per
// level, twiddles advanced by multiplication) that the in-place code reorganises,
// for every machine-specific variant this processor runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "instruments/bit_reversal.hpp"
#include "instruments/fft.hpp"
#include "instruments/fft_variants.hpp"

namespace {

using cplx = std::complex<double>;
using Buffer = std::vector<cplx>;
// The special values below feed the NaN and infinity cases.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reference radix-2 transform by even/odd split. The forward direction uses the angle +2π/n. The
// inverse uses −2π/n and halves at every level, so log2 n levels scale the result by 1/n. For n =
// 2 and x = (3+i, 5−2i), the forward result is (8−i, −2+3i) and the inverse is (4−0.5i, −1+1.5i).
// The tests call it only with powers of two.
void recursive_transform(Buffer& x, bool inverse) {
    const std::size_t n = x.size();
    if (n <= 1) return;
    const std::size_t h = n / 2;
    Buffer even(h), odd(h);
    for (std::size_t k = 0; k < h; ++k) {
        even[k] = x[2 * k];
        odd[k] = x[2 * k + 1];
    }
    recursive_transform(even, inverse);
    recursive_transform(odd, inverse);
    const double theta = inverse ? -2.0 * std::numbers::pi / static_cast<double>(n)
                                 : 2.0 * std::numbers::pi / static_cast<double>(n);
    const double c = std::cos(theta), s = std::sin(theta);
    cplx w(1.0, 0.0);
    for (std::size_t k = 0; k < h; ++k) {
        const cplx t = w * odd[k];
        if (inverse) {
            x[k] = (even[k] + t) * 0.5;
            x[k + h] = (even[k] - t) * 0.5;
        } else {
            x[k] = even[k] + t;
            x[k + h] = even[k] - t;
        }
        // The twiddle is advanced by repeated multiplication, not recomputed per k. Its rounding
        // is part of what the transform under test must reproduce bit for bit. The twiddle for k =
        // 0 is exactly 1.
        w = w * cplx(c, s);
    }
}

// Same bits, except that any NaN matches any NaN (the payload of a NaN depends on
// operand order, which the compiler may swap in commutative operations).
bool same_value(double a, double b) {
    // Outside NaN, the bytes are compared, so 0.0 and −0.0 count as different.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expect_identical(const Buffer& got, const Buffer& want, const char* what) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The ASSERT stops at the first differing element of a buffer and reports it.
        ASSERT_TRUE(same_value(got[i].real(), want[i].real()) &&
                    same_value(got[i].imag(), want[i].imag()))
            << what << " n=" << got.size() << " i=" << i << ": " << got[i] << " vs " << want[i];
    }
}

using plasmetra::fft_detail::Kernels;

// The portable kernels always run; the AVX2 ones are added only when the processor reports them.
std::vector<Kernels> runnable_variants() {
    std::vector<Kernels> variants{Kernels::portable};
    if (plasmetra::fft_detail::avx2_available()) variants.push_back(Kernels::avx2);
    return variants;
}

const char* variant_name(Kernels k) { return k == Kernels::avx2 ? "avx2" : "portable"; }

// Every butterfly variant of this machine transforms x, both ways, to the same
// bits as the recursive form.
void expect_variants_match_recursive(const Buffer& x) {
    // Each direction and each variant starts from its own copy of x.
    for (const bool inverse : {false, true}) {
        Buffer want = x;
        recursive_transform(want, inverse);
        for (const Kernels variant : runnable_variants()) {
            Buffer got = x;
            plasmetra::fft_detail::transform(got, inverse, variant);
            expect_identical(got, want, variant_name(variant));
        }
    }
}


// Real and imaginary parts are independent standard normal draws.
Buffer random_buffer(std::size_t n, std::mt19937_64& rng) {
    std::normal_distribution<double> normal;
    Buffer x(n);
    for (auto& v : x) v = cplx(normal(rng), normal(rng));
    return x;
}

// Compares the modulus of each difference against one absolute tolerance.
void expect_near(const Buffer& got, const Buffer& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_LE(std::abs(got[i] - want[i]), tol) << "i=" << i << ": " << got[i] << " vs " << want[i];
}

}  // namespace

// With the positive exponent, an impulse at index 1 of length 4 transforms to e^(+2πik/4), giving
// 1, i, −1, −i. The 2-point pair checks the sum and difference, and the inverse's halving,
// exactly.
TEST(Fft, PositiveExponentOnSmallVectors) {
    Buffer x{0.0, 1.0, 0.0, 0.0};
    fft(x);
    expect_near(x, {cplx(1, 0), cplx(0, 1), cplx(-1, 0), cplx(0, -1)}, 1e-15);
    ifft(x);
    expect_near(x, {0.0, 1.0, 0.0, 0.0}, 1e-15);

    Buffer pair{cplx(3.0, 1.0), cplx(5.0, -2.0)};
    fft(pair);
    EXPECT_EQ(pair[0], cplx(8.0, -1.0));
    EXPECT_EQ(pair[1], cplx(-2.0, 3.0));
    Buffer back{cplx(3.0, 1.0), cplx(5.0, -2.0)};
    ifft(back);
    EXPECT_EQ(back[0], cplx(4.0, -0.5));
    EXPECT_EQ(back[1], cplx(-1.0, 1.5));
}

// Zero and one samples pass through both directions unchanged, NaN included, so length 1 is not
// scaled.
TEST(Fft, LengthsZeroAndOneUnchanged) {
    Buffer empty;
    fft(empty);
    ifft(empty);
    EXPECT_TRUE(empty.empty());
    Buffer one{cplx(kNaN, -2.5)};
    fft(one);
    ifft(one);
    EXPECT_TRUE(std::isnan(one[0].real()));
    EXPECT_EQ(one[0].imag(), -2.5);
}

// An impulse must give exactly ones (tolerance 0). The inverse of ones must return an impulse,
// which checks the 1/n scaling.
TEST(Fft, ImpulseAndOnesAreTransformPairs) {
    for (const std::size_t n : {8u, 1024u}) {
        Buffer impulse(n);
        impulse[0] = 1.0;
        fft(impulse);
        expect_near(impulse, Buffer(n, 1.0), 0.0);
        Buffer ones(n, 1.0);
        ifft(ones);
        Buffer want(n);
        want[0] = 1.0;
        expect_near(ones, want, 1e-15);
    }
}

// Reducing j·k modulo n before forming the angle keeps the reference accurate at n = 512. The
// forward tolerance grows with n because the sums grow with n, while the inverse divides by n.
TEST(Fft, MatchesDirectDftWithPositiveExponent) {
    std::mt19937_64 rng(1);
    for (const std::size_t n : {2u, 4u, 16u, 128u, 512u}) {
        const Buffer x = random_buffer(n, rng);
        Buffer want(n), want_inverse(n);
        for (std::size_t k = 0; k < n; ++k) {
            for (std::size_t j = 0; j < n; ++j) {
                const double angle =
                    2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
                want[k] += x[j] * std::polar(1.0, angle);
                want_inverse[k] += x[j] * std::polar(1.0, -angle);
            }
            want_inverse[k] /= static_cast<double>(n);
        }
        Buffer got = x;
        fft(got);
        expect_near(got, want, 1e-12 * static_cast<double>(n));
        got = x;
        ifft(got);
        expect_near(got, want_inverse, 1e-12);
        fft(got);
        expect_near(got, x, 1e-12);
    }
}

// Lengths 1 through 65536 by doubling. Both the explicit variants and the public fft/ifft must
// match the recursive form bit for bit.
TEST(Fft, IdenticalToRecursiveForm) {
    std::mt19937_64 rng(7);
    for (std::size_t n = 1; n <= (1u << 16); n *= 2) {
        const Buffer x = random_buffer(n, rng);
        expect_variants_match_recursive(x);
        for (const bool inverse : {false, true}) {
            Buffer want = x;
            recursive_transform(want, inverse);
            Buffer got = x;
            inverse ? ifft(got) : fft(got);
            expect_identical(got, want, inverse ? "ifft" : "fft");
        }
    }
}

// Special values replace each part independently with probability 0.001 or 0.1.
TEST(Fft, IdenticalToRecursiveFormOnSpecialValues) {
    // Infinite operands take the recovery path of the complex product; NaN,
    // signed zeros and subnormals must flow through the same operations too.
    const double specials[] = {kInf, -kInf, kNaN, 0.0, -0.0, 1e-310, -4.9e-324, 1e308, -1.5, 2.0};
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(specials) - 1);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    std::normal_distribution<double> normal;
    for (const std::size_t n : {2u, 4u, 64u, 2048u, 8192u}) {
        for (const double rate : {0.001, 0.1}) {
            Buffer x(n);
            for (auto& v : x) {
                const double re = coin(rng) < rate ? specials[pick(rng)] : normal(rng);
                const double im = coin(rng) < rate ? specials[pick(rng)] : normal(rng);
                v = cplx(re, im);
            }
            expect_variants_match_recursive(x);
        }
    }
    // Mostly zeros of either sign, as in a padded kernel buffer.
    Buffer zeros(4096);
    // Real parts are −0.0 where i is a multiple of 3, and imaginary parts are +0.0 where i is a
    // multiple of 5.
    for (std::size_t i = 0; i < zeros.size(); ++i) zeros[i] = cplx(i % 3 ? 0.0 : -0.0, i % 5 ? -0.0 : 0.0);
    // One unit sample makes the result nonzero.
    zeros[7] = cplx(1.0, 0.0);
    expect_variants_match_recursive(zeros);
    // A single infinite sample gives an infinite component in every bin rather
    // than NaN everywhere.
    Buffer x(8);
    // A single infinity at index 1 is multiplied by a different twiddle in each bin.
    x[1] = cplx(kInf, 0.0);
    fft(x);
    for (const auto& v : x) EXPECT_TRUE(std::isinf(v.real()) || std::isinf(v.imag())) << v;
}

// Lengths 2^0 through 2^21. Every index must come up exactly once as the first argument, paired
// with its bit reversal. For bits = 0, the single index 0 maps to itself.
TEST(BitReversal, VisitsEveryIndexOnceWithItsReversal) {
    for (std::size_t bits = 0; bits <= 21; ++bits) {
        const std::size_t n = std::size_t{1} << bits;
        std::vector<int> seen(n, 0);
        bool reversed = true;
        plasmetra::BitReversal(n).for_each([&](std::size_t i, std::size_t j) {
            ++seen[i];
            std::size_t r = 0;
            for (std::size_t k = 0; k < bits; ++k) r |= ((i >> k) & 1) << (bits - 1 - k);
            reversed = reversed && r == j;
        });
        EXPECT_TRUE(reversed) << bits;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(n)) << bits;
    }
}

TEST(ExtractRealClamp, NegativeZeroAndNanBecomePositiveZero) {
    const Buffer in{cplx(-3.5, 1.0), cplx(-0.0, 2.0), cplx(kNaN, 0.0), cplx(2.0, -7.0), cplx(9.0, 0.0)};
    std::vector<double> out{42.0};
    plasmetra::extract_real_clamp(in, 4, out);
    ASSERT_EQ(out.size(), 4u);
    const double want[] = {0.0, 0.0, 0.0, 2.0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i], want[i]);
        EXPECT_FALSE(std::signbit(out[i]));
    }
    EXPECT_THROW(plasmetra::extract_real_clamp(in, 6, out), std::length_error);
}
