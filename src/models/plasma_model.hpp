#pragma once
/// The interface every plasma model implements, and the fine wavelength grid that
/// the FFT spectrometers and the flat pipeline evaluate models on.

#include <memory>
#include <string>
#include <vector>

namespace plasmetra {

class PlasmaModel {
public:
    /// Spectral radiance towards the observer, W m^-3 sr^-1, one value per
    /// wavelength (nm), in input order. Leaves the model unchanged.
    virtual std::vector<double> calculate_irradiance(
        const std::vector<double>& wavelengths) const = 0;
    /// The stored value of a named parameter; writing through it changes the model.
    virtual double& get_parameter(const std::string& name) = 0;
    virtual void set_parameter(const std::string& name, double value) = 0;
    /// Every name get_parameter and set_parameter accept, in the model's order.
    virtual std::vector<std::string> get_parameter_names() const = 0;
    /// Narrowest positive Voigt FWHM (nm) of the lines the model would draw in the
    /// range of `wavelengths`; the largest finite double when there is none.
    virtual double get_minimum_voigt_fwhm(const std::vector<double>& wavelengths) const = 0;
    /// Deep copy of the concrete model.
    virtual std::shared_ptr<PlasmaModel> clone() const = 0;
    virtual ~PlasmaModel() = default;

    /// get_minimum_voigt_fwhm / fine samples per FWHM, without comparing with the
    /// spacing of `wavelengths`.
    double get_fine_grid_spacing(const std::vector<double>& wavelengths) const;

    /// Uniform grid from wavelengths[0] with step min(w[1] - w[0], fine spacing),
    /// covering wavelengths.back(), at least two points. One wavelength: the fine
    /// spacing is the step. No wavelength: std::invalid_argument.
    std::vector<double> build_fine_wavelength_grid(const std::vector<double>& wavelengths) const;

protected:
    PlasmaModel() = default;
    PlasmaModel(const PlasmaModel&) = default;
    PlasmaModel& operator=(const PlasmaModel&) = default;
    PlasmaModel(PlasmaModel&&) = default;
    PlasmaModel& operator=(PlasmaModel&&) = default;
};

/// Number of points of a uniform grid of `step` covering `span` (at least 2), as
/// the fine-grid rule counts them; AllocationError (a std::bad_alloc) when the grid
/// could not exist in memory.
std::size_t fine_grid_point_count(double span, double step);

}  // namespace plasmetra
