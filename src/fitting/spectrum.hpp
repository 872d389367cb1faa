#pragma once
/// A measured or simulated spectrum.

#include <vector>

namespace plasmetra {

/// Wavelength-intensity pairs. The record enforces nothing; every consumer expects
/// one irradiance value per wavelength and at least one wavelength.
struct Spectrum {
    std::vector<double> wavelengths;  ///< nm, in recording order
    std::vector<double> irradiance;   ///< one intensity per wavelength
};

}  // namespace plasmetra
