#pragma once
/// Butterflies of the radix-2 transforms, one at a time (portable) or two per
/// instruction (AVX2). Internal to fft.cpp. Every variant performs the same IEEE
/// operations on the same values, so all give the same bits.

#include <complex>
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PLASMETRA_FFT_X86 1
#endif

namespace plasmetra::fft_detail {

using cplx = std::complex<double>;

// ---- one butterfly at a time ---------------------------------------------------

// The butterfly on (a, b) with twiddle w: t = w·b, then a + t and a - t (each
// halved for the inverse). The product is the full complex product: its plain
// formula, recomputed with the recovery rules of complex multiplication when both
// parts come out NaN (infinite operands), exactly as std::complex multiplies. The
// SSE2 form does the same IEEE operations on both parts at once (x - y is
// x + (-y) exactly).
template <bool Inverse>
inline void butterfly(cplx& a, cplx& b, const cplx& w) {
#if defined(PLASMETRA_FFT_X86)
    double* pa = reinterpret_cast<double*>(&a);
    double* pb = reinterpret_cast<double*>(&b);
    const double* pw = reinterpret_cast<const double*>(&w);
    const __m128d vb = _mm_loadu_pd(pb);                // (br, bi)
    const __m128d swapped = _mm_shuffle_pd(vb, vb, 1);  // (bi, br)
    const __m128d flip = _mm_set_pd(0.0, -0.0);         // negates the real lane
    __m128d t = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(pw[0]), vb),
                           _mm_xor_pd(_mm_mul_pd(_mm_set1_pd(pw[1]), swapped), flip));
    if (_mm_movemask_pd(_mm_cmpunord_pd(t, t)) == 3) [[unlikely]] {
        const cplx p = w * b;
        t = _mm_set_pd(p.imag(), p.real());
    }
    const __m128d va = _mm_loadu_pd(pa);
    if constexpr (Inverse) {
        const __m128d half = _mm_set1_pd(0.5);
        _mm_storeu_pd(pa, _mm_mul_pd(_mm_add_pd(va, t), half));
        _mm_storeu_pd(pb, _mm_mul_pd(_mm_sub_pd(va, t), half));
    } else {
        _mm_storeu_pd(pa, _mm_add_pd(va, t));
        _mm_storeu_pd(pb, _mm_sub_pd(va, t));
    }
#else
    const double wr = w.real(), wi = w.imag();
    const double br = b.real(), bi = b.imag();
    double tr = wr * br - wi * bi;
    double ti = wr * bi + wi * br;
    if (std::isnan(tr) && std::isnan(ti)) [[unlikely]] {
        const cplx t = w * b;
        tr = t.real();
        ti = t.imag();
    }
    const double ar = a.real(), ai = a.imag();
    if constexpr (Inverse) {
        a = cplx((ar + tr) * 0.5, (ai + ti) * 0.5);
        b = cplx((ar - tr) * 0.5, (ai - ti) * 0.5);
    } else {
        a = cplx(ar + tr, ai + ti);
        b = cplx(ar - tr, ai - ti);
    }
#endif
}

// One level on a block of 2h values: halves x[0, h) and x[h, 2h).
template <bool Inverse>
void level_pass(cplx* x, std::size_t h, const cplx* w) {
    cplx* odd = x + h;
    for (std::size_t k = 0; k < h; ++k) butterfly<Inverse>(x[k], odd[k], w[k]);
}

// Levels h and 2h on a block of 4h values.
template <bool Inverse>
void double_pass(cplx* x, std::size_t h, const cplx* wh, const cplx* w2h) {
    cplx* x1 = x + h;
    cplx* x2 = x + 2 * h;
    cplx* x3 = x + 3 * h;
    for (std::size_t k = 0; k < h; ++k) {
        butterfly<Inverse>(x[k], x1[k], wh[k]);
        butterfly<Inverse>(x2[k], x3[k], wh[k]);
        butterfly<Inverse>(x[k], x2[k], w2h[k]);
        butterfly<Inverse>(x1[k], x3[k], w2h[k + h]);
    }
}

