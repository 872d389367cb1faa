#pragma once
/// The machine-specific variants behind fft and ifft. All of them compute the
/// same values bit for bit; they differ only in speed. Exposed for tests and
/// benchmarks, which compare each variant with the others.

#include <complex>
#include <cstddef>
#include <vector>

namespace plasmetra::fft_detail {

enum class Kernels {
    portable,  ///< one butterfly at a time (SSE2 on x86-64, plain C++ elsewhere)
    avx2,      ///< two butterflies per instruction; only where the processor has AVX2
};

bool avx2_available();
/// The fastest variant this processor runs; what fft and ifft use.
Kernels best_kernels();
/// fft (inverse = false) or ifft with the given variant (avx2 falls back to
/// portable where the processor lacks it).
void transform(std::vector<std::complex<double>>& x, bool inverse, Kernels kernels);
/// The twiddles of every level (level of half length h from index h - 1).
std::vector<std::complex<double>> twiddles(std::size_t n, bool inverse);
/// Every level of a transform of n values (a power of two) whose input is already
/// in bit-reversed order, with the given twiddles (laid out as by `twiddles`): the
/// butterflies of fft (inverse = false) or ifft, halving included, on any table.
void combine_levels(std::complex<double>* x, std::size_t n, const std::complex<double>* table, bool inverse,
                    Kernels kernels);

}  // namespace plasmetra::fft_detail
