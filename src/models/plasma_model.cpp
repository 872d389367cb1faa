#include "models/plasma_model.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include "atomic/settings.hpp"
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
    // refused before anything is allocated (touching an over-committed allocation
    // would get the process killed instead of raising).
    constexpr std::int64_t max_addressable = (std::int64_t{1} << 61) - 1;
    if (count > max_addressable) throw std::bad_alloc();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0 &&
        static_cast<double>(count) * sizeof(double) >
            static_cast<double>(pages) * static_cast<double>(page_size))
        throw std::bad_alloc();
    return static_cast<std::size_t>(count);
}

std::vector<double> PlasmaModel::build_fine_wavelength_grid(
    const std::vector<double>& wavelengths) const {
    if (wavelengths.empty())
        throw std::invalid_argument(
            "build_fine_wavelength_grid: at least one wavelength is required");
    const double w0 = wavelengths.front();
    const double f = get_minimum_voigt_fwhm(wavelengths) / get_fine_samples_per_fwhm();
    double step = f;
    if (wavelengths.size() >= 2) {
        // Only the first spacing of the input counts; a NaN on either side takes f.
        const double d = wavelengths[1] - w0;
        if (d < f) step = d;
    }
    const std::size_t count = fine_grid_point_count(wavelengths.back() - w0, step);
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
