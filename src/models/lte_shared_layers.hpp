#pragma once
/// A layered plasma whose layers share one elemental composition: only the state
/// (temperature, electron density, length) changes from layer to layer. For
/// inverse problems that seek one composition for the whole plasma.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "models/lte_model.hpp"
#include "models/plasma_model.hpp"

namespace plasmetra {

class LTESharedLayers : public PlasmaModel {
public:
    /// Element symbol → mass ratio, shared by every layer.
    std::map<std::string, double> element_ratio;
    /// One entry per layer, layer 0 farthest from the observer. The layer count is
    /// the length of `temperatures`; the three arrays must stay equally long.
    std::vector<double> temperatures;        ///< K
    std::vector<double> electron_densities;  ///< m⁻³
    std::vector<double> lengths;             ///< m

    /// std::invalid_argument when the three arrays differ in length, are empty,
    /// or the composition is empty.
    LTESharedLayers(std::map<std::string, double> element_ratio, std::vector<double> temperatures,
                    std::vector<double> electron_densities, std::vector<double> lengths);

    /// The transfer of LTELayers through layers that differ only in their state;
    /// line emission only.
    std::vector<double> calculate_irradiance(const std::vector<double>& wavelengths) const override;
    /// "layer_<i>_temperature", "layer_<i>_electron_density", "layer_<i>_length"
    /// or an element symbol of the shared composition.
    double& get_parameter(const std::string& name) override;
    void set_parameter(const std::string& name, double value) override;
    /// The three state names of each layer in layer order, then the element
    /// symbols in map order.
    std::vector<std::string> get_parameter_names() const override;
    double get_minimum_voigt_fwhm(const std::vector<double>& wavelengths) const override;
    std::shared_ptr<PlasmaModel> clone() const override;
    ~LTESharedLayers() override = default;

    LTESharedLayers(const LTESharedLayers&) = default;
    LTESharedLayers& operator=(const LTESharedLayers&) = default;
    LTESharedLayers(LTESharedLayers&&) = default;
    LTESharedLayers& operator=(LTESharedLayers&&) = default;

private:
    /// The length of `temperatures`; std::runtime_error when the other two arrays
    /// differ from it.
    std::size_t layer_count() const;
    /// Layer i as a single-zone model, continuum off.
    LTEModel layer(std::size_t i) const;
    double& resolve(const std::string& name, const char* operation);
};

}  // namespace plasmetra
