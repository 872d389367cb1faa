#include "instruments/circular_convolution.hpp"

#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "physics/allocation_error.hpp"
#include "physics/interrupt.hpp"

// Notation: n the convolution length, h = n/2, W = exp(+2πi/n). For a real x of
// length n let z[m] = x[2m] + i·x[2m + 1] (m < h) and Z its transform of length h.
// With E and O the transforms of the even and odd samples (both conjugate-
// symmetric, being transforms of real sequences), Z = E + i·O, so
//     E[k] = (Z[k] + conj Z[h - k]) / 2,   O[k] = (Z[k] - conj Z[h - k]) / 2i,
// and the transform of x is X[k] = E[k] + W^k·O[k]; since W^(h - k) = -conj W^k,
//     X[h - k] = conj(E[k] - W^k·O[k]).
// Backwards, a conjugate-symmetric spectrum P (P[n - k] = conj P[k]) has the real
// inverse transform p with p[2m] + i·p[2m + 1] = y[m], y the inverse transform of
// length h (factor 1/h) of
//     Y[k] = A + i·B,  A = (P[k] + conj P[h - k]) / 2,  B = (P[k] - conj P[h - k]) / 2 · conj W^k,
// and Y[h - k] = conj A + i·conj B. X[0] and X[h] are real and travel together as
// one complex value (X[0], X[h]) until the merge.

namespace plasmetra {

namespace {

using cplx = std::complex<double>;

// The plain complex product. No value here can need the recovery rules of
// std::complex: infinite or NaN operands give NaN, which the callers' results
// carry as they would from the full transforms.
inline cplx mul(cplx a, cplx b) {
    return cplx(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
}

// q[j] = W^j for j = 0 .. n/4 (n >= 2). Up to n/8 as coarse·fine with both factors
// from cos and sin (the fine ones are q[0 .. block)), beyond by the mirror
// W^(n/4 - j) = i·conj W^j, which makes q[n/4] = i exactly.
void fill_quarter_wave(cplx* q, std::size_t n) {
    const std::size_t quarter = n / 4;
    const std::size_t eighth = n / 8;
    std::size_t block = 1;
    while (block * block <= eighth) block *= 2;
    const double unit = 2.0 * std::numbers::pi / static_cast<double>(n);
    const auto root = [unit](std::size_t j) {
        const double angle = unit * static_cast<double>(j);
        return cplx(std::cos(angle), std::sin(angle));
    };
    for (std::size_t j = 0; j < block && j <= eighth; ++j) q[j] = root(j);
    for (std::size_t start = block; start <= eighth; start += block) {
        const cplx coarse = root(start);
        q[start] = coarse;
        for (std::size_t j = 1; j < block && start + j <= eighth; ++j) q[start + j] = mul(coarse, q[j]);
    }
    for (std::size_t j = eighth + 1; j <= quarter; ++j)
        q[j] = cplx(q[quarter - j].imag(), q[quarter - j].real());
}

// Twiddles of the half-length transform, laid out as its levels read them (level
// of half length s from index s - 1): exp(+iπk/s) = W^(k·n/2s), read off q with
// W^(n/4 + j) = i·W^j.
void fill_levels(cplx* levels, const cplx* q, std::size_t n) {
    const std::size_t quarter = n / 4;
    for (std::size_t s = 1; s < n / 2; s *= 2) {
        const std::size_t stride = n / (2 * s);  // k·stride <= n/4 exactly for k <= s/2
        cplx* level = levels + (s - 1);
        std::size_t k = 0;
        for (; k <= s / 2; ++k) level[k] = q[k * stride];
        for (; k < s; ++k) {
            const cplx w = q[k * stride - quarter];
            level[k] = cplx(-w.imag(), w.real());
        }
    }
}

// X[k] and X[h - k] of a real sequence from Z[k] and Z[h - k], w = W^k.
inline void split(cplx zk, cplx zm, cplx w, cplx& xk, cplx& xm) {
    const double er = (zk.real() + zm.real()) * 0.5;
    const double ei = (zk.imag() - zm.imag()) * 0.5;
    const double o = (zk.imag() + zm.imag()) * 0.5;
    const double oi = (zm.real() - zk.real()) * 0.5;
    const cplx b = mul(w, cplx(o, oi));
    xk = cplx(er + b.real(), ei + b.imag());
    xm = cplx(er - b.real(), b.imag() - ei);
}

// Y[k] and Y[h - k] from P[k] and P[h - k], w = W^k.
inline void merge(cplx pk, cplx pm, cplx w, cplx& yk, cplx& ym) {
    const double ar = (pk.real() + pm.real()) * 0.5;
    const double ai = (pk.imag() - pm.imag()) * 0.5;
    const cplx d((pk.real() - pm.real()) * 0.5, (pk.imag() + pm.imag()) * 0.5);
    const cplx b = mul(d, cplx(w.real(), -w.imag()));
    yk = cplx(ar - b.imag(), ai + b.real());
    ym = cplx(ar + b.imag(), b.real() - ai);
}

// From the half-length transforms of signal and kernel to the half-length input
// of the inverse, in place of the signal's.
void multiply_spectra(cplx* s, const cplx* k, const cplx* q, std::size_t h) {
    // (X[0], X[h]) = (Z[0].re + Z[0].im, Z[0].re - Z[0].im), multiplied pairwise.
    const double p0 = (s[0].real() + s[0].imag()) * (k[0].real() + k[0].imag());
    const double ph = (s[0].real() - s[0].imag()) * (k[0].real() - k[0].imag());
    s[0] = cplx((p0 + ph) * 0.5, (p0 - ph) * 0.5);
    for (std::size_t j = 1; j <= h / 2; ++j) {
        const cplx w = q[j];
        cplx sj, sm, kj, km;
        split(s[j], s[h - j], w, sj, sm);
        split(k[j], k[h - j], w, kj, km);
        cplx yj, ym;
        merge(mul(sj, kj), mul(sm, km), w, yj, ym);
        s[j] = yj;
        s[h - j] = ym;  // the same value as yj when j = h/2
    }
}

// The same, with the kernel given by its transform of length n: K[0 .. h].
void multiply_by_spectrum(cplx* s, const cplx* K, const cplx* q, std::size_t h) {
    const double p0 = (s[0].real() + s[0].imag()) * K[0].real();
    const double ph = (s[0].real() - s[0].imag()) * K[h].real();
    s[0] = cplx((p0 + ph) * 0.5, (p0 - ph) * 0.5);
    for (std::size_t j = 1; j <= h / 2; ++j) {
        const cplx w = q[j];
        cplx sj, sm;
        split(s[j], s[h - j], w, sj, sm);
        cplx yj, ym;
        merge(mul(sj, K[j]), mul(sm, K[h - j]), w, yj, ym);
        s[j] = yj;
        s[h - j] = ym;
    }
}

}  // namespace

void real_spectrum(const double* x, std::size_t n, std::complex<double>* X) {
    if (n == 0) return;
    if (n == 1) {
        X[0] = cplx(x[0], 0.0);
        return;
    }
    const std::size_t h = n / 2;
    // X holds the half-length input in its first half and the twiddles in its
    // second until the split writes the spectrum.
    std::vector<cplx> work(h + h + n / 4 + 1);
    cplx* z = work.data();
    cplx* levels = z + h;
    cplx* q = levels + h;
    BitReversal(h).for_each([&](std::size_t i, std::size_t m) { z[i] = cplx(x[2 * m], x[2 * m + 1]); });
    fill_quarter_wave(q, n);
    fill_levels(levels, q, n);
    fft_detail::combine_levels(z, h, levels, false, fft_detail::best_kernels());
    X[0] = cplx(z[0].real() + z[0].imag(), 0.0);
    X[h] = cplx(z[0].real() - z[0].imag(), 0.0);
    for (std::size_t j = 1; j <= h / 2; ++j) {
        cplx xj, xm;
        split(z[j], z[h - j], q[j], xj, xm);
        X[j] = xj;
        X[h - j] = xm;
    }
    for (std::size_t j = 1; j < h; ++j) X[n - j] = std::conj(X[j]);
}

CircularConvolution::CircularConvolution(std::size_t n, fft_detail::Kernels kernels)
    : n_(n),
      half_(n < 2 ? n : n / 2),
      kernels_(kernels == fft_detail::Kernels::avx2 && !fft_detail::avx2_available()
                   ? fft_detail::Kernels::portable
                   : kernels),
      // n/2 twiddles for the levels (one unused) and n/4 + 1 for the quarter wave.
      data_(allocate(n < 2 ? 2 * n : 2 * half_ + half_ + n / 4 + 1)) {}

// Raw storage: every value is written before it is read (signal and kernel by
// their setters, twiddles by run), so zeroing it first would be wasted work.
CircularConvolution::Storage CircularConvolution::allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(cplx))
        throw AllocationError("CircularConvolution: " + std::to_string(count) +
                              " complex values, more bytes than 64-bit addresses reach");
    return Storage(static_cast<cplx*>(::operator new(count * sizeof(cplx))));
}

