#pragma once
/// The LTB Aryelle echelle spectrometer.

#include <memory>
#include <vector>

#include "instruments/instrument.hpp"

namespace plasmetra {

class Aryelle : public Instrument {
public:
    /// Gaussian standard deviation (nm) at wavelength λ (nm): λ·slope + intercept.
    static constexpr double sigma_slope = 6.3984e-5;
    static constexpr double sigma_intercept = 0.0033232;
    /// Half width of the integration window, in standard deviations.
    static constexpr double window_sigmas = 4.0;

    /// Direct integration over the output wavelengths themselves (no fine grid, no
    /// FFT): for each output λ_i, the trapezoid rule of the Gaussian of width
    /// sigma(λ_i) times the irradiance over every interval of outputs strictly
    /// inside λ_i ± 4·sigma(λ_i). The last output is never integrated and stays 0.
    /// The window search needs ascending (non-decreasing) finite wavelengths, and
    /// the Gaussian a positive width at each: std::invalid_argument otherwise,
    /// before the model is evaluated.
    std::vector<double> calculate_spectrum(const std::vector<double>& wavelengths,
                                           const PlasmaModel& model) const override;
    std::shared_ptr<Instrument> clone() const override;
};

/// Checks that the Gaussian of every output wavelength (non-decreasing, finite)
/// has a positive width; std::invalid_argument otherwise.
void require_aryelle_widths(const std::vector<double>& wavelengths);

}  // namespace plasmetra
