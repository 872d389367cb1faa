#include "fitting/flat_fft.hpp"

#include <cmath>
#include <complex>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "instruments/buffer_length.hpp"
#include "instruments/circular_convolution.hpp"
#include "instruments/fft_variants.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "instruments/output_grid.hpp"

namespace plasmetra {

namespace {

static_assert(sizeof(Complex<double>) == sizeof(std::complex<double>) &&
                  alignof(Complex<double>) == alignof(std::complex<double>),
              "the flat complex pair must be laid out as std::complex<double>");

// The forward transform by the fast butterflies: the twiddles of each level are
// the repeated products of the definition, computed once per level instead of in
// every block.
void forward(Complex<double>* values, std::int64_t n) {
    auto* x = reinterpret_cast<std::complex<double>*>(values);
    const auto length = static_cast<std::size_t>(n);
    const std::vector<std::complex<double>> table = fft_detail::twiddles(length, false);
    flat_detail::bit_reverse(values, n);
    fft_detail::combine_levels(x, length, table.data(), false, fft_detail::best_kernels());
}

}  // namespace

template <>
void fft_inplace<double>(Complex<double>* values, std::int64_t n) {
    if (n < 2) return;
    forward(values, n);
}

// The inverse transform's twiddles are the conjugates of the forward ones, bit
// for bit (every product of conjugates is the conjugate of the product), so the
// unscaled inverse of x is the conjugate of the forward transform of conj(x).
template <>
void ifft_inplace<double>(Complex<double>* values, std::int64_t n) {
    if (n < 1) return;
    if (n >= 2) {
        for (std::int64_t i = 0; i < n; ++i) values[i].im = -values[i].im;
        forward(values, n);
    }
    const double scale = 1.0 / static_cast<double>(n);
    for (std::int64_t i = 0; i < n; ++i) {
        values[i].re = values[i].re * scale;
        values[i].im = (n >= 2 ? -values[i].im : values[i].im) * scale;
    }
}

template <>
void convolve_with_spectrum<double>(const double* signal, std::int64_t m,
                                    const std::vector<Complex<double>>& kernel_fft,
                                    std::int64_t fft_size, std::vector<double>& result) {
    const auto L = static_cast<std::size_t>(fft_size);
    CircularConvolution convolution(L);
    convolution.set_signal([&](std::size_t j) {
        return j < static_cast<std::size_t>(m) ? signal[j] : 0.0;
    });
    convolution.run_with_spectrum(reinterpret_cast<const std::complex<double>*>(kernel_fft.data()));
    const double* c = convolution.result();
    result.assign(c, c + L);
}

std::vector<Complex<double>> real_fft(const std::vector<double>& x) {
    std::vector<Complex<double>> spectrum(x.size());
    real_spectrum(x.data(), x.size(), reinterpret_cast<std::complex<double>*>(spectrum.data()));
    return spectrum;
}

void build_voigt_kernel_fft(std::int64_t n_fine, std::vector<Complex<double>>& kernel_fft,
                            std::int64_t& fft_size, double sigma, double gamma, double accuracy,
                            double step) {
    const std::int64_t c =
        truncate_to_int64(std::ceil(compute_kernel_extent(sigma, gamma, accuracy) / step));
    // Negative half widths (and NaN, which converts to the most negative value)
    // become huge as unsigned counts.
    if (c < 0 || 2 * static_cast<std::uint64_t>(c) > (std::uint64_t{1} << 60) - 1)
        throw std::length_error("cannot create std::vector larger than max_size()");
    // The generic spectrometer's own kernel: 2c + 1 unit-sum samples centred on c.
    const std::vector<double> k = build_voigt_kernel(sigma, gamma, accuracy, step);

    const auto needed = static_cast<std::size_t>(n_fine < 0 ? 0 : n_fine) + 2 * static_cast<std::size_t>(c);
    const std::size_t length = checked_power_of_two(needed, 4 * sizeof(double), [&] {
        return "the instrument kernel's transform for " + std::to_string(n_fine) +
               " fine-grid values and a kernel of " + std::to_string(2 * c + 1) +
               " samples (four doubles per value)";
    });
    fft_size = static_cast<std::int64_t>(length);
    std::vector<double> wrapped(length, 0.0);
    for (std::int64_t j = 0; j <= c; ++j)
        wrapped[static_cast<std::size_t>(j)] = k[static_cast<std::size_t>(c + j)];
    for (std::int64_t j = 1; j <= c; ++j)
        wrapped[length - static_cast<std::size_t>(j)] = k[static_cast<std::size_t>(c - j)];
    kernel_fft = real_fft(wrapped);
}

}  // namespace plasmetra
