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
#include "instruments/fft_variants.hpp"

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

/// One circular convolution of length n (a power of two) by the transforms above:
/// ifft(fft(signal)·fft(kernel)) with the plain element-wise product (no NaN
/// recovery), the very values those three calls give. The inputs are stored in
/// bit-reversed order as they are set, which spares the reordering passes; all
/// three transforms share one twiddle table; signal, kernel and twiddles live in
/// one allocation.
class CircularConvolution {
public:
    /// std::bad_alloc when the buffers cannot be allocated.
    explicit CircularConvolution(std::size_t n,
                                 fft_detail::Kernels kernels = fft_detail::best_kernels());

    std::size_t size() const { return n_; }
    /// Signal sample j = value(j) for every j in [0, n).
    template <class Value>
    void set_signal(Value&& value) {
        set(data_.data(), value);
    }
    /// Kernel sample j = value(j) for every j in [0, n).
    template <class Value>
    void set_kernel(Value&& value) {
        set(data_.data() + n_, value);
    }
    /// Convolves. Afterwards the first n values of buffer() are the result, in
    /// natural order; the rest of the buffer is scratch.
    void run();
    const std::vector<std::complex<double>>& buffer() const { return data_; }

private:
    template <class Value>
    void set(std::complex<double>* x, Value& value) {
        BitReversal(n_).for_each([&](std::size_t i, std::size_t j) { x[i] = value(j); });
    }

    std::size_t n_;
    fft_detail::Kernels kernels_;
    std::vector<std::complex<double>> data_;  // signal | kernel | twiddles
};

}  // namespace plasmetra
