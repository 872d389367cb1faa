#pragma once
/// The transform pair of the flat pipeline and the transformed Voigt kernels it
/// convolves with.
///
/// The forward transform uses the positive exponent exp(+2πi·jk/n), the inverse
/// the negative one with a single factor 1/n at the end. Both are iterative
/// radix-2 transforms in place: bit-reversal permutation, then levels of
/// butterflies whose twiddles restart at 1 in every block and advance by one
/// complex multiplication by (cos θ, sin θ) per butterfly. Lengths are powers of
/// two (not checked).
///
/// The templates are the definition, for any scalar type; the double instances
/// take the project's fast transform, which performs the same operations on the
/// same values (the twiddles of a level are the same in every block, so it
/// computes them once), and so gives the same bits.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "fitting/flat_complex.hpp"

namespace plasmetra {

namespace flat_detail {

template <class T>
void bit_reverse(Complex<T>* values, std::int64_t n) {
    std::int64_t j = 0;
    for (std::int64_t i = 1; i < n; ++i) {
        std::int64_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(values[i], values[j]);
    }
}

template <class T>
void butterflies(Complex<T>* values, std::int64_t n, bool inverse) {
    for (std::int64_t len = 2; len <= n; len <<= 1) {
        const double m = static_cast<double>(len);
        const double theta = inverse ? -2.0 * std::numbers::pi / m : 2.0 * std::numbers::pi / m;
        const Complex<double> step{std::cos(theta), std::sin(theta)};
        const std::int64_t half = len / 2;
        for (std::int64_t b = 0; b < n; b += len) {
            Complex<double> w{1.0, 0.0};
            for (std::int64_t k = 0; k < half; ++k) {
                const Complex<T> u = values[b + k];
                const Complex<T> t = multiply(values[b + k + half], w);
                values[b + k] = Complex<T>{u.re + t.re, u.im + t.im};
                values[b + k + half] = Complex<T>{u.re - t.re, u.im - t.im};
                w = multiply(w, step);
            }
        }
    }
}

}  // namespace flat_detail

/// Forward transform of values[0 .. n − 1] in place.
template <class T>
void fft_inplace(Complex<T>* values, std::int64_t n) {
    if (n < 2) return;
    flat_detail::bit_reverse(values, n);
    flat_detail::butterflies(values, n, false);
}

/// Inverse transform of values[0 .. n − 1] in place, divided by n.
template <class T>
void ifft_inplace(Complex<T>* values, std::int64_t n) {
    if (n >= 2) {
        flat_detail::bit_reverse(values, n);
        flat_detail::butterflies(values, n, true);
    }
    if (n < 1) return;
    const double scale = 1.0 / static_cast<double>(n);
    for (std::int64_t i = 0; i < n; ++i) {
        values[i].re = values[i].re * scale;
        values[i].im = values[i].im * scale;
    }
}

template <>
void fft_inplace<double>(Complex<double>* values, std::int64_t n);
template <>
void ifft_inplace<double>(Complex<double>* values, std::int64_t n);

/// The real parts of ifft_inplace(fft_inplace(x) × kernel_fft) for the real
/// x = signal[0 .. m − 1] padded with zeros to fft_size (m ≤ fft_size): the
/// circular convolution with the kernel whose transform is kernel_fft. `result`
/// gets fft_size values. The double instance transforms the real input at half
/// length (same values up to rounding).
template <class T>
void convolve_with_spectrum(const T* signal, std::int64_t m,
                            const std::vector<Complex<double>>& kernel_fft, std::int64_t fft_size,
                            std::vector<T>& result) {
    const auto L = static_cast<std::size_t>(fft_size);
    std::vector<Complex<T>> buffer(L, Complex<T>{T(0.0), T(0.0)});
    for (std::int64_t i = 0; i < m; ++i) buffer[static_cast<std::size_t>(i)].re = signal[i];
    fft_inplace(buffer.data(), fft_size);
    for (std::size_t i = 0; i < L; ++i) buffer[i] = multiply(buffer[i], kernel_fft[i]);
    ifft_inplace(buffer.data(), fft_size);
    result.resize(L);
    for (std::size_t i = 0; i < L; ++i) result[i] = buffer[i].re;
}

template <>
void convolve_with_spectrum<double>(const double* signal, std::int64_t m,
                                    const std::vector<Complex<double>>& kernel_fft,
                                    std::int64_t fft_size, std::vector<double>& result);

/// fft_inplace of the real sequence x (a power-of-two length), by a transform of
/// half the length.
std::vector<Complex<double>> real_fft(const std::vector<double>& x);

/// The unit-sum Voigt kernel of (sigma, gamma) sampled at `step` nm out to
/// ceil(compute_kernel_extent(sigma, gamma, accuracy) / step) samples on either
/// side, centred at index 0 (its left half wrapped to the end) in a buffer of
/// fft_size, the smallest power of two not below n_fine plus the kernel length
/// minus one, and transformed by fft_inplace into kernel_fft. A kernel longer
/// than a vector can hold is std::length_error.
void build_voigt_kernel_fft(std::int64_t n_fine, std::vector<Complex<double>>& kernel_fft,
                            std::int64_t& fft_size, double sigma, double gamma, double accuracy,
                            double step);

}  // namespace plasmetra
