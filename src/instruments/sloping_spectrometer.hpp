#pragma once
/// Spectrometer whose Gaussian line-spread function widens linearly with
/// wavelength: FWHM(λ) = fwhm_slope·λ + fwhm_intercept.

#include <memory>
#include <vector>

#include "instruments/instrument.hpp"

namespace plasmetra {

class SlopingSpectrometer : public Instrument {
public:
    double fwhm_slope;      ///< FWHM growth per nm of wavelength (dimensionless)
    double fwhm_intercept;  ///< FWHM at zero wavelength, nm

    SlopingSpectrometer(double fwhm_slope, double fwhm_intercept)
        : fwhm_slope(fwhm_slope), fwhm_intercept(fwhm_intercept) {}

    /// With sigma(λ) = a·λ + b, the coordinate u = ln(a·λ + b)/a has unit width
    /// everywhere: the model is evaluated on as many points as outputs, uniform in
    /// u, convolved there with one Gaussian and interpolated back. No wavelength
    /// gives an empty result. std::invalid_argument, before the model is
    /// evaluated, when the outputs are fewer than two, not finite or not strictly
    /// ascending, when the coordinate is undefined (a zero or non-finite slope, a
    /// width that is not positive at the first or last wavelength, so at some
    /// output) or when the outputs lie so far apart against the line width that
    /// the kernel underflows to a zero sum.
    std::vector<double> calculate_spectrum(const std::vector<double>& wavelengths,
                                           const PlasmaModel& model) const override;
    std::shared_ptr<Instrument> clone() const override;
};

/// Checks that the warped coordinate of output wavelengths `w` is defined for the
/// standard deviation a·λ + b and the warped step `du`: std::invalid_argument for
/// fewer than two wavelengths, a zero or non-finite slope, a width that is not
/// positive at the first or last wavelength, or a step that is not positive.
void require_sloping_coordinate(const std::vector<double>& w, double a, double b, double du);

/// Checks that the kernel, the unit Gaussian in u sampled at the warped step
/// `du`, has a positive finite `sum` to normalise by; otherwise
/// std::invalid_argument that sets the output spacing against the line width
/// (standard deviation a·λ + b at the first output wavelength `first`).
void require_sloping_kernel(double sum, double du, double first, double a, double b);

}  // namespace plasmetra
