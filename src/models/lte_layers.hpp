#pragma once
/// A spatially inhomogeneous plasma seen along one line of sight: a stack of
/// uniform zones, each a complete LTEModel with its own composition, state and
/// continuum switch, whose radiation passes through the zones in front of it.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "models/lte_model.hpp"
#include "models/plasma_model.hpp"

namespace plasmetra {

class LTELayers : public PlasmaModel {
public:
    /// The zones, by value. Layer 0 lies farthest from the observer, the last one
    /// nearest. The count is fixed once constructed.
    std::vector<LTEModel> layers;

    /// Layer i is LTEModel(element_ratios[i], temperatures[i],
    /// electron_densities[i], lengths[i]). std::invalid_argument when the four
    /// lists differ in length or are empty; the values are not validated.
    LTELayers(std::vector<std::map<std::string, double>> element_ratios,
              std::vector<double> temperatures, std::vector<double> electron_densities,
              std::vector<double> lengths);

    /// Radiative transfer from layer 0 towards the observer: each layer attenuates
    /// what reaches it by exp(−ε·L/B) and adds its own (1 − exp(−ε·L/B))·B.
    std::vector<double> calculate_irradiance(const std::vector<double>& wavelengths) const override;
    /// "layer_" + index + "_" + a name of that layer (see split_layer_name);
    /// std::invalid_argument for a malformed name, std::out_of_range for an index
    /// past the last layer.
    double& get_parameter(const std::string& name) override;
    void set_parameter(const std::string& name, double value) override;
    /// Every layer's names with its "layer_<i>_" prefix, layer by layer.
    std::vector<std::string> get_parameter_names() const override;
    /// The narrowest line of any layer.
    double get_minimum_voigt_fwhm(const std::vector<double>& wavelengths) const override;
    std::shared_ptr<PlasmaModel> clone() const override;
    ~LTELayers() override = default;

    LTELayers(const LTELayers&) = default;
    LTELayers& operator=(const LTELayers&) = default;
    LTELayers(LTELayers&&) = default;
    LTELayers& operator=(LTELayers&&) = default;

private:
    LTEModel& layer_of(const std::string& name, std::string& rest);
};

}  // namespace plasmetra
