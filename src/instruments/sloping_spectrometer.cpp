#include "instruments/sloping_spectrometer.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "instruments/buffer_length.hpp"
#include "instruments/circular_convolution.hpp"
#include "instruments/output_grid.hpp"
#include "physics/constants.hpp"

namespace plasmetra {

// The warped coordinate needs a finite non-zero slope, a positive width at both
// ends and a span of positive length; otherwise its step is 0/0, infinite or
// reversed and every value would come out NaN or be sampled from the wrong cells.
void require_sloping_coordinate(const std::vector<double>& w, double a, double b, double du) {
    const std::string who = "SlopingSpectrometer: ";
    if (w.size() < 2)
        throw std::invalid_argument(who + "at least two output wavelengths are required, got " +
                                    std::to_string(w.size()));
    if (!(a != 0.0) || !std::isfinite(a))
        throw std::invalid_argument(who + "fwhm_slope must be finite and non-zero, got " +
                                    format_wavelength(a * physics::fwhm_per_sigma));
    for (const double lambda : {w.front(), w.back()}) {
        const double width = lambda * a + b;
        if (!(width > 0.0) || !std::isfinite(width))
            throw std::invalid_argument(who + "the line width must be positive, got FWHM " +
                                        format_wavelength(width * physics::fwhm_per_sigma) +
                                        " nm at " + format_wavelength(lambda) + " nm");
    }
    if (!(du > 0.0) || !std::isfinite(du))
        throw std::invalid_argument(who + "the last output wavelength (" +
                                    format_wavelength(w.back()) +
                                    ") must lie above the first (" + format_wavelength(w.front()) +
                                    ")");
}

// In u every line has unit standard deviation and the outputs are du apart, so du
// is the output spacing in line-spread standard deviations. The kernel's samples
// nearest its centre lie half a step to one step off it (by the buffer length);
// once du exceeds about 39 (two outputs) to 77 (long grids), every sample
// exp(-v²/2) underflows, the sum is 0 and the normalised kernel would be 0/0.
void require_sloping_kernel(double sum, double du, double first, double a, double b) {
    if (sum > 0.0 && std::isfinite(sum)) return;
    const std::string width = "(FWHM " +
                              format_significant((first * a + b) * physics::fwhm_per_sigma, 3) +
                              " nm at " + format_wavelength(first) + " nm)";
    if (sum == 0.0)
        throw std::invalid_argument(
            "SlopingSpectrometer: the Gaussian line-spread kernel underflows to 0 on these output "
            "wavelengths: the output spacing is " + format_significant(du, 3) +
            " times the line-spread standard deviation " + width +
            ", so no sample of the kernel is above 0; sample the spectrum at least as finely "
            "as the line width");
    throw std::invalid_argument("SlopingSpectrometer: the Gaussian line-spread kernel sums to " +
                                format_wavelength(sum) + " on these output wavelengths (the "
                                "output spacing is " + format_significant(du, 3) + " times the "
                                "line-spread standard deviation " + width +
                                "); it cannot be normalised");
}

std::vector<double> SlopingSpectrometer::calculate_spectrum(const std::vector<double>& wavelengths,
                                                            const PlasmaModel& model) const {
    const std::size_t n = wavelengths.size();
    if (n == 0) return {};
    require_ascending_grid("SlopingSpectrometer", wavelengths);

    // Standard deviation at λ: a·λ + b.
    const double a = fwhm_slope / physics::fwhm_per_sigma;
    const double b = fwhm_intercept / physics::fwhm_per_sigma;
    const double u_first = std::log(wavelengths.front() * a + b) / a;
    const double u_last = std::log(wavelengths.back() * a + b) / a;
    const double du = (u_last - u_first) / static_cast<double>(n - 1);
    require_sloping_coordinate(wavelengths, a, b, du);

    // The convolution holds under four doubles per sample.
    const std::size_t g = checked_power_of_two(n, 4 * sizeof(double), [&] {
        return "SlopingSpectrometer: the convolution of " + std::to_string(n) +
               " output wavelengths (four doubles per value)";
    });

    // Unit Gaussian in u sampled at g positions spread evenly from -g/2 to +g/2
    // (both ends included, so the spacing is g/(g - 1) samples), not truncated.
    // (g >= 2 here.)
    std::vector<double> gauss(g);
    const double low = -static_cast<double>(g / 2);
    const double high = static_cast<double>(g / 2);
    const double spacing = (high - low) / static_cast<double>(g - 1);
    const double inv_du = 1.0 / du;
    for (std::size_t i = 0; i < g; ++i) {
        const double t = i + 1 == g ? high : low + static_cast<double>(i) * spacing;
        const double v = t / inv_du;
        gauss[i] = std::exp((v * -0.5) * v);
    }
    double sum = 0.0;
    for (const double v : gauss) sum += v;
    require_sloping_kernel(sum, du, wavelengths.front(), a, b);

    // Grid uniform in u, mapped back to wavelengths.
    std::vector<double> warped(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) * du + u_first;
        warped[i] = (std::exp(u * a) - b) / a;
    }

    const std::vector<double> irradiance = model.calculate_irradiance(warped);
    if (irradiance.size() != n)
        throw std::runtime_error("SlopingSpectrometer: the model returned " +
                                 std::to_string(irradiance.size()) + " values for " +
                                 std::to_string(n) + " wavelengths");

    // Weighted by the Jacobian dλ/du = a·λ + b; no zero padding (circular).
    CircularConvolution convolution(g);
    convolution.set_signal([&](std::size_t i) {
        return i < n ? (warped[i] * a + b) * irradiance[i] : 0.0;
    });
    convolution.set_kernel([&](std::size_t i) { return gauss[i] / sum; });
    convolution.run();
    const double* convolved = convolution.result();

    // Undo the half-buffer offset of the kernel's centre, then the Jacobian weight.
    // Negative values are kept.
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i)
        y[i] = convolved[(i + g / 2) % g] / (warped[i] * a + b);

    // Resampling with a cursor that only moves forward: O(n) for the ascending
    // outputs. Wavelengths beyond the last cell extrapolate linearly from it.
    std::vector<double> result(n);
    const std::size_t last_cell = n - 2;
    std::size_t cursor = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const double lambda = wavelengths[j];
        std::size_t e = cursor;
        while (e != last_cell && lambda > warped[e + 1]) ++e;
        const double f = (lambda - warped[e]) / (warped[e + 1] - warped[e]);
        result[j] = (1.0 - f) * y[e] + f * y[e + 1];
        cursor = e;
    }
    return result;
}

std::shared_ptr<Instrument> SlopingSpectrometer::clone() const {
    return std::make_shared<SlopingSpectrometer>(*this);
}

}  // namespace plasmetra
