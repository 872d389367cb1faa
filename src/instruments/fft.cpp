#include "instruments/fft.hpp"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

// The transform is the classic recursive decimation in time: split x into its even
// and odd samples, transform both halves, then combine them with the twiddles
// w_k = (c + i s)^k of the level, advanced by repeated multiplication. Every level
// of the same length uses the same twiddles, and the halves of a level are the
// contiguous halves of a block once the input is in bit-reversed order. So the
// arithmetic below is the recursion's, operation for operation (same twiddles,
// same butterflies, same order of operations in each), but done in place: one
// bit-reversal, one twiddle table per call, no allocation per level. Blocks are
// combined depth first, so a block that fits in cache is finished before the next.

namespace {

using cplx = std::complex<double>;

// Blocks of at most this many values are combined level by level (16 KiB).
constexpr std::size_t cache_block = 1024;

// Twiddles of every level: the level of half length h (h = 1, 2, 4, ..., n/2)
// starts at index h - 1 and holds w_0 .. w_{h-1} of the length-2h transform.
std::vector<cplx> twiddle_table(std::size_t n, bool inverse) {
    std::vector<cplx> table(n - 1);
    for (std::size_t h = 1; h < n; h *= 2) {
        const double m = static_cast<double>(2 * h);
        const double theta = inverse ? -2.0 * std::numbers::pi / m : 2.0 * std::numbers::pi / m;
        const cplx step(std::cos(theta), std::sin(theta));
        cplx w(1.0, 0.0);
        cplx* level = table.data() + (h - 1);
        for (std::size_t k = 0; k < h; ++k) {
            level[k] = w;
            w = w * step;  // full complex product, as in the butterflies
        }
    }
    return table;
}

void bit_reverse(std::vector<cplx>& x) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
}

// Combines the two transformed halves x[0, h) and x[h, 2h) of one block.
template <bool Inverse>
inline void butterflies(cplx* x, std::size_t h, const cplx* w) {
    cplx* odd = x + h;
    for (std::size_t k = 0; k < h; ++k) {
        const cplx t = w[k] * odd[k];  // full complex product (NaN recovery)
        const cplx e = x[k];
        if constexpr (Inverse) {
            x[k] = (e + t) * 0.5;
            odd[k] = (e - t) * 0.5;
        } else {
            x[k] = e + t;
            odd[k] = e - t;
        }
    }
}

template <bool Inverse>
void combine_block(cplx* x, std::size_t m, const cplx* table) {
    if (m <= cache_block) {
        for (std::size_t h = 1; h < m; h *= 2)
            for (std::size_t b = 0; b < m; b += 2 * h) butterflies<Inverse>(x + b, h, table + (h - 1));
        return;
    }
    const std::size_t h = m / 2;
    combine_block<Inverse>(x, h, table);
    combine_block<Inverse>(x + h, h, table);
    butterflies<Inverse>(x, h, table + (h - 1));
}

template <bool Inverse>
void transform(std::vector<cplx>& x) {
    const std::size_t n = x.size();
    if (n <= 1) return;
    std::vector<cplx> table = twiddle_table(n, Inverse);  // may throw: x still untouched
    bit_reverse(x);
    combine_block<Inverse>(x.data(), n, table.data());
}

}  // namespace

void fft(std::vector<std::complex<double>>& x) { transform<false>(x); }

void ifft(std::vector<std::complex<double>>& x) { transform<true>(x); }

namespace plasmetra {

void multiply_spectra(std::vector<std::complex<double>>& a,
                      const std::vector<std::complex<double>>& b) {
    if (b.size() < a.size()) throw std::length_error("multiply_spectra: second operand too short");
    for (std::size_t j = 0; j < a.size(); ++j) {
        const double ar = a[j].real(), ai = a[j].imag();
        const double br = b[j].real(), bi = b[j].imag();
        a[j] = cplx(ar * br - ai * bi, ar * bi + ai * br);
    }
}

}  // namespace plasmetra
