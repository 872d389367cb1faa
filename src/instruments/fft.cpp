#include "instruments/fft.hpp"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

#include "instruments/bit_reversal.hpp"
#include "instruments/fft_butterflies.hpp"
#include "instruments/fft_variants.hpp"
#include "physics/interrupt.hpp"

// The transform is the classic recursive decimation in time: split x into its even
// and odd samples, transform both halves, then combine them with the twiddles
// w_k = (c + i s)^k of the level, advanced by repeated multiplication. Every level
// of the same length uses the same twiddles, and the halves of a level are the
// contiguous halves of a block once the input is in bit-reversed order. So the
// arithmetic below is the recursion's, operation for operation (same twiddles,
// same butterflies, the same IEEE operations in each), but done in place: one
// bit-reversal and one twiddle table per call, no allocation per level.
//
// Only the schedule differs, which leaves every value unchanged: blocks are
// combined depth first, so a block that fits in cache is finished before the
// next; two levels are done per pass over memory (each butterfly of the upper
// level right after the two of the lower level that feed it); and on processors
// with AVX2 two butterflies run side by side in one register. No fused
// multiply-add is used anywhere.

namespace {

using plasmetra::fft_detail::cplx;
using plasmetra::fft_detail::Portable;
#if defined(PLASMETRA_FFT_X86)
using plasmetra::fft_detail::Avx2;
#endif

// Blocks of at most this many values are combined level by level (16 KiB).
constexpr std::size_t cache_block = 1024;

// Each block of at least this many values (about a millisecond of butterflies)
// polls for an interruption before it is combined.
constexpr std::size_t poll_block = std::size_t{1} << 16;

// Twiddles of every level: the level of half length h (h = 1, 2, 4, ..., n/2)
// starts at index h - 1 and holds w_0 .. w_{h-1} of the length-2h transform.
void fill_twiddles(cplx* table, std::size_t n, bool inverse) {
    for (std::size_t h = 1; h < n; h *= 2) {
        const double m = static_cast<double>(2 * h);
        const double theta = inverse ? -2.0 * std::numbers::pi / m : 2.0 * std::numbers::pi / m;
        const cplx step(std::cos(theta), std::sin(theta));
        cplx w(1.0, 0.0);
        cplx* level = table + (h - 1);
        for (std::size_t k = 0; k < h; ++k) {
            level[k] = w;
            w = w * step;  // full complex product, as in the butterflies
        }
    }
}

std::vector<cplx> twiddle_table(std::size_t n, bool inverse) {
    std::vector<cplx> table(n - 1);
    fill_twiddles(table.data(), n, inverse);
    return table;
}

void bit_reverse(std::vector<cplx>& x) {
    plasmetra::BitReversal(x.size()).for_each([&](std::size_t i, std::size_t j) {
        if (i < j) std::swap(x[i], x[j]);
    });
}

// ---- schedule --------------------------------------------------------------------

// Every level of a block that fits in cache, two levels per pass.
template <class Kernels, bool Inverse>
void combine_small(cplx* x, std::size_t m, const cplx* table) {
    std::size_t h = 1;
    if (m >= 4) {
        Kernels::template first_levels<Inverse>(x, m, table, table + 1);
        h = 4;
    }
    for (; 4 * h <= m; h *= 4)
        for (std::size_t b = 0; b < m; b += 4 * h)
            Kernels::template levels2<Inverse>(x + b, h, table + (h - 1), table + (2 * h - 1));
    if (h < m)
        for (std::size_t b = 0; b < m; b += 2 * h) Kernels::template level<Inverse>(x + b, h, table + (h - 1));
}

// All levels of a block of m values, depth first.
template <class Kernels, bool Inverse>
void combine(cplx* x, std::size_t m, const cplx* table) {
    if (m <= cache_block) return combine_small<Kernels, Inverse>(x, m, table);
    if (m >= poll_block) plasmetra::poll_interrupt();
    if (m / 2 <= cache_block) {
        const std::size_t h = m / 2;
        combine<Kernels, Inverse>(x, h, table);
        combine<Kernels, Inverse>(x + h, h, table);
        Kernels::template level<Inverse>(x, h, table + (h - 1));
        return;
    }
    const std::size_t q = m / 4;
    for (std::size_t b = 0; b < m; b += q) combine<Kernels, Inverse>(x + b, q, table);
    Kernels::template levels2<Inverse>(x, q, table + (q - 1), table + (2 * q - 1));
}

// All levels of a transform of n values whose input is in bit-reversed order.
template <bool Inverse>
void combine_all(cplx* x, std::size_t n, const cplx* table, plasmetra::fft_detail::Kernels kernels) {
    if (n <= 1) return;
#if defined(PLASMETRA_FFT_X86)
    if (kernels == plasmetra::fft_detail::Kernels::avx2) return combine<Avx2, Inverse>(x, n, table);
#endif
    (void)kernels;
    combine<Portable, Inverse>(x, n, table);
}

template <bool Inverse>
void transform(std::vector<cplx>& x, plasmetra::fft_detail::Kernels kernels) {
    const std::size_t n = x.size();
    if (n <= 1) return;
    const std::vector<cplx> table = twiddle_table(n, Inverse);  // may throw: x still untouched
    bit_reverse(x);
    combine_all<Inverse>(x.data(), n, table.data(), kernels);
}

}  // namespace

namespace plasmetra::fft_detail {

bool avx2_available() {
#if defined(PLASMETRA_FFT_X86)
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

void transform(std::vector<std::complex<double>>& x, bool inverse, Kernels kernels) {
    if (kernels == Kernels::avx2 && !avx2_available()) kernels = Kernels::portable;
    inverse ? ::transform<true>(x, kernels) : ::transform<false>(x, kernels);
}

Kernels best_kernels() { return avx2_available() ? Kernels::avx2 : Kernels::portable; }

std::vector<std::complex<double>> twiddles(std::size_t n, bool inverse) {
    return n <= 1 ? std::vector<cplx>{} : twiddle_table(n, inverse);
}

void combine_levels(std::complex<double>* x, std::size_t n, const std::complex<double>* table, bool inverse,
                    Kernels kernels) {
    if (kernels == Kernels::avx2 && !avx2_available()) kernels = Kernels::portable;
    inverse ? combine_all<true>(x, n, table, kernels) : combine_all<false>(x, n, table, kernels);
}

}  // namespace plasmetra::fft_detail

void fft(std::vector<std::complex<double>>& x) {
    plasmetra::fft_detail::transform(x, false, plasmetra::fft_detail::best_kernels());
}

void ifft(std::vector<std::complex<double>>& x) {
    plasmetra::fft_detail::transform(x, true, plasmetra::fft_detail::best_kernels());
}
