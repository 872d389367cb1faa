/*
 * Simulates the Aryelle response by blurring the model irradiance with a Gaussian whose width
 * grows linearly with wavelength, using only the output wavelengths as samples. The grid is
 * checked for order and then for the width at its first wavelength before the model is evaluated,
 * so a bad grid fails without the model's cost. Each output then sums trapezoids over the outputs
 * inside its window, polling for interruption in proportion to the work done.
 */
#include "instruments/aryelle.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "instruments/output_grid.hpp"
#include "physics/interrupt.hpp"
#include "physics/voigt.hpp"

namespace plasmetra {

void require_aryelle_widths(const std::vector<double>& wavelengths) {
    if (wavelengths.empty()) return;
    // The width grows with wavelength: the first output has the smallest.
    const double first = wavelengths.front();
    const double s = first * Aryelle::sigma_slope + Aryelle::sigma_intercept;
    // Written in negated form so that a NaN width, from a NaN first wavelength, is refused too.
    if (!(s > 0.0)) {
        const std::string lowest =
            format_significant(-Aryelle::sigma_intercept / Aryelle::sigma_slope, 4);
        throw std::invalid_argument("Aryelle: the line-spread width must be positive, got sigma " +
                                    format_wavelength(s) + " nm at " + format_wavelength(first) +
                                    " nm (it is positive only above " + lowest + " nm)");
    }
}

std::vector<double> Aryelle::calculate_spectrum(const std::vector<double>& wavelengths,
                                                const PlasmaModel& model) const {
    const std::size_t n = wavelengths.size();
    require_non_decreasing("Aryelle", wavelengths);
    require_aryelle_widths(wavelengths);

    const std::vector<double> irradiance = model.calculate_irradiance(wavelengths);
    // A model that returns another count would make the loop below read irradiance out of range.
    if (irradiance.size() != n)
        throw std::runtime_error("Aryelle: the model returned " + std::to_string(irradiance.size()) +
                                 " values for " + std::to_string(n) + " wavelengths");

    std::vector<double> result(n, 0.0);
    // Fewer than two outputs hold no interval to integrate, so the zeros are returned.
    if (n < 2) return result;
    const auto begin = wavelengths.begin();
    // Each output integrates over its window, which may hold most of the grid: poll
    // for an interruption whenever another 2^20 samples have been summed.
    constexpr std::size_t poll_interval = std::size_t{1} << 20;
    std::size_t since_poll = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double centre = wavelengths[i];
        const double s = centre * sigma_slope + sigma_intercept;
        const VoigtShape<double> gauss(s, 0.0);
        // Samples strictly inside (centre - 4s, centre + 4s).
        const auto lo = static_cast<std::size_t>(
            std::upper_bound(begin, wavelengths.end(), centre - s * window_sigmas) - begin);
        const auto hi = static_cast<std::size_t>(
            std::lower_bound(begin, wavelengths.end(), centre + s * window_sigmas) - begin);
        // The 1 counts the output itself, so polls still happen every 2^20 outputs when the
        // windows are empty; a window of 99 samples adds 100.
        since_poll += 1 + (hi > lo ? hi - lo : 0);
        if (since_poll >= poll_interval) {
            poll_interrupt();
            since_poll = 0;
        }
        double acc = result[i];
        // Each interval has both its ends inside the window; with fewer than two samples in it the
        // loop does nothing and the output stays 0.
        for (std::size_t j = lo + 1; j < hi; ++j) {
            const double left = gauss(centre - wavelengths[j - 1]) * irradiance[j - 1];
            const double right = gauss(centre - wavelengths[j]) * irradiance[j];
            acc += (left + right) * ((wavelengths[j] - wavelengths[j - 1]) * 0.5);
        }
        result[i] = acc;
    }
    return result;
}

std::shared_ptr<Instrument> Aryelle::clone() const { return std::make_shared<Aryelle>(*this); }

}  // namespace plasmetra
