#pragma once
/// Circular convolution of two real sequences by radix-2 transforms of half length.

#include <complex>
#include <cstddef>
#include <memory>
#include <new>

#include "instruments/bit_reversal.hpp"
#include "instruments/fft_variants.hpp"

namespace plasmetra {

/// The circular convolution of length n (a power of two) of two real sequences,
/// r[j] = sum over m of signal[m]·kernel[(j - m) mod n]: what the real part of
/// ifft(fft(signal)·fft(kernel)) gives, up to rounding.
///
/// The transform of a real sequence is conjugate-symmetric, so each of the three
/// transforms is one complex transform of length n/2 (even samples as real parts,
/// odd samples as imaginary parts) and one O(n) pass that splits its result into
/// the spectrum of the real sequence, or merges a conjugate-symmetric spectrum
/// back into such a half-length input. The two splits, the product and the merge
/// are a single pass. That is half the butterflies of three complex transforms of
/// length n, on half the memory.
///
/// The twiddles are cosines and sines from the math library, combined at most
/// once, not powers of one root advanced by repeated multiplication, whose drift
/// grows with the length (about 1e-12 relative at n = 65536). The result is within
/// a few ulp of the exact convolution, relative to its largest value.
class CircularConvolution {
public:
    /// std::bad_alloc when the buffers cannot be allocated.
    explicit CircularConvolution(std::size_t n,
                                 fft_detail::Kernels kernels = fft_detail::best_kernels());

    std::size_t size() const { return n_; }
    /// Signal sample j = value(j), a double, for every j in [0, n).
    template <class Value>
    void set_signal(Value&& value) {
        set(data_.get(), value);
    }
    /// Kernel sample j = value(j), a double, for every j in [0, n).
    template <class Value>
    void set_kernel(Value&& value) {
        set(data_.get() + half_, value);
    }
    /// Convolves, once both signal and kernel are set. Afterwards result()[j] is
    /// r[j] for every j in [0, n).
    void run();
    /// Convolves the signal with the kernel whose transform of length n (positive
    /// exponent) is kernel_spectrum[0 .. n − 1]; only its first n/2 + 1 values
    /// are read (the transform of a real kernel is conjugate-symmetric). The
    /// kernel need not be set.
    void run_with_spectrum(const std::complex<double>* kernel_spectrum);
    const double* result() const { return reinterpret_cast<const double*>(data_.get()); }

private:
    // The half-length input: sample pairs (2m, 2m + 1) as one complex value, stored
    // in bit-reversed order as the transform's first level reads them.
    template <class Value>
    void set(std::complex<double>* z, Value& value) {
        if (n_ == 1) *z = std::complex<double>(value(std::size_t{0}), 0.0);
        if (n_ < 2) return;
        BitReversal(half_).for_each([&](std::size_t i, std::size_t m) {
            z[i] = std::complex<double>(value(2 * m), value(2 * m + 1));
        });
    }

    // The inverse half-length transform of the merged spectrum in s, in place.
    void inverse(std::complex<double>* s, std::complex<double>* levels, std::size_t h) const;

    struct Release {
        void operator()(std::complex<double>* p) const { ::operator delete(p); }
    };
    using Storage = std::unique_ptr<std::complex<double>[], Release>;
    static Storage allocate(std::size_t count);

    std::size_t n_;
    std::size_t half_;  // values per half-length buffer: n/2 (1 for n = 1)
    fft_detail::Kernels kernels_;
    // signal | kernel (half_ each) | twiddles of every level | quarter wave
    Storage data_;
};

/// The transform X[0 .. n − 1] (positive exponent, n a power of two) of the real
/// sequence x[0 .. n − 1], by one complex transform of length n/2 and a split.
void real_spectrum(const double* x, std::size_t n, std::complex<double>* X);

}  // namespace plasmetra
