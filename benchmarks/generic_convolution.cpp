// Cost of the generic spectrometer's convolution (kernel, FFT convolution, clamp,
// interpolation) per call, for the grid of a 5-element plasma: 5000 outputs over
// 200-900 nm, kernel sigma 0.05 nm and gamma 0.01 nm, fine step = narrowest line
// FWHM / 5. The model is a stand-in returning a precomputed line spectrum, so the
// time of calculate_spectrum minus the model's own call is the instrument's.
// The FFT is also timed alone, next to the plain recursive form it reorganises.
//
// With a database, a second table sets the convolution against a model that does
// the irradiance work of an LTE plasma (Al, Ca, Cu, Fe, Mg in equal mass ratios,
// 10000 K, 1e23 m^-3, 1 mm): the emission kernel on the fine grid followed by the
// radiative transfer B·(1 - exp(-ε·L/B)), and prints the convolution's share.
//
// usage: bench_generic_convolution [--database DIR] [--repeat N]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "atomic/database.hpp"
#include "atomic/settings.hpp"
#include "instruments/fft.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "models/plasma_model.hpp"
#include "physics/emission_coeff.hpp"
#include "physics/planck.hpp"
#include "physics/plasma_data.hpp"
#include "physics/voigt.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using cplx = std::complex<double>;

// A line spectrum computed once for the fine grid it is first asked for and then
// returned as a copy, as cheap as a model can be.
class PrecomputedModel : public plasmetra::PlasmaModel {
public:
    explicit PrecomputedModel(double narrowest_fwhm) : fwhm_(narrowest_fwhm) {}

    std::vector<double> calculate_irradiance(const std::vector<double>& wavelengths) const override {
        if (cached_.size() != wavelengths.size()) cached_ = line_spectrum(wavelengths);
        return cached_;
    }
    double& get_parameter(const std::string&) override { throw std::invalid_argument("none"); }
    void set_parameter(const std::string&, double) override { throw std::invalid_argument("none"); }
    std::vector<std::string> get_parameter_names() const override { return {}; }
    double get_minimum_voigt_fwhm(const std::vector<double>&) const override { return fwhm_; }
    std::shared_ptr<plasmetra::PlasmaModel> clone() const override {
        return std::make_shared<PrecomputedModel>(*this);
    }

private:
    // 3000 Voigt lines with widths from the narrowest FWHM upwards, wings cut at
    // 50 FWHM, on a weak continuum.
    std::vector<double> line_spectrum(const std::vector<double>& w) const {
        std::vector<double> y(w.size(), 1e-3);
        const double step = w[1] - w[0];
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> centre(w.front(), w.back());
        std::uniform_real_distribution<double> widen(1.0, 3.0);
        std::lognormal_distribution<double> strength(0.0, 2.0);
        for (int line = 0; line < 3000; ++line) {
            const double c = centre(rng), fwhm = fwhm_ * widen(rng), amp = strength(rng);
            const plasmetra::VoigtShape<double> shape(fwhm * 0.3, fwhm * 0.2);
            const auto mid = static_cast<std::ptrdiff_t>((c - w.front()) / step);
            const auto reach = static_cast<std::ptrdiff_t>(50.0 * fwhm / step);
            const auto lo = std::max<std::ptrdiff_t>(0, mid - reach);
            const auto hi = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(w.size()) - 1, mid + reach);
            for (auto i = lo; i <= hi; ++i) y[static_cast<std::size_t>(i)] += amp * shape(w[static_cast<std::size_t>(i)] - c);
        }
        return y;
    }

    double fwhm_;
    mutable std::vector<double> cached_;
};

// The irradiance of a uniform LTE slab from the emission kernel, with a fixed
// narrowest line width standing for the line list's own.
class SlabModel : public plasmetra::PlasmaModel {
public:
    SlabModel(const std::vector<std::string>& elements, double narrowest_fwhm)
        : data_(plasmetra::physics::build_data_from_elements(elements, plasmetra::get_accuracy())),
          ratios_(elements.size(), 1.0 / static_cast<double>(elements.size())),
          fwhm_(narrowest_fwhm) {}

    std::vector<double> calculate_irradiance(const std::vector<double>& w) const override {
        std::vector<double> eps;
        plasmetra::physics::compute_emission_coeff(temperature_, density_, length_, ratios_.data(),
                                                   static_cast<std::int32_t>(ratios_.size()), &data_,
                                                   w.data(), static_cast<std::int64_t>(w.size()), eps,
                                                   nullptr, nullptr);
        for (std::size_t i = 0; i < w.size(); ++i) {
            const double b = plasmetra::blackbody_irradiance(w[i], temperature_);
            eps[i] = b * (1.0 - std::exp(-eps[i] / b * length_));
        }
        return eps;
    }
    double& get_parameter(const std::string&) override { throw std::invalid_argument("none"); }
    void set_parameter(const std::string&, double) override { throw std::invalid_argument("none"); }
    std::vector<std::string> get_parameter_names() const override { return {}; }
    double get_minimum_voigt_fwhm(const std::vector<double>&) const override { return fwhm_; }
    std::shared_ptr<plasmetra::PlasmaModel> clone() const override {
        return std::make_shared<SlabModel>(*this);
    }

private:
    plasmetra::physics::PlasmaData data_;
    std::vector<double> ratios_;
    double fwhm_;
    double temperature_ = 10000.0, density_ = 1e23, length_ = 1e-3;
};

