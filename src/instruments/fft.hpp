#pragma once
/// Radix-2 discrete Fourier transforms shared by the FFT spectrometers, and the
/// clamped real-part extraction that follows their convolutions.
///
/// Convention: the forward transform uses the positive exponent,
///     X[k] = sum_j x[j] exp(+2πi jk/n),
/// the inverse the negative exponent with the factor 1/n, so ifft(fft(x)) = x.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "instruments/bit_reversal.hpp"

/// In-place forward transform; the length must be a power of two (0 and 1 leave
/// x unchanged). On allocation failure x is left unchanged.
void fft(std::vector<std::complex<double>>& x);
/// In-place inverse transform (scaled by 1/n); same requirements as fft.
void ifft(std::vector<std::complex<double>>& x);

namespace plasmetra {

/// out[i] = Re(in[i]) where that is greater than zero, +0.0 otherwise (negative
/// values, zeros of either sign and NaN), for i < n; out is resized to n.
template <class T>
void extract_real_clamp(const std::vector<std::complex<T>>& in, std::int64_t n,
                        std::vector<T>& out) {
    if (n < 0 || static_cast<std::uint64_t>(n) > in.size())
        throw std::length_error("extract_real_clamp: count exceeds the input length");
    out.resize(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const T re = in[i].real();
        out[i] = re > T(0) ? re : T(0);
    }
}

/// Fills x (length a power of two) in bit-reversed order: x[r] = value(j) where
/// j is r with its bits reversed, so that x is ready for convolve_bit_reversed.
/// Writes x in order (the reads of value jump instead).
template <class Value>
void fill_bit_reversed(std::vector<std::complex<double>>& x, Value&& value) {
    BitReversal(x.size()).for_each([&](std::size_t r, std::size_t j) { x[r] = value(j); });
}

/// Circular convolution of a and b (equal lengths, a power of two) given in
/// bit-reversed order: a becomes ifft(fft(a)·fft(b)) in natural order, the same
/// values as those transforms with the plain element-wise product; b is
/// overwritten. Saves the reordering passes, and all three transforms share one
/// twiddle table.
void convolve_bit_reversed(std::vector<std::complex<double>>& a, std::vector<std::complex<double>>& b);

}  // namespace plasmetra
