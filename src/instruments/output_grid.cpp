#include "instruments/output_grid.hpp"

#include <cstdio>
#include <stdexcept>

namespace plasmetra {

std::string format_wavelength(double value) {
    char text[32];
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        double back = 0.0;
        if (std::sscanf(text, "%lf", &back) == 1 && back == value) break;
    }
    return text;
}

void require_ascending_start(const std::string& who, const std::vector<double>& wavelengths) {
    if (wavelengths.size() < 2)
        throw std::invalid_argument(who + ": at least two output wavelengths are required, got " +
                                    std::to_string(wavelengths.size()));
    if (!(wavelengths[1] > wavelengths[0]))
        throw std::invalid_argument(who + ": output wavelengths must be ascending, got " +
                                    format_wavelength(wavelengths[0]) + " followed by " +
                                    format_wavelength(wavelengths[1]));
}

void require_non_decreasing(const std::string& who, const std::vector<double>& wavelengths) {
    for (std::size_t j = 1; j < wavelengths.size(); ++j) {
        if (!(wavelengths[j] >= wavelengths[j - 1]))
            throw std::invalid_argument(who + ": output wavelengths must be ascending, got " +
                                        format_wavelength(wavelengths[j - 1]) + " followed by " +
                                        format_wavelength(wavelengths[j]));
    }
}

}  // namespace plasmetra
