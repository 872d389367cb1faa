/*
 * Holds one LTEModel per layer, built from parallel per-layer vectors. Parameter names of the form
 * "layer_" + index + "_" + name are split by split_layer_name, and the resulting part is passed to
 * that layer's own accessors. Irradiance is accumulated in one radiance buffer by passing each
 * layer's emission coefficients through slab_layer in index order. The narrowest Voigt width is
 * the minimum over all layers.
 */
#include "models/lte_layers.hpp"

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "models/layer_name.hpp"
#include "physics/constants.hpp"
#include "physics/interrupt.hpp"
#include "physics/slab_irradiance.hpp"

namespace plasmetra {

LTELayers::LTELayers(std::vector<std::map<std::string, double>> element_ratios,
                     std::vector<double> temperatures, std::vector<double> electron_densities,
                     std::vector<double> lengths) {
    const std::size_t n = element_ratios.size();
    // The size check comes before the empty check, so mismatched sizes are reported even when the
    // first vector is empty.
    if (temperatures.size() != n || electron_densities.size() != n || lengths.size() != n)
        throw std::invalid_argument("All input vectors must have the same size");
    if (n == 0) throw std::invalid_argument("Input vectors cannot be empty");
    layers.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        layers.emplace_back(element_ratios[i], temperatures[i], electron_densities[i], lengths[i]);
}

std::shared_ptr<PlasmaModel> LTELayers::clone() const { return std::make_shared<LTELayers>(*this); }

// Turns each failing split status into std::invalid_argument. The returned reference points into
// layers and is valid only while that vector is not resized.
LTEModel& LTELayers::layer_of(const std::string& name, std::string& rest) {
    LayerName parsed = split_layer_name(name);
    switch (parsed.status) {
        case LayerName::Status::no_prefix:
            throw std::invalid_argument("Parameter name must start with 'layer_'");
        case LayerName::Status::no_separator:
            throw std::invalid_argument(
                "Invalid parameter name format. Expected: layer_X_parameter");
        case LayerName::Status::bad_index:
            throw std::invalid_argument("Invalid layer index in parameter name");
        case LayerName::Status::ok:
            break;
    }
    // The index is compared while it is still 64-bit, so a huge value such as "-1" (2^64 − 1)
    // throws out_of_range instead of being narrowed by the cast.
    if (parsed.index >= layers.size()) throw std::out_of_range("Layer index out of range");
    rest = std::move(parsed.rest);
    return layers[static_cast<std::size_t>(parsed.index)];
}

// Returns a reference into the selected layer, so writing through it changes that layer directly.
double& LTELayers::get_parameter(const std::string& name) {
    std::string rest;
    LTEModel& layer = layer_of(name, rest);
    return layer.get_parameter(rest);
}

void LTELayers::set_parameter(const std::string& name, double value) {
    std::string rest;
    LTEModel& layer = layer_of(name, rest);
    layer.set_parameter(rest, value);
}

// Names come grouped by layer, from layer 0 upward, each in the order its layer reports them.
std::vector<std::string> LTELayers::get_parameter_names() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < layers.size(); ++i)
        for (const std::string& name : layers[i].get_parameter_names())
            names.push_back(layer_parameter_name(i, name));
    return names;
}

std::vector<double> LTELayers::calculate_irradiance(const std::vector<double>& wavelengths) const {
    std::vector<double> radiance(wavelengths.size(), 0.0);
    for (const LTEModel& layer : layers) {
        // Checked once per layer, before that layer's emission is computed.
        poll_interrupt();
        const std::vector<double> emission = layer.calculate_emission_coefficient(wavelengths);
        // Each call receives the buffer that already holds the contributions of the earlier
        // layers.
        physics::slab_layer(layer.temperature, layer.length, wavelengths.data(),
                            static_cast<std::int64_t>(radiance.size()), emission.data(),
                            radiance.data());
    }
    return radiance;
}

double LTELayers::get_minimum_voigt_fwhm(const std::vector<double>& wavelengths) const {
    double narrowest = physics::no_line_width;
    for (const LTEModel& layer : layers) {
        const double fwhm = layer.get_minimum_voigt_fwhm(wavelengths);
        // The minimum starts at no_line_width, so if every layer reports that value it is returned
        // unchanged.
        if (fwhm < narrowest) narrowest = fwhm;  // a NaN never wins
    }
    return narrowest;
}

}  // namespace plasmetra
