// No vector crosses a call here (see physics/simd.hpp).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "physics/wing_walk.hpp"

#include <bit>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

namespace plasmetra::physics {

namespace {

/// Bit i set where lane i of `v` is not above `cutoff` (NaN included), by the
/// vector unit's own compare-to-mask instructions (a portable lane-by-lane form
/// costs some forty instructions a block). Each carries its instruction set's
/// target and is inlined by the flattening of its caller (PLASMETRA_SIMD_TARGET).
template <int W>
unsigned not_above(const simd::Vd<W>& v, double cutoff);

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Eight-lane form: the mask register holds one bit per lane where the lane is above the cutoff.
template <>
__attribute__((target("avx512f"))) inline unsigned not_above<8>(const simd::Vd<8>& v,
                                                                 double cutoff) {
    // _CMP_GT_OQ is false for NaN, so the complement marks NaN lanes as refused; the complement
    // also sets the bits above lane 7, which 0xff clears.
    return ~static_cast<unsigned>(_mm512_cmp_pd_mask(v, _mm512_set1_pd(cutoff), _CMP_GT_OQ)) &
           0xffu;
}
template <>
__attribute__((target("avx2"))) inline unsigned not_above<4>(const simd::Vd<4>& v,
                                                              double cutoff) {
    // movemask gathers each lane's compare sign bit into bits 0 to 3; as above, the complement
    // turns above into refused and 0xf drops the upper bits.
    return ~static_cast<unsigned>(
               _mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_set1_pd(cutoff), _CMP_GT_OQ))) &
           0xfu;
}
#else
// Compiled but never run: vector_isa() is Scalar on these builds.
template <int W>
unsigned not_above(const simd::Vd<W>& v, double cutoff) {
    unsigned mask = 0;
    // !(v > cutoff) is true for NaN, matching the intrinsic forms.
    for (int i = 0; i < W; ++i) mask |= static_cast<unsigned>(!(v[i] > cutoff)) << i;
    return mask;
}
#endif

template <int W>
[[gnu::always_inline]] inline simd::Vd<W> values_at(const VoigtShape<double>& shape, double centre,
                                                    double amplitude, const double* w) {
    // The same operations as the scalar tail's shape(w[j] − centre) * amplitude, lane by lane, so
    // blocks and single points give the same bits.
    return shape.block(simd::load<W>(w) - centre) * amplitude;
}

template <int W>
[[gnu::always_inline]] inline void add_block(double* out, const simd::Vd<W>& v) {
    // load and store copy through memcpy, so out + b needs no alignment.
    simd::store<W>(out, simd::load<W>(out) + v);
}

/// The left walk from `start` down; returns its stop. Blocks are
/// w[j − W + 1 .. j]; walk order is descending, so the first refusal is the
/// highest refused lane.
template <int W>
[[gnu::always_inline]] inline std::int64_t walk_left(const VoigtShape<double>& shape,
                                                     double centre, double amplitude,
                                                     const double* w, std::int64_t start,
                                                     double cutoff, double* out) {
    std::int64_t j = start;
    // Full blocks while the lowest lane j − W + 1 is still on the grid; with W = 4 and start = 10
    // the blocks are 7..10 and 3..6, and points 2, 1, 0 go to the scalar loop.
    for (; j >= W - 1; j -= W) {
        const std::int64_t b = j - (W - 1);
        const simd::Vd<W> v = values_at<W>(shape, centre, amplitude, w + b);
        const unsigned refused = not_above<W>(v, cutoff);
        if (refused == 0) {
            add_block<W>(out + b, v);
            continue;
        }
        // The highest refused lane is the first one met walking down; with refused = 0b0101 it is
        // lane 2, only lane 3 is added, and the stop is b + 2.
        const int first = std::bit_width(refused) - 1;
        // Lanes at or below the refusal were computed but are dropped.
        for (int i = W - 1; i > first; --i) out[b + i] = out[b + i] + v[i];
        return b + first;
    }
    for (; j >= 0; --j) {
        const double v = shape(w[j] - centre) * amplitude;
        // The scalar tail stops at the first point not above the cutoff, NaN included, and leaves
        // it unadded.
        if (!(v > cutoff)) break;
        out[j] = out[j] + v;
    }
    // −1 when every point from start down was added; for example, start = 7 with W = 4 ends both
    // loops at j = −1.
    return j;
}

