#pragma once
/// The three-detector ChemCam spectrometer of the Mars Science Laboratory rover.

#include <array>
#include <memory>
#include <vector>

#include "instruments/instrument.hpp"

namespace plasmetra {

/// The detectors {lowest wavelength, highest wavelength, Gaussian FWHM}, nm, in
/// the order UV, VIO, VISNIR. Output wavelengths outside all three receive 0.
inline constexpr std::array<std::array<double, 3>, 3> CHEMCAM_RANGES = {{
    {240.1, 342.2, 0.15},
    {382.1, 469.3, 0.2},
    {474.0, 906.5, 0.61},
}};

class ChemCam : public Instrument {
public:
    double scale_vio = 1.0;     ///< scale of the VIO detector relative to UV
    double scale_visnir = 1.0;  ///< scale of the VISNIR detector relative to UV

    /// Each detector is a generic Gaussian spectrometer (gamma 0) run on the
    /// output wavelengths from the first to the last one inside its range (bounds
    /// inclusive), times its scale. A detector that has exactly one output
    /// wavelength in its range has no spacing to build its fine grid from: that
    /// sample receives 0, like the gaps between the detectors.
    std::vector<double> calculate_spectrum(const std::vector<double>& wavelengths,
                                           const PlasmaModel& model) const override;
    std::shared_ptr<Instrument> clone() const override;
};

}  // namespace plasmetra
