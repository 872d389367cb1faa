#pragma once
/// Spectrometer with one Voigt line-spread function over the whole spectrum.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "instruments/instrument.hpp"

namespace plasmetra {

class GenericSpectrometer : public Instrument {
public:
    double sigma;  ///< Gaussian standard deviation, nm
    double gamma;  ///< Lorentzian half width at half maximum, nm

    GenericSpectrometer(double sigma, double gamma) : sigma(sigma), gamma(gamma) {}

    /// Evaluates the model on its fine grid over the output range, convolves with
    /// the unit-sum Voigt kernel (linear convolution by FFT, the spectrum taken as
    /// zero outside the grid), sets negative values to zero and interpolates
    /// linearly at `wavelengths`. Needs a positive finite sigma, a finite gamma not
    /// below 0, a kernel that can be normalised on the fine grid and at least two
    /// output wavelengths, finite and strictly ascending (std::invalid_argument
    /// otherwise, before the model is evaluated).
    std::vector<double> calculate_spectrum(const std::vector<double>& wavelengths,
                                           const PlasmaModel& model) const override;
    /// calculate_spectrum, its messages naming `who` (a ChemCam detector).
    std::vector<double> calculate_spectrum_as(const std::string& who,
                                              const std::vector<double>& wavelengths,
                                              const PlasmaModel& model) const;
    std::shared_ptr<Instrument> clone() const override;
};

/// The widths of a Voigt line-spread function that can be formed: sigma positive
/// and finite, gamma finite and not below 0. A width of 0 leaves no profile to
/// sample (every kernel value 0/0). std::invalid_argument naming `who`, the
/// property and its value otherwise.
void require_voigt_widths(const std::string& who, double sigma, double gamma);

/// Calls `build` and returns its result; a std::invalid_argument it throws (a
/// kernel that cannot be normalised) is thrown again with "who: " before its text.
template <class F>
auto in_name_of(const std::string& who, F&& build) -> decltype(build()) {
    try {
        return build();
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(who + ": " + e.what());
    }
}

/// Half width (nm) beyond which the normalised Voigt profile of (sigma, gamma)
/// stays at or below `accuracy` times its peak: 60 bisection steps in
/// [0, 4·sigma + 300·gamma], returning the upper end (so the bracket's upper
/// bound when the profile there is still above the threshold).
double compute_kernel_extent(double sigma, double gamma, double accuracy);

/// The unit-sum kernel of 2e + 1 samples at spacing `step` (nm), centred on
/// sample e, where e = ceil(compute_kernel_extent / step) (0 when that is not
/// positive or NaN). AllocationError (a std::bad_alloc) when the kernel could not
/// exist in memory; std::invalid_argument when its samples have no positive
/// finite sum to normalise by.
std::vector<double> build_voigt_kernel(double sigma, double gamma, double accuracy, double step);

/// Linear convolution of `signal` with a centred odd-length `kernel` by FFT,
/// negative values and NaN of the result set to 0; one value per signal sample.
std::vector<double> convolve_clamped(const std::vector<double>& signal,
                                     const std::vector<double>& kernel);

}  // namespace plasmetra
