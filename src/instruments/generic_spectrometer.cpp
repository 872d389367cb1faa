#include "instruments/generic_spectrometer.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "atomic/settings.hpp"
#include "instruments/buffer_length.hpp"
#include "instruments/circular_convolution.hpp"
#include "instruments/output_grid.hpp"
#include "physics/allocation_error.hpp"
#include "physics/interrupt.hpp"
#include "physics/voigt.hpp"

namespace plasmetra {

double compute_kernel_extent(double sigma, double gamma, double accuracy) {
    const VoigtShape<double> shape(sigma, gamma);
    const double threshold = shape(0.0) * accuracy;
    double lo = 0.0;
    double hi = sigma * 4.0 + gamma * 300.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) * 0.5;
        if (shape(mid) > threshold)
            lo = mid;
        else
            hi = mid;  // also when the comparison fails on NaN
    }
    return hi;
}

std::vector<double> build_voigt_kernel(double sigma, double gamma, double accuracy, double step) {
    // Half width in samples. A width that gives no positive extent (negative or NaN
    // widths) leaves the centre sample alone; its value then decides the sum, which
    // refuses such a kernel below.
    const double extent = compute_kernel_extent(sigma, gamma, accuracy);
    const double half = std::ceil(extent / step);
    std::int64_t e = 0;
    if (half > 0.0) {
        const std::string refusal = allocation_refusal(2.0 * half + 1.0, sizeof(double), "samples");
        if (!refusal.empty())
            throw AllocationError("the instrument kernel would need " + refusal +
                                  ": its Voigt profile (sigma " + format_wavelength(sigma) +
                                  " nm, gamma " + format_wavelength(gamma) + " nm) reaches " +
                                  format_wavelength(extent) +
                                  " nm on each side of its centre, sampled at the fine-grid "
                                  "step of " + format_wavelength(step) + " nm");
        e = static_cast<std::int64_t>(half);
    }

    std::vector<double> k(static_cast<std::size_t>(2 * e + 1));
    const VoigtShape<double> shape(sigma, gamma);
    double sum = 0.0;
    // A fine step makes kernels of millions of samples: poll every 2^20.
    constexpr std::int64_t poll_mask = (std::int64_t{1} << 20) - 1;
    for (std::int64_t m = 0; m <= 2 * e; ++m) {
        if ((m & poll_mask) == 0) poll_interrupt();
        const double value = shape(static_cast<double>(m - e) * step);
        k[static_cast<std::size_t>(m)] = value;
        sum += value;
    }
    // A profile that is NaN, infinite or nowhere positive at the samples (a width
    // of 0, a subnormal sigma whose peak overflows) has no unit-sum form: dividing
    // by its sum would make every kernel value NaN and the convolution would record
    // nothing.
    const double norm = sum * step;
    if (!(norm > 0.0) || !std::isfinite(norm))
        throw std::invalid_argument(
            "the instrument kernel cannot be normalised: its Voigt profile (sigma " +
            format_wavelength(sigma) + " nm, gamma " + format_wavelength(gamma) +
            " nm) sampled at the fine-grid step of " + format_wavelength(step) + " nm sums to " +
            format_wavelength(sum) + " nm^-1");
    // Samples times spacing over the sum times spacing: the kernel sums to one.
    for (double& v : k) v *= step;
    for (double& v : k) v /= norm;
    return k;
}

