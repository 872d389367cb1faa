#pragma once
/// One homogeneous slab of plasma in local thermodynamic equilibrium: composition
/// as mass ratios, temperature, electron density and length along the line of
/// sight. The building block of every other model.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "atomic/database.hpp"
#include "models/plasma_model.hpp"

namespace plasmetra {

class LTEModel : public PlasmaModel {
public:
    /// Element symbol → stage fractions, neutral first.
    using Populations = std::map<std::string, std::vector<double>>;
    /// Ion name → its selected lines (copies of the table records) with their
    /// integrated emission coefficients (W·m⁻³·sr⁻¹), in table order.
    using SelectedLines = std::map<std::string, std::vector<std::pair<EmissionLine, double>>>;
    /// (ion, wavelength nm, integrated emission coefficient, Voigt FWHM nm, acc).
    using LineRecord = std::tuple<std::string, double, double, double, double>;

    /// Element symbol → mass ratio. Keys sort byte-wise; that order is the element
    /// order of every computation. Only the proportions of the ratios matter.
    std::map<std::string, double> element_ratio;
    double temperature;       ///< K
    double electron_density;  ///< m⁻³
    double length;            ///< m, path length through the slab
    /// Adds free-free and free-bound emission to the line emission.
    bool include_continuum = false;

    /// Stores everything as given; validates nothing.
    LTEModel(std::map<std::string, double> element_ratio, double temperature,
             double electron_density, double length);

    // --- PlasmaModel --------------------------------------------------------------
    std::vector<double> calculate_irradiance(const std::vector<double>& wavelengths) const override;
    /// "temperature", "electron_density", "length" or a key of element_ratio;
    /// anything else is std::invalid_argument.
    double& get_parameter(const std::string& name) override;
    void set_parameter(const std::string& name, double value) override;
    /// The three fixed names, then the element symbols in map order.
    std::vector<std::string> get_parameter_names() const override;
    double get_minimum_voigt_fwhm(const std::vector<double>& wavelengths) const override;
    std::shared_ptr<PlasmaModel> clone() const override;
    ~LTEModel() override = default;

    LTEModel(const LTEModel&) = default;
    LTEModel& operator=(const LTEModel&) = default;
    LTEModel(LTEModel&&) = default;
    LTEModel& operator=(LTEModel&&) = default;

    // --- populations and densities (tables read by ion name) ----------------------
    /// Stage fractions of every element of the composition.
    Populations get_population_fractions() const;
    /// Charge per unit mass of the mixture: Σ ratio / mass · Σ_{i ≥ 1} i·P[i].
    /// Elements with fewer than two modelled stages add nothing and need no entry.
    double calculate_f_sum(const Populations& populations) const;
    /// Number density (m⁻³) of every element, such that the ions carry exactly the
    /// electron density.
    std::map<std::string, double> _calculate_element_fractions() const;

    // --- emission -------------------------------------------------------------------
    /// Spectral emission coefficient (W·m⁻⁴·sr⁻¹) at each wavelength (nm), with the
    /// continuum when include_continuum is set.
    std::vector<double> calculate_emission_coefficient(const std::vector<double>& wavelengths) const;
    /// (free-free, free-bound) continuum emission coefficients at each wavelength,
    /// hydrogen-like with Gaunt factors 1.
    std::pair<std::vector<double>, std::vector<double>> calculate_continuum_emission(
        const std::vector<double>& wavelengths) const;
    /// Adds free-free plus free-bound emission to `emission` (one value per
    /// wavelength; another count is std::runtime_error and changes nothing).
    void add_continuum_emission(const std::vector<double>& wavelengths,
                                std::vector<double>& emission) const;

    // --- line list (descriptive; the irradiance uses the emission kernel) ------------
    /// Lines in [wavelengths.front(), wavelengths.back()] whose peak irradiance
    /// exceeds the accuracy fraction of the strongest one, and that strongest peak.
    std::pair<SelectedLines, double> get_emission_coefficient_data(
        const std::vector<double>& wavelengths) const;
    std::vector<LineRecord> get_lines(const std::vector<double>& wavelengths) const;
    /// Integrated emission coefficient (W·m⁻³·sr⁻¹) of one line of stage `stage`
    /// of an element of number density `element_density` (m⁻³).
    double calculate_emission_for_one_line(std::uint32_t stage, double element_density,
                                           const std::vector<double>& populations,
                                           double partition_function,
                                           const EmissionLine& line) const;
};

}  // namespace plasmetra
