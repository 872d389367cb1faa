/*
 * Checks that output wavelength grids are finite and ascending, and formats numbers for the
 * messages these checks and the spectrometers raise. The three public checks share one pass,
 * differing only in strictness and in a minimum count.
 */
#include "instruments/output_grid.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace plasmetra {

// Tries 6 to 17 significant digits and keeps the first text that reads back as the same double; 17
// digits always round-trip a double. For example, 0.1 stops at 6 digits as "0.1".
std::string format_wavelength(double value) {
    if (std::isnan(value)) return "nan";  // its sign bit means nothing
    char text[32];
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        double back = 0.0;
        if (std::sscanf(text, "%lf", &back) == 1 && back == value) break;
    }
    return text;
}

namespace {

// One pass over the grid: each wavelength must be finite and above (or, with
// `strict` false, not below) the one before it.
void require_ordered(const std::string& who, const std::vector<double>& wavelengths, bool strict) {
    for (std::size_t j = 0; j < wavelengths.size(); ++j) {
        const double w = wavelengths[j];
        if (!std::isfinite(w))
            throw std::invalid_argument(who + ": output wavelengths must be finite, got " +
                                        format_wavelength(w) + " at index " + std::to_string(j));
        // The first wavelength has no predecessor, so only its finiteness is checked.
        if (j == 0) continue;
        const double before = wavelengths[j - 1];
        // Both values are already known to be finite here. Strict mode rejects repeats (500
        // followed by 500); non-strict mode accepts them.
        if (strict ? !(w > before) : !(w >= before))
            throw std::invalid_argument(who + ": output wavelengths must be ascending, got " +
                                        format_wavelength(before) + " followed by " +
                                        format_wavelength(w) + " at indexes " +
                                        std::to_string(j - 1) + " and " + std::to_string(j));
    }
}

}  // namespace

void require_ascending(const std::string& who, const std::vector<double>& wavelengths) {
    require_ordered(who, wavelengths, true);
}

void require_ascending_grid(const std::string& who, const std::vector<double>& wavelengths) {
    // With fewer than two wavelengths no step can be derived, so empty or single grids fail before
    // the order pass.
    if (wavelengths.size() < 2)
        throw std::invalid_argument(who + ": at least two output wavelengths are required, got " +
                                    std::to_string(wavelengths.size()));
    require_ordered(who, wavelengths, true);
}

void require_non_decreasing(const std::string& who, const std::vector<double>& wavelengths) {
    require_ordered(who, wavelengths, false);
}

std::string format_significant(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

}  // namespace plasmetra
