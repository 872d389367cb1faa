// Where the time of GenericSpectrometer::calculate_spectrum goes for an LTE plasma
// of Al, Ca, Cu, Fe and Mg (mass ratios 0.2 each, 10000 K, 1e23 m^-3, 1 mm) on the
// real atomic database: 5000 output wavelengths over 200-900 nm, instrument
// sigma 0.05 nm and gamma 0.01 nm.
//
// The call is split into the model's narrowest line width (which sets the fine
// grid), the model's irradiance on the fine grid, and the instrument's own work
// (kernel, FFT convolution, clamp, interpolation), each timed on its own; the
// convolution's share is its part of the whole call. For comparison, the same
// convolution by three complex transforms of the full length (fft, fft, product,
// ifft) is timed too.
//
// usage: bench_generic_convolution --database DIR [--repeat N]

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_setup.hpp"
#include "atomic/settings.hpp"
#include "instruments/fft.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "models/lte_model.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using cplx = std::complex<double>;

using bench::time_ms;

// The convolution as three complex transforms of length L and a plain product.
std::vector<double> convolve_full_length(const std::vector<double>& signal,
                                         const std::vector<double>& kernel, std::size_t length) {
    const std::size_t n = signal.size(), e = kernel.size() / 2;
    std::vector<cplx> a(length), b(length);
    for (std::size_t j = 0; j < n; ++j) a[j] = signal[j];
    for (std::size_t j = 0; j <= e; ++j) b[j] = kernel[e + j];
    for (std::size_t j = 1; j <= e; ++j) b[length - j] = kernel[e - j];
    fft(a);
    fft(b);
    for (std::size_t j = 0; j < length; ++j) {
        const double ar = a[j].real(), ai = a[j].imag(), br = b[j].real(), bi = b[j].imag();
        a[j] = cplx(ar * br - ai * bi, ar * bi + ai * br);
    }
    ifft(a);
    std::vector<double> out;
    plasmetra::extract_real_clamp(a, static_cast<std::int64_t>(n), out);
    return out;
}

volatile double sink;

}  // namespace

int main(int argc, char** argv) {
    const int repeat = bench::setup(argc, argv);

    const plasmetra::LTEModel model({{"Al", 0.2}, {"Ca", 0.2}, {"Cu", 0.2}, {"Fe", 0.2}, {"Mg", 0.2}},
                                    10000.0, 1e23, 1e-3);
    const double sigma = 0.05, gamma = 0.01;
    const plasmetra::GenericSpectrometer instrument(sigma, gamma);
    std::vector<double> out(5000);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = 200.0 + 700.0 * static_cast<double>(i) / static_cast<double>(out.size() - 1);

    const std::vector<double> fine = model.build_fine_wavelength_grid(out);
    const std::vector<double> irradiance = model.calculate_irradiance(fine);
    const double step = fine[1] - fine[0];
    const std::vector<double> kernel =
        plasmetra::build_voigt_kernel(sigma, gamma, plasmetra::get_accuracy(), step);
    std::size_t length = 1;
    while (length < fine.size() + kernel.size() - 1) length *= 2;

    // The parts are timed in turns, round after round, and each keeps its best
    // time, so that a change in the machine's load affects all of them alike.
    const auto convolution_step = [&] {
        const std::vector<double> k =
            plasmetra::build_voigt_kernel(sigma, gamma, plasmetra::get_accuracy(), step);
        sink = plasmetra::convolve_clamped(irradiance, k)[0];
    };
    const auto full_length_step = [&] {
        const std::vector<double> k =
            plasmetra::build_voigt_kernel(sigma, gamma, plasmetra::get_accuracy(), step);
        sink = convolve_full_length(irradiance, k, length)[0];
    };
    double total = 1e300, width = 1e300, model_ms = 1e300, convolution = 1e300, full_length = 1e300;
    for (int r = 0; r < repeat; ++r) {
        total = std::min(total, time_ms([&] { sink = instrument.calculate_spectrum(out, model)[0]; }));
        width = std::min(width, time_ms([&] { sink = model.get_minimum_voigt_fwhm(out); }));
        model_ms = std::min(model_ms, time_ms([&] { sink = model.calculate_irradiance(fine)[0]; }));
        convolution = std::min(convolution, time_ms(convolution_step));
        full_length = std::min(full_length, time_ms(full_length_step));
    }
    const double parts = width + model_ms + convolution;

    std::printf("GenericSpectrometer(%g, %g).calculate_spectrum, LTE plasma Al Ca Cu Fe Mg (0.2 each), "
                "10000 K, 1e23 m^-3, 1 mm\n",
                sigma, gamma);
    std::printf("5000 outputs over 200-900 nm: fine N = %zu (step %.4f nm), kernel %zu samples, "
                "FFT length %zu; best of %d calls\n",
                fine.size(), step, kernel.size(), length, repeat);
    std::printf("  %-46s %8.2f ms\n", "total calculate_spectrum", total);
    std::printf("  %-46s %8.2f ms\n", "narrowest width (get_minimum_voigt_fwhm)", width);
    std::printf("  %-46s %8.2f ms\n", "irradiance on the fine grid", model_ms);
    std::printf("  %-46s %8.2f ms\n", "convolution (kernel, FFT, clamp)", convolution);
    std::printf("  %-46s %8.2f ms\n", "sum of the three parts", parts);
    std::printf("convolution share: %.0f%% of the total, %.0f%% of the sum of the parts\n",
                100.0 * convolution / total, 100.0 * convolution / parts);
    std::printf("the same convolution by three complex transforms of length %zu: %.2f ms, "
                "which would be %.0f%% of the sum of the parts\n",
                length, full_length, 100.0 * full_length / (parts - convolution + full_length));
    return 0;
}