struct Portable {
    template <bool Inverse>
    static void level(cplx* x, std::size_t h, const cplx* w) {
        level_pass<Inverse>(x, h, w);
    }
    template <bool Inverse>
    static void levels2(cplx* x, std::size_t h, const cplx* wh, const cplx* w2h) {
        double_pass<Inverse>(x, h, wh, w2h);
    }
    template <bool Inverse>
    static void first_levels(cplx* x, std::size_t m, const cplx* w1, const cplx* w2) {
        for (std::size_t b = 0; b < m; b += 4) double_pass<Inverse>(x + b, 1, w1, w2);
    }
};

// ---- two butterflies at a time (AVX2) ------------------------------------------

#if defined(PLASMETRA_FFT_X86)
#define PLASMETRA_AVX2 __attribute__((target("avx2")))

// t = w·b for two complex lanes by the plain formula: the operations of
// `butterfly`, with addsub subtracting in the real lanes and adding in the
// imaginary ones.
PLASMETRA_AVX2 inline __m256d plain_twiddle_product(__m256d w, __m256d b) {
    const __m256d wr = _mm256_movedup_pd(w);            // w0r w0r w1r w1r
    const __m256d wi = _mm256_permute_pd(w, 0xF);       // w0i w0i w1i w1i
    const __m256d swapped = _mm256_permute_pd(b, 0x5);  // b0i b0r b1i b1r
    return _mm256_addsub_pd(_mm256_mul_pd(wr, b), _mm256_mul_pd(wi, swapped));
}

// t = w·b with the full complex product in each lane.
PLASMETRA_AVX2 inline __m256d twiddle_product(__m256d w, __m256d b) {
    __m256d t = plain_twiddle_product(w, b);
    const int nan = _mm256_movemask_pd(_mm256_cmp_pd(t, t, _CMP_UNORD_Q));
    if (nan & (nan >> 1) & 0x5) [[unlikely]] {  // both parts NaN in some lane
        alignas(32) cplx ws[2], bs[2];
        _mm256_store_pd(reinterpret_cast<double*>(ws), w);
        _mm256_store_pd(reinterpret_cast<double*>(bs), b);
        const cplx p0 = ws[0] * bs[0];
        const cplx p1 = ws[1] * bs[1];
        t = _mm256_set_pd(p1.imag(), p1.real(), p0.imag(), p0.real());
    }
    return t;
}

template <bool Inverse>
PLASMETRA_AVX2 inline void add_sub(__m256d& a, __m256d& b, __m256d t) {
    if constexpr (Inverse) {
        const __m256d half = _mm256_set1_pd(0.5);
        b = _mm256_mul_pd(_mm256_sub_pd(a, t), half);
        a = _mm256_mul_pd(_mm256_add_pd(a, t), half);
    } else {
        b = _mm256_sub_pd(a, t);
        a = _mm256_add_pd(a, t);
    }
}

template <bool Inverse>
PLASMETRA_AVX2 inline void butterfly2(__m256d& a, __m256d& b, __m256d w) {
    add_sub<Inverse>(a, b, twiddle_product(w, b));
}

// Whether any lane of x or y is NaN.
PLASMETRA_AVX2 inline bool any_nan(__m256d x, __m256d y) {
    return _mm256_movemask_pd(_mm256_cmp_pd(x, y, _CMP_UNORD_Q)) != 0;
}

