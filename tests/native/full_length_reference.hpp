#pragma once
// References for the spectrometers' convolutions: the same convolution as three
// complex transforms of the full length (fft, fft, plain product, ifft), a direct
// sum in long double, and a synthetic line spectrum to convolve.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "atomic/settings.hpp"
#include "instruments/fft.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "models/plasma_model.hpp"
#include "physics/voigt.hpp"

namespace reference {

// Circular convolution of real sequences of the same power-of-two length by
// fft(signal), fft(kernel), their plain product and ifft; the real parts.
inline std::vector<double> full_length_circular(const std::vector<double>& signal,
                                                const std::vector<double>& kernel) {
    using cplx = std::complex<double>;
    std::vector<cplx> a(signal.begin(), signal.end()), b(kernel.begin(), kernel.end());
    fft(a);
    fft(b);
    for (std::size_t j = 0; j < a.size(); ++j) {
        const double ar = a[j].real(), ai = a[j].imag(), br = b[j].real(), bi = b[j].imag();
        a[j] = cplx(ar * br - ai * bi, ar * bi + ai * br);
    }
    ifft(a);
    std::vector<double> out(a.size());
    for (std::size_t j = 0; j < a.size(); ++j) out[j] = a[j].real();
    return out;
}

// The padded, wrapped buffers of the generic spectrometer's linear convolution.
inline std::size_t padded_length(std::size_t n, std::size_t kernel_size) {
    std::size_t length = 1;
    while (length < n + kernel_size - 1) length *= 2;
    return length;
}

inline std::vector<double> wrapped_kernel(const std::vector<double>& kernel, std::size_t length) {
    const std::size_t e = kernel.size() / 2;
    std::vector<double> k(length, 0.0);
    for (std::size_t j = 0; j <= e; ++j) k[j] = kernel[e + j];
    for (std::size_t j = 1; j <= e; ++j) k[length - j] = kernel[e - j];
    return k;
}

// convolve_clamped by the full-length transforms.
inline std::vector<double> full_length_convolve_clamped(const std::vector<double>& signal,
                                                        const std::vector<double>& kernel) {
    const std::size_t length = padded_length(signal.size(), kernel.size());
    std::vector<double> s(signal);
    s.resize(length, 0.0);
    std::vector<double> c = full_length_circular(s, wrapped_kernel(kernel, length));
    c.resize(signal.size());
    for (double& v : c) v = v > 0.0 ? v : 0.0;
    return c;
}

// The linear convolution of convolve_clamped as a direct sum in long double,
// clamped the same way.
inline std::vector<double> direct_convolve_clamped(const std::vector<double>& signal,
                                                   const std::vector<double>& kernel) {
    const auto n = static_cast<std::ptrdiff_t>(signal.size());
    const auto e = static_cast<std::ptrdiff_t>(kernel.size() / 2);
    std::vector<double> out(signal.size());
    for (std::ptrdiff_t j = 0; j < n; ++j) {
        long double sum = 0.0L;
        for (std::ptrdiff_t m = std::max<std::ptrdiff_t>(-e, j - n + 1); m <= std::min(e, j); ++m)
            sum += static_cast<long double>(signal[static_cast<std::size_t>(j - m)]) *
                   kernel[static_cast<std::size_t>(e + m)];
        const auto v = static_cast<double>(sum);
        out[static_cast<std::size_t>(j)] = v > 0.0 ? v : 0.0;
    }
    return out;
}

// GenericSpectrometer::calculate_spectrum with the full-length transforms.
inline std::vector<double> full_length_generic_spectrum(const std::vector<double>& out,
                                                        const plasmetra::PlasmaModel& model,
                                                        double sigma, double gamma) {
    const std::vector<double> fine = model.build_fine_wavelength_grid(out);
    const double step = fine[1] - fine[0];
    const std::vector<double> c = full_length_convolve_clamped(
        model.calculate_irradiance(fine),
        plasmetra::build_voigt_kernel(sigma, gamma, plasmetra::get_accuracy(), step));
    const auto last_cell = static_cast<std::int64_t>(fine.size()) - 2;
    std::vector<double> y(out.size());
    for (std::size_t j = 0; j < out.size(); ++j) {
        const double t = (out[j] - fine[0]) / step;
        const std::int64_t u = std::clamp(static_cast<std::int64_t>(t), std::int64_t{0}, last_cell);
        const double f = t - static_cast<double>(u);
        y[j] = (1.0 - f) * c[static_cast<std::size_t>(u)] + f * c[static_cast<std::size_t>(u) + 1];
    }
    return y;
}

// An emission spectrum on the grid w: `lines` Voigt lines at random positions
// with FWHM from `narrowest` to three times that, strengths over several decades,
// wings cut at 50 FWHM, on a weak continuum.
inline void add_line_spectrum(const std::vector<double>& w, std::vector<double>& y, double narrowest,
                              int lines = 3000, unsigned seed = 42) {
    const double step = w[1] - w[0];
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> centre(w.front(), w.back());
    std::uniform_real_distribution<double> widen(1.0, 3.0);
    std::lognormal_distribution<double> strength(0.0, 2.0);
    for (double& v : y) v += 1e-3;
    for (int line = 0; line < lines; ++line) {
        const double c = centre(rng), fwhm = narrowest * widen(rng), amp = strength(rng);
        const plasmetra::VoigtShape<double> shape(fwhm * 0.3, fwhm * 0.2);
        const auto mid = static_cast<std::ptrdiff_t>((c - w.front()) / step);
        const auto reach = static_cast<std::ptrdiff_t>(50.0 * fwhm / step);
        const auto lo = std::max<std::ptrdiff_t>(0, mid - reach);
        const auto hi = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(w.size()) - 1, mid + reach);
        for (auto i = lo; i <= hi; ++i)
            y[static_cast<std::size_t>(i)] += amp * shape(w[static_cast<std::size_t>(i)] - c);
    }
}

// Largest |a - b| over the largest |b| (the absolute deviation when b is all
// zeros); infinite for different sizes or a NaN difference.
inline double deviation(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return HUGE_VAL;
    double dev = 0.0, top = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = std::abs(a[i] - b[i]);
        if (std::isnan(d)) return HUGE_VAL;
        dev = std::max(dev, d);
        top = std::max(top, std::abs(b[i]));
    }
    return top > 0.0 ? dev / top : dev;
}

}  // namespace reference
