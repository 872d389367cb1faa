#pragma once
/// The exponential of the per-grid-point transfer step. The C library's exp is an
/// out-of-line call that no compiler vectorises, and on the transfer step of a
/// spectrum it costs as much as everything around it. This one is plain
/// arithmetic (argument reduction by ln 2, a degree-13 polynomial, scaling by a
/// power of two built from bits), so loops over arrays vectorise; it is accurate
/// to about one unit in the last place over the whole double range, and gives
/// exactly 1 at ±0, +inf and +0 at the overflow and underflow ends, NaN for NaN.
///
/// expm1_fast, eˣ − 1 from the same reduction, keeps its relative accuracy where
/// eˣ is close to 1: there eˣ − 1 computed from eˣ keeps only the digits of x
/// that survive next to the 1, and none at all below |x| ≈ 1e-16.

#include <algorithm>
#include <bit>
#include <cstdint>

namespace plasmetra::physics {

namespace fast_exp_detail {

/// 2^m for an integral m in [-1022, 1023].
inline double power_of_two(double m) {
    const std::uint64_t biased = std::bit_cast<std::uint64_t>(m + (6755399441055744.0 + 1023.0));
    return std::bit_cast<double>(biased << 52);
}

/// x = k·ln 2 + r with |r| <= ln(2)/2: q = eʳ − 1 and 2^k as the product s1·s2 of
/// two powers of two, 2^k1 and 2^k2, that are both normal for every k.
struct Reduced {
    double k1;
    double q;
    double s1;
    double s2;
};

inline Reduced reduce(double x) {
    // Beyond these the result is +inf or +0 anyway; clamping keeps the integer
    // part of x / ln 2 small. A NaN passes both tests unchanged.
    x = std::min(x, 710.0);
    x = std::max(x, -746.0);

    // k = round(x / ln 2) by the 1.5·2^52 shifter; r = x − k·ln 2 in two parts
    // (ln2_hi has trailing zero bits, so k·ln2_hi is exact), |r| <= ln(2)/2.
    constexpr double log2e = 1.4426950408889634;
    constexpr double shifter = 6755399441055744.0;  // 1.5 * 2^52
    constexpr double ln2_hi = 6.93147180369123816490e-01;
    constexpr double ln2_lo = 1.90821492927058770002e-10;
    const double shifted = x * log2e + shifter;
    const double k = shifted - shifter;
    const double r = (x - k * ln2_hi) - k * ln2_lo;

    // exp(r) = 1 + q by its Taylor series to r^13 (remainder below 4e-18
    // relative). The small part q = r + r²·t(r) has t in Estrin's scheme, whose
    // short dependency chains keep the pipelines full.
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double t23 = 1.0 / 2.0 + r * (1.0 / 6.0);
    const double t45 = 1.0 / 24.0 + r * (1.0 / 120.0);
    const double t67 = 1.0 / 720.0 + r * (1.0 / 5040.0);
    const double t89 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
    const double t1011 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
    const double t1213 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
    const double t2_5 = t23 + r2 * t45;
    const double t6_9 = t67 + r2 * t89;
    const double t10_13 = t1011 + r2 * t1213;
    const double t = t2_5 + r4 * (t6_9 + r4 * t10_13);
    const double q = r + r2 * t;

    // 2^k as 2^k1 · 2^k2 with k1 about k / 2: both factors stay normal for every
    // clamped k. A power of two is built from the bits of m + 1023 + shifter,
    // whose low bits hold the biased exponent; everything stays in floating point
    // and shifts so that the loops vectorise.
    const double k1 = (k * 0.5 + shifter) - shifter;
    const double k2 = k - k1;
    return {k1, q, power_of_two(k1), power_of_two(k2)};
}

/// eˣ of a reduced argument: adding the 1 last keeps the error within about one
/// unit in the last place, and only the last product rounds (into the
/// subnormals or to infinity where the result lies there).
inline double exp_of(const Reduced& a) { return (1.0 + a.q) * a.s1 * a.s2; }

/// eˣ − 1 of a reduced argument: 2^k·q + (2^k − 1), evaluated as
/// s1·((s2 − 2^−k1) + s2·q). For k = 0 (|x| below ln(2)/2) that is q itself, whose
/// leading term r = x is exact, so a tiny x keeps all its digits. Elsewhere
/// |eˣ − 1| > 0.29: the product s2·q is exact, the difference of the two powers
/// of two is exact for |k| up to 52 (beyond, one of them is below half a unit of
/// the other), and the sum rounds without cancelling, so the result stays within
/// two units. Scaling by s1 is exact, and keeps 2^k·(1 + q) finite up to the
/// overflow threshold, where 2^k alone is no double (k = 1024). No branch and no
/// division: loops over arrays vectorise as for exp_fast.
inline double expm1_of(const Reduced& a) {
    return a.s1 * ((a.s2 - power_of_two(-a.k1)) + a.s2 * a.q);
}

}  // namespace fast_exp_detail

inline double exp_fast(double x) { return fast_exp_detail::exp_of(fast_exp_detail::reduce(x)); }

/// eˣ − 1, within one unit in the last place of the library's expm1 for |x| below
/// ln(2)/2 (down to the subnormals) and within two elsewhere; +0 at ±0, +inf at
/// +inf and beyond the overflow threshold, −1 at −inf, NaN for NaN.
inline double expm1_fast(double x) {
    const fast_exp_detail::Reduced a = fast_exp_detail::reduce(x);
    return fast_exp_detail::expm1_of(a);
}

/// exp_fast(x) and expm1_fast(x) from one reduction.
struct ExpAndExpm1 {
    double exp;
    double expm1;
};

inline ExpAndExpm1 exp_and_expm1_fast(double x) {
    const fast_exp_detail::Reduced a = fast_exp_detail::reduce(x);
    return {fast_exp_detail::exp_of(a), fast_exp_detail::expm1_of(a)};
}

}  // namespace plasmetra::physics