/// The right walk from `first_point` up to the grid size n; returns its stop.
/// Blocks are w[j .. j + W − 1]; the first refusal is the lowest refused lane.
template <int W>
[[gnu::always_inline]] inline std::int64_t walk_right(const VoigtShape<double>& shape,
                                                      double centre, double amplitude,
                                                      const double* w, std::int64_t n,
                                                      std::int64_t first_point, double cutoff,
                                                      double* out) {
    std::int64_t j = first_point;
    // Full blocks while j + W ≤ n; the rest go point by point.
    for (; j + W <= n; j += W) {
        const simd::Vd<W> v = values_at<W>(shape, centre, amplitude, w + j);
        const unsigned refused = not_above<W>(v, cutoff);
        if (refused == 0) {
            add_block<W>(out + j, v);
            continue;
        }
        // Walking up, the lowest refused lane comes first; lanes below it are added and those
        // above it dropped.
        const int first = std::countr_zero(refused);
        for (int i = 0; i < first; ++i) out[j + i] = out[j + i] + v[i];
        return j + first;
    }
    for (; j < n; ++j) {
        const double v = shape(w[j] - centre) * amplitude;
        if (!(v > cutoff)) break;
        out[j] = out[j] + v;
    }
    // n when every point from first_point up was added.
    return j;
}

template <int W>
[[gnu::always_inline]] inline WingStops walk_wings_blocks(const VoigtShape<double>& shape,
                                                          double centre, double amplitude,
                                                          const double* w, std::int64_t n,
                                                          std::int64_t start, double cutoff,
                                                          double* out) {
    const std::int64_t left = walk_left<W>(shape, centre, amplitude, w, start, cutoff, out);
    // The left walk covers start itself and the right begins at start + 1, so each point is added
    // at most once; the two stops are the first refused indices on each side.
    return {left, walk_right<W>(shape, centre, amplitude, w, n, start + 1, cutoff, out)};
}

template <int W>
[[gnu::always_inline]] inline void deposit_blocks(const VoigtShape<double>& shape, double centre,
                                                  double amplitude, const double* w,
                                                  std::int64_t lo, std::int64_t hi, double* out) {
    std::int64_t j = lo;
    // Every point of [lo, hi) is added with no cutoff test; nothing happens when lo ≥ hi.
    for (; j + W <= hi; j += W) add_block<W>(out + j, values_at<W>(shape, centre, amplitude, w + j));
    for (; j < hi; ++j) out[j] = out[j] + shape(w[j] - centre) * amplitude;
}

// The target and flatten attributes compile the eight-lane templates and not_above<8> into this
// one function for AVX-512.
PLASMETRA_SIMD_TARGET("avx512f")
WingStops walk_wings_avx512(const VoigtShape<double>& shape, double centre, double amplitude,
                            const double* w, std::int64_t n, std::int64_t start, double cutoff,
                            double* out) {
    return walk_wings_blocks<8>(shape, centre, amplitude, w, n, start, cutoff, out);
}

PLASMETRA_SIMD_TARGET("avx2")
WingStops walk_wings_avx2(const VoigtShape<double>& shape, double centre, double amplitude,
                          const double* w, std::int64_t n, std::int64_t start, double cutoff,
                          double* out) {
    return walk_wings_blocks<4>(shape, centre, amplitude, w, n, start, cutoff, out);
}

PLASMETRA_SIMD_TARGET("avx512f")
void deposit_wing_avx512(const VoigtShape<double>& shape, double centre, double amplitude,
                         const double* w, std::int64_t lo, std::int64_t hi, double* out) {
    deposit_blocks<8>(shape, centre, amplitude, w, lo, hi, out);
}

PLASMETRA_SIMD_TARGET("avx2")
void deposit_wing_avx2(const VoigtShape<double>& shape, double centre, double amplitude,
                       const double* w, std::int64_t lo, std::int64_t hi, double* out) {
    deposit_blocks<4>(shape, centre, amplitude, w, lo, hi, out);
}

}  // namespace

WingStops walk_wings_vector(VectorIsa isa, const VoigtShape<double>& shape, double centre,
                            double amplitude, const double* w, std::int64_t n, std::int64_t start,
                            double cutoff, double* out) {
    // Any value but Avx512, Scalar included, takes the four-lane function.
    if (isa == VectorIsa::Avx512)
        return walk_wings_avx512(shape, centre, amplitude, w, n, start, cutoff, out);
    return walk_wings_avx2(shape, centre, amplitude, w, n, start, cutoff, out);
}

void deposit_wing_vector(VectorIsa isa, const VoigtShape<double>& shape, double centre,
                         double amplitude, const double* w, std::int64_t lo, std::int64_t hi,
                         double* out) {
    // Same dispatch as walk_wings_vector.
    if (isa == VectorIsa::Avx512)
        deposit_wing_avx512(shape, centre, amplitude, w, lo, hi, out);
    else
        deposit_wing_avx2(shape, centre, amplitude, w, lo, hi, out);
}

}  // namespace plasmetra::physics