void recursive_fft(std::vector<cplx>& x) {
    const std::size_t n = x.size();
    if (n <= 1) return;
    const std::size_t h = n / 2;
    std::vector<cplx> even(h), odd(h);
    for (std::size_t k = 0; k < h; ++k) {
        even[k] = x[2 * k];
        odd[k] = x[2 * k + 1];
    }
    recursive_fft(even);
    recursive_fft(odd);
    const double theta = 2.0 * std::numbers::pi / static_cast<double>(n);
    const cplx step(std::cos(theta), std::sin(theta));
    cplx w(1.0, 0.0);
    for (std::size_t k = 0; k < h; ++k) {
        const cplx t = w * odd[k];
        x[k] = even[k] + t;
        x[k + h] = even[k] - t;
        w = w * step;
    }
}

// Best of `repeats` timings of f, in milliseconds.
template <class F>
double best_ms(int repeats, F&& f) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = Clock::now();
        f();
        const std::chrono::duration<double, std::milli> dt = Clock::now() - t0;
        best = std::min(best, dt.count());
    }
    return best;
}

volatile double sink;

}  // namespace

int main(int argc, char** argv) {
    int repeat = 20;
    std::string database;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--database") == 0) database = argv[i + 1];
    }
    if (repeat < 1) {
        std::fprintf(stderr, "usage: %s [--database DIR] [--repeat N]\n", argv[0]);
        return 2;
    }
    std::vector<double> out(5000);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = 200.0 + 700.0 * static_cast<double>(i) / 4999.0;
    const plasmetra::GenericSpectrometer instrument(0.05, 0.01);

    std::printf("GenericSpectrometer(0.05, 0.01), 5000 outputs over 200-900 nm; best of %d calls\n", repeat);
    std::printf("%10s %9s %8s %8s | %12s %12s %10s | %10s %14s\n", "FWHM nm", "fine N", "kernel", "FFT L",
                "spectrum ms", "model ms", "conv ms", "fft ms", "recursive ms");
    for (const double fwhm : {0.02, 0.05, 0.1}) {
        const PrecomputedModel model(fwhm);
        const std::vector<double> fine = model.build_fine_wavelength_grid(out);
        model.calculate_irradiance(fine);  // precompute once
        const double step = fine[1] - fine[0];
        const std::size_t kernel = plasmetra::build_voigt_kernel(0.05, 0.01, 1e-05, step).size();
        std::size_t length = 1;
        while (length < fine.size() + kernel - 1) length *= 2;

        const double total = best_ms(repeat, [&] { sink = instrument.calculate_spectrum(out, model)[0]; });
        const double model_only = best_ms(repeat, [&] {
            const auto g = model.build_fine_wavelength_grid(out);
            sink = model.calculate_irradiance(g)[0];
        });
        std::vector<cplx> data(length), x(length);
        for (std::size_t i = 0; i < fine.size(); ++i) data[i] = fine[i];
        const double fast = best_ms(repeat, [&] {
            std::copy(data.begin(), data.end(), x.begin());
            fft(x);
            sink = x[1].real();
        });
        const double literal = best_ms(3, [&] {
            std::copy(data.begin(), data.end(), x.begin());
            recursive_fft(x);
            sink = x[1].real();
        });
        std::printf("%10.3f %9zu %8zu %8zu | %12.2f %12.2f %10.2f | %10.2f %14.2f\n", fwhm, fine.size(),
                    kernel, length, total, model_only, total - model_only, fast, literal);
    }
    std::printf("conv ms = spectrum ms - model ms: the instrument's share per call "
                "(three transforms of length L, kernel, clamp, interpolation).\n");
    std::printf("fft ms: one forward transform of length L (recursive ms: the plain recursive "
                "form with two new half vectors per level).\n");

    // A yardstick for the model's side on this machine: the emission kernel's
    // cost is dominated by Voigt evaluations.
    const plasmetra::VoigtShape<double> shape(0.01, 0.005);
    const double voigt = best_ms(repeat, [&] {
        double acc = 0.0;
        for (int i = 0; i < 1000000; ++i) acc += shape(static_cast<double>(i % 2000) * 0.001 - 1.0);
        sink = acc;
    });
    std::printf("yardstick: %.2f ms per million Voigt profile evaluations\n", voigt);

    if (database.empty()) return 0;
    plasmetra::set_database_path(database);
    plasmetra::load_databases(0);
    std::printf("\nWith an LTE slab of Al Ca Cu Fe Mg (10000 K, 1e23 m^-3, 1 mm): share of the "
                "convolution in calculate_spectrum\n");
    std::printf("%10s %9s | %12s %12s %10s %8s\n", "FWHM nm", "fine N", "spectrum ms", "model ms",
                "conv ms", "share");
    for (const double fwhm : {0.025, 0.05, 0.1}) {
        const SlabModel model({"Al", "Ca", "Cu", "Fe", "Mg"}, fwhm);
        const std::vector<double> fine = model.build_fine_wavelength_grid(out);
        const double total = best_ms(repeat, [&] { sink = instrument.calculate_spectrum(out, model)[0]; });
        const double model_only = best_ms(repeat, [&] {
            const auto g = model.build_fine_wavelength_grid(out);
            sink = model.calculate_irradiance(g)[0];
        });
        std::printf("%10.3f %9zu | %12.2f %12.2f %10.2f %7.0f%%\n", fwhm, fine.size(), total, model_only,
                    total - model_only, 100.0 * (total - model_only) / total);
    }
    return 0;
}