std::vector<double> convolve_clamped(const std::vector<double>& signal,
                                     const std::vector<double>& kernel) {
    const std::size_t n = signal.size();
    const std::size_t e = kernel.size() / 2;
    if (kernel.size() % 2 != 1) throw std::invalid_argument("convolve_clamped: kernel length must be odd");

    // Zero padding to at least n + 2e makes the circular convolution linear. The
    // kernel is centred at index 0: its left half wraps to the end of the buffer.
    // The convolution holds under four doubles per sample.
    const std::size_t length = checked_power_of_two(n + 2 * e, 4 * sizeof(double), [&] {
        return "the convolution of " + std::to_string(n) + " fine-grid values with a kernel of " +
               std::to_string(2 * e + 1) + " samples (four doubles per value)";
    });
    CircularConvolution convolution(length);
    convolution.set_signal([&](std::size_t j) { return j < n ? signal[j] : 0.0; });
    convolution.set_kernel([&](std::size_t j) {
        if (j <= e) return kernel[e + j];
        if (j >= length - e) return kernel[e - (length - j)];
        return 0.0;
    });
    convolution.run();

    // Negative values (rounding around zero, or negative input) and NaN become +0.
    const double* c = convolution.result();
    std::vector<double> out(n);
    for (std::size_t j = 0; j < n; ++j) out[j] = c[j] > 0.0 ? c[j] : 0.0;
    return out;
}

std::vector<double> GenericSpectrometer::calculate_spectrum(const std::vector<double>& wavelengths,
                                                            const PlasmaModel& model) const {
    return calculate_spectrum_as("GenericSpectrometer", wavelengths, model);
}

void require_voigt_widths(const std::string& who, double sigma, double gamma) {
    if (!(sigma > 0.0) || !std::isfinite(sigma))
        throw std::invalid_argument(who + ": sigma must be a positive finite width (nm), got " +
                                    format_wavelength(sigma) +
                                    " (a sigma far below the fine-grid step, such as 1e-6, "
                                    "records the spectrum without instrument broadening)");
    if (!(gamma >= 0.0) || !std::isfinite(gamma))
        throw std::invalid_argument(who + ": gamma must be a finite width (nm) not below 0, got " +
                                    format_wavelength(gamma));
}

std::vector<double> GenericSpectrometer::calculate_spectrum_as(
    const std::string& who, const std::vector<double>& wavelengths, const PlasmaModel& model) const {
    require_voigt_widths(who, sigma, gamma);
    require_ascending_grid(who, wavelengths);

    // A buffer refused for its size (fine grid, kernel, convolution) is reported
    // as this instrument's. The kernel is built before the model is evaluated, so a
    // kernel that cannot be formed costs no evaluation.
    std::vector<double> fine, c;
    try {
        fine = model.build_fine_wavelength_grid(wavelengths);
        if (fine.size() < 2 || !(fine[1] - fine[0] > 0.0) || !std::isfinite(fine[1] - fine[0]))
            throw std::invalid_argument(
                who + ": the fine wavelength grid has no positive finite step (check the fine "
                "samples per FWHM setting)");
        const std::vector<double> kernel = in_name_of(
            who, [&] { return build_voigt_kernel(sigma, gamma, get_accuracy(), fine[1] - fine[0]); });
        const std::vector<double> irradiance = model.calculate_irradiance(fine);
        if (irradiance.size() != fine.size())
            throw std::runtime_error(who + ": the model returned " +
                                     std::to_string(irradiance.size()) + " values for " +
                                     std::to_string(fine.size()) + " wavelengths");
        c = convolve_clamped(irradiance, kernel);
    } catch (const AllocationError& e) {
        throw AllocationError(who + ": " + e.what());
    }
    const std::size_t n_fine = fine.size();
    const double step = fine[1] - fine[0];

    // Linear interpolation on the fine grid. The cell index is clamped, not the
    // fraction, so wavelengths outside the grid extrapolate from the end cells.
    const std::int64_t last_cell = static_cast<std::int64_t>(n_fine) - 2;
    std::vector<double> result(wavelengths.size());
    for (std::size_t j = 0; j < wavelengths.size(); ++j) {
        const double t = (wavelengths[j] - fine[0]) / step;
        std::int64_t u = truncate_to_int64(t);
        if (u <= 0) u = 0;
        if (u > last_cell) u = last_cell;
        const double f = t - static_cast<double>(u);
        const auto i = static_cast<std::size_t>(u);
        result[j] = (1.0 - f) * c[i] + f * c[i + 1];
    }
    return result;
}

std::shared_ptr<Instrument> GenericSpectrometer::clone() const {
    return std::make_shared<GenericSpectrometer>(*this);
}

}  // namespace plasmetra
