#pragma once
/// Radix-2 discrete Fourier transforms, and the clamped real-part extraction of a
/// complex buffer.
///
/// Convention: the forward transform uses the positive exponent,
///     X[k] = sum_j x[j] exp(+2πi jk/n),
/// the inverse the negative exponent with the factor 1/n, so ifft(fft(x)) = x.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

/// In-place forward transform; the length must be a power of two (0 and 1 leave
/// x unchanged). On allocation failure x is left unchanged; an interruption
/// (poll_interrupt, between blocks of the transform) leaves it partly transformed.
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

}  // namespace plasmetra