void CircularConvolution::run_with_spectrum(const std::complex<double>* kernel_spectrum) {
    const std::size_t n = n_;
    if (n == 0) return;
    cplx* s = data_.get();
    if (n == 1) {
        s[0] = cplx(s[0].real() * kernel_spectrum[0].real(), 0.0);
        return;
    }
    const std::size_t h = half_;
    cplx* levels = s + 2 * h;
    cplx* q = levels + h;
    fill_quarter_wave(q, n);
    fill_levels(levels, q, n);
    fft_detail::combine_levels(s, h, levels, false, kernels_);
    poll_interrupt();
    multiply_by_spectrum(s, kernel_spectrum, q, h);
    poll_interrupt();
    inverse(s, levels, h);
}

void CircularConvolution::inverse(std::complex<double>* s, std::complex<double>* levels,
                                  std::size_t h) const {
    BitReversal(h).for_each([&](std::size_t i, std::size_t j) {
        if (i < j) std::swap(s[i], s[j]);
    });
    for (std::size_t i = 0; i + 1 < h; ++i) levels[i] = cplx(levels[i].real(), -levels[i].imag());
    poll_interrupt();
    fft_detail::combine_levels(s, h, levels, true, kernels_);
}

void CircularConvolution::run() {
    const std::size_t n = n_;
    if (n == 0) return;
    cplx* s = data_.get();
    cplx* k = s + half_;
    if (n == 1) {
        s[0] = cplx(s[0].real() * k[0].real(), 0.0);
        return;
    }
    const std::size_t h = half_;
    cplx* levels = k + h;
    cplx* q = levels + h;
    // Between the passes over the buffers, and within the transforms (which poll
    // by blocks), a pending interruption abandons the convolution.
    poll_interrupt();
    fill_quarter_wave(q, n);
    fill_levels(levels, q, n);

    fft_detail::combine_levels(s, h, levels, false, kernels_);
    fft_detail::combine_levels(k, h, levels, false, kernels_);
    poll_interrupt();
    multiply_spectra(s, k, q, h);
    poll_interrupt();
    inverse(s, levels, h);
}

}  // namespace plasmetra
