#pragma once
/// Spectrometer with one Voigt line-spread function over the whole spectrum.

#include <memory>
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
    /// linearly at `wavelengths`. Needs at least two output wavelengths, the first
    /// two strictly ascending (std::invalid_argument otherwise).
    std::vector<double> calculate_spectrum(const std::vector<double>& wavelengths,
                                           const PlasmaModel& model) const override;
    /// calculate_spectrum, its messages naming `who` (a ChemCam detector).
    std::vector<double> calculate_spectrum_as(const std::string& who,
                                              const std::vector<double>& wavelengths,
                                              const PlasmaModel& model) const;
    std::shared_ptr<Instrument> clone() const override;
};

/// Half width (nm) beyond which the normalised Voigt profile of (sigma, gamma)
/// stays at or below `accuracy` times its peak: 60 bisection steps in
/// [0, 4·sigma + 300·gamma], returning the upper end (so the bracket's upper
/// bound when the profile there is still above the threshold).
double compute_kernel_extent(double sigma, double gamma, double accuracy);

/// The unit-sum kernel of 2e + 1 samples at spacing `step` (nm), centred on
/// sample e, where e = ceil(compute_kernel_extent / step) (0 when that is not
/// positive or NaN). AllocationError (a std::bad_alloc) when the kernel could not
/// exist in memory.
std::vector<double> build_voigt_kernel(double sigma, double gamma, double accuracy, double step);

/// Linear convolution of `signal` with a centred odd-length `kernel` by FFT,
/// negative values and NaN of the result set to 0; one value per signal sample.
std::vector<double> convolve_clamped(const std::vector<double>& signal,
                                     const std::vector<double>& kernel);

}  // namespace plasmetra
