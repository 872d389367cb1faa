#pragma once
/// Checks of the output wavelength grids that the spectrometers can work with, and
/// the index arithmetic of sampling a uniform grid.

#include <cstdint>
#include <string>
#include <vector>

namespace plasmetra {

/// Every wavelength finite and above the one before it, checked in one pass:
/// the FFT spectrometers sample a grid laid from the first to the last wavelength
/// and interpolate each output inside it, so a wavelength out of order or not
/// finite would be sampled from the wrong place or spoil the whole result.
/// std::invalid_argument naming `who`, the first offending index and its values.
void require_ascending(const std::string& who, const std::vector<double>& wavelengths);

/// At least two wavelengths, as the fine grid needs them (its step comes from
/// their spacing), then require_ascending; std::invalid_argument naming `who`.
void require_ascending_grid(const std::string& who, const std::vector<double>& wavelengths);

/// Every wavelength finite and none below the one before it (repeats allowed), as
/// binary searches over them need; std::invalid_argument naming `who`, the first
/// offending index and its values.
void require_non_decreasing(const std::string& who, const std::vector<double>& wavelengths);

/// A wavelength for messages: shortest text that reads back to the same double.
std::string format_wavelength(double value);

/// A number for messages to `digits` significant digits (printf's %g).
std::string format_significant(double value, int digits);

/// t truncated toward zero as a signed 64-bit integer, with the result the
/// processor gives where the value does not fit (NaN, infinities, |t| >= 2^63):
/// the most negative value. Keeps the conversion defined for any input.
inline std::int64_t truncate_to_int64(double t) {
    if (t >= -9223372036854775808.0 && t < 9223372036854775808.0)
        return static_cast<std::int64_t>(t);
    return INT64_MIN;
}

}  // namespace plasmetra
