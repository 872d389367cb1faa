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
/// The forward twiddles turned into the inverse ones by conjugation, as the
/// convolution does where the math library allows it.
std::vector<std::complex<double>> conjugated_forward_twiddles(std::size_t n);

}  // namespace plasmetra::fft_detail