// The four butterflies of two levels on (a0, a1, a2, a3), first with the plain
// products. A product that needs the recovery rules has both parts NaN, and NaN
// reaches the outputs, so outputs free of NaN prove the plain products right;
// otherwise (also for NaN in the data) the group is redone from its inputs with
// the checked products.
template <bool Inverse>
PLASMETRA_AVX2 inline void radix4_group(__m256d& a0, __m256d& a1, __m256d& a2, __m256d& a3,
                                        __m256d wh, __m256d w2h_low, __m256d w2h_high) {
    __m256d b0 = a0, b1 = a1, b2 = a2, b3 = a3;
    add_sub<Inverse>(b0, b1, plain_twiddle_product(wh, b1));
    add_sub<Inverse>(b2, b3, plain_twiddle_product(wh, b3));
    add_sub<Inverse>(b0, b2, plain_twiddle_product(w2h_low, b2));
    add_sub<Inverse>(b1, b3, plain_twiddle_product(w2h_high, b3));
    if (any_nan(b0, b1) || any_nan(b2, b3)) [[unlikely]] {
        butterfly2<Inverse>(a0, a1, wh);
        butterfly2<Inverse>(a2, a3, wh);
        butterfly2<Inverse>(a0, a2, w2h_low);
        butterfly2<Inverse>(a1, a3, w2h_high);
        return;
    }
    a0 = b0;
    a1 = b1;
    a2 = b2;
    a3 = b3;
}

PLASMETRA_AVX2 inline __m256d load2(const cplx* p) {
    return _mm256_loadu_pd(reinterpret_cast<const double*>(p));
}
PLASMETRA_AVX2 inline void store2(cplx* p, __m256d v) {
    _mm256_storeu_pd(reinterpret_cast<double*>(p), v);
}

struct Avx2 {
    template <bool Inverse>
    PLASMETRA_AVX2 static void level(cplx* x, std::size_t h, const cplx* w) {
        if (h < 2) return level_pass<Inverse>(x, h, w);
        cplx* odd = x + h;
        for (std::size_t k = 0; k < h; k += 2) {
            __m256d a = load2(x + k), b = load2(odd + k);
            butterfly2<Inverse>(a, b, load2(w + k));
            store2(x + k, a);
            store2(odd + k, b);
        }
    }

    template <bool Inverse>
    PLASMETRA_AVX2 static void levels2(cplx* x, std::size_t h, const cplx* wh, const cplx* w2h) {
        if (h < 2) return double_pass<Inverse>(x, h, wh, w2h);
        cplx* x1 = x + h;
        cplx* x2 = x + 2 * h;
        cplx* x3 = x + 3 * h;
        for (std::size_t k = 0; k < h; k += 2) {
            __m256d a0 = load2(x + k), a1 = load2(x1 + k), a2 = load2(x2 + k), a3 = load2(x3 + k);
            radix4_group<Inverse>(a0, a1, a2, a3, load2(wh + k), load2(w2h + k), load2(w2h + k + h));
            store2(x + k, a0);
            store2(x1 + k, a1);
            store2(x2 + k, a2);
            store2(x3 + k, a3);
        }
    }

    // Levels 1 and 2 on every block of four in x[0, m): the lanes are regrouped
    // so that each register holds the two butterflies of one level.
    template <bool Inverse>
    PLASMETRA_AVX2 static void first_levels(cplx* x, std::size_t m, const cplx* w1, const cplx* w2) {
        const __m256d v1 = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(w1));
        const __m256d v2 = load2(w2);
        for (std::size_t b = 0; b < m; b += 4) {
            const __m256d x01 = load2(x + b), x23 = load2(x + b + 2);
            __m256d even = _mm256_permute2f128_pd(x01, x23, 0x20);  // x0 x2
            __m256d odd = _mm256_permute2f128_pd(x01, x23, 0x31);   // x1 x3
            butterfly2<Inverse>(even, odd, v1);
            __m256d low = _mm256_permute2f128_pd(even, odd, 0x20);   // x0 x1
            __m256d high = _mm256_permute2f128_pd(even, odd, 0x31);  // x2 x3
            butterfly2<Inverse>(low, high, v2);
            store2(x + b, low);
            store2(x + b + 2, high);
        }
    }
};
#endif

}  // namespace plasmetra::fft_detail
