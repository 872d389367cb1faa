#include "models/plasma_model.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "atomic/settings.hpp"
#include "physics/allocation_error.hpp"
#include "physics/interrupt.hpp"

namespace plasmetra {

double PlasmaModel::get_fine_grid_spacing(const std::vector<double>& wavelengths) const {
    return get_minimum_voigt_fwhm(wavelengths) / get_fine_samples_per_fwhm();
}

std::size_t fine_grid_point_count(double span, double step) {
    // ceil(span / step) as a signed 64-bit count; NaN and anything that does not
    // fit become the most negative value, as a hardware conversion gives.
    const double q = std::ceil(span / step);
    std::int64_t k = std::numeric_limits<std::int64_t>::min();
    if (q >= -9.2233720368547758e18 && q < 9.2233720368547758e18) k = static_cast<std::int64_t>(q);
    const std::int64_t count = k >= 2 ? k + 1 : 2;

    // More doubles than can be addressed, or than this machine has memory for, is
    // refused before anything is allocated.
    const std::string refusal =
        allocation_refusal(static_cast<double>(count), sizeof(double), "points");
    if (!refusal.empty()) {
        char grid[96];
        std::snprintf(grid, sizeof grid, "%.6g nm at a step of %.6g nm", span, step);
        throw AllocationError("the fine wavelength grid would need " + refusal + ": it covers " +
                              grid);
    }
    return static_cast<std::size_t>(count);
}

std::vector<double> PlasmaModel::build_fine_wavelength_grid(
    const std::vector<double>& wavelengths) const {
    if (wavelengths.empty())
        throw std::invalid_argument(
            "build_fine_wavelength_grid: at least one wavelength is required");
    const double w0 = wavelengths.front();
    const double fwhm = get_minimum_voigt_fwhm(wavelengths);
    const double f = fwhm / get_fine_samples_per_fwhm();
    double step = f;
    if (wavelengths.size() >= 2) {
        // Only the first spacing of the input counts; a NaN on either side takes f.
        const double d = wavelengths[1] - w0;
        if (d < f) step = d;
    }
    std::size_t count = 0;
    try {
        count = fine_grid_point_count(wavelengths.back() - w0, step);
    } catch (const AllocationError& e) {
        char origin[160];
        if (step == f)
            std::snprintf(origin, sizeof origin,
                          " (the narrowest line FWHM, %.6g nm, over %.6g fine samples per FWHM)",
                          fwhm, get_fine_samples_per_fwhm());
        else
            std::snprintf(origin, sizeof origin, " (the spacing of the first two wavelengths)");
        throw AllocationError(e.what() + std::string(origin));
    }
    std::vector<double> grid(count);
    // The first point is w[0] itself, also when the step is not finite (0 × inf
    // would make it NaN): every caller starts its grid there.
    grid[0] = w0;
    // As many points as memory holds: poll for an interruption every 2^20.
    constexpr std::size_t poll_mask = (std::size_t{1} << 20) - 1;
    for (std::size_t i = 1; i < count; ++i) {
        if ((i & poll_mask) == 0) poll_interrupt();
        grid[i] = static_cast<double>(i) * step + w0;
    }
    return grid;
}

}  // namespace plasmetra
