/*
 * Implements a layered plasma in which every layer shares one composition and only the
 * temperature, electron density and length vary from layer to layer. The constructor checks the
 * three state arrays and the composition once. Because the arrays are public, layer_count checks
 * their lengths again each time it is used. calculate_irradiance builds the per-ion line data
 * once, then starts at layer 0 and passes each layer's emission, together with the running
 * radiance buffer, to slab_layer. Names resolve through resolve, which get_parameter and
 * set_parameter share, to a reference into a state array or into the composition map. Line widths
 * come from a temporary LTEModel built for each layer.
 */
#include "models/lte_shared_layers.hpp"

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "atomic/utf8.hpp"
#include "models/composition_lines.hpp"
#include "models/layer_name.hpp"
#include "physics/constants.hpp"
#include "physics/interrupt.hpp"
#include "physics/slab_irradiance.hpp"

namespace plasmetra {

namespace {

const char* const length_mismatch =
    "LTESharedLayers: temperatures, electron_densities and lengths must have the same length";

}  // namespace

LTESharedLayers::LTESharedLayers(std::map<std::string, double> element_ratio,
                                 std::vector<double> temperatures,
                                 std::vector<double> electron_densities,
                                 std::vector<double> lengths)
    : element_ratio(std::move(element_ratio)),
      temperatures(std::move(temperatures)),
      electron_densities(std::move(electron_densities)),
      lengths(std::move(lengths)) {
    // The length check runs before the emptiness check, so ({}, {1e4}, {}) reports the mismatch,
    // not the missing layer.
    if (this->temperatures.size() != this->electron_densities.size() ||
        this->temperatures.size() != this->lengths.size())
        throw std::invalid_argument(length_mismatch);
    // The lengths are already equal here, so an empty temperatures array means all three are
    // empty.
    if (this->temperatures.empty())
        throw std::invalid_argument("LTESharedLayers: at least one layer required");
    // resolve never adds or removes keys, so getting or setting a parameter cannot empty the
    // composition.
    if (this->element_ratio.empty())
        throw std::invalid_argument(
            "LTESharedLayers: element_ratio must contain at least one element");
}

std::shared_ptr<PlasmaModel> LTESharedLayers::clone() const {
    return std::make_shared<LTESharedLayers>(*this);
}

// The public arrays may be changed by native code; a stack whose arrays no longer
// match is refused rather than read past the end of the shorter ones.
std::size_t LTESharedLayers::layer_count() const {
    if (electron_densities.size() != temperatures.size() || lengths.size() != temperatures.size())
        throw std::runtime_error(length_mismatch);
    return temperatures.size();
}

LTEModel LTESharedLayers::layer(std::size_t i) const {
    // There is no bounds check; callers pass i < layer_count(). include_continuum keeps its
    // default of false.
    return LTEModel(element_ratio, temperatures[i], electron_densities[i], lengths[i]);
}

// A name in layer form addresses a layer's state; any other name may only be an
// element of the shared composition.
double& LTESharedLayers::resolve(const std::string& name, const char* operation) {
    const std::string context = std::string("LTESharedLayers::") + operation + ": ";
    // At least one character after "layer_": "layer_" itself is no layer name.
    const LayerName parsed = name.size() >= 7 ? split_layer_name(name) : LayerName{};
    // Any name that fails to parse, such as "layer_" or "layer_x", falls through to the element
    // lookup and so fails unless the composition has that exact key.
    if (parsed.status == LayerName::Status::ok) {
        // The index is checked against the layer count before the cast. With two layers,
        // "layer_2_length" throws std::out_of_range, while "layer_1_mass" throws
        // std::invalid_argument.
        if (parsed.index >= layer_count()) throw std::out_of_range(context + "layer index out of range");
        const auto i = static_cast<std::size_t>(parsed.index);
        if (parsed.rest == "temperature") return temperatures[i];
        if (parsed.rest == "electron_density") return electron_densities[i];
        if (parsed.rest == "length") return lengths[i];
        throw std::invalid_argument(context + "unknown per-layer parameter '" +
                                    escape_invalid_utf8(parsed.rest) + "'");
    }
    const auto entry = element_ratio.find(name);
    if (entry == element_ratio.end())
        throw std::invalid_argument(context + "unknown parameter '" + escape_invalid_utf8(name) +
                                    "'");
    return entry->second;
}

double& LTESharedLayers::get_parameter(const std::string& name) {
    return resolve(name, "get_parameter");
}

void LTESharedLayers::set_parameter(const std::string& name, double value) {
    // The value is written through the reference that get_parameter returns, so both accept
    // exactly the same names.
    resolve(name, "set_parameter") = value;
}

std::vector<std::string> LTESharedLayers::get_parameter_names() const {
    const std::size_t n = layer_count();
    std::vector<std::string> names;
    names.reserve(3 * n + element_ratio.size());
    // For two layers and {"Fe"}, this gives the three layer_0_ names, then the three layer_1_
    // names, then Fe.
    for (std::size_t i = 0; i < n; ++i)
        for (const char* state : {"temperature", "electron_density", "length"})
            names.push_back(layer_parameter_name(i, state));
    for (const auto& [symbol, ratio] : element_ratio) names.push_back(symbol);
    return names;
}

std::vector<double> LTESharedLayers::calculate_irradiance(
    const std::vector<double>& wavelengths) const {
    const std::size_t n = layer_count();
    // The layers differ only in their state: the per-ion data are assembled once.
    const CompositionLines lines(element_ratio);
    // The radiance starts at zero, so layer 0 is lit by no background.
    std::vector<double> radiance(wavelengths.size(), 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // Polls once per layer, before that layer's work.
        poll_interrupt();
        const std::vector<double> emission =
            lines.emission_coefficient(temperatures[i], electron_densities[i], lengths[i],
                                       wavelengths);
        physics::slab_layer(temperatures[i], lengths[i], wavelengths.data(),
                            static_cast<std::int64_t>(radiance.size()), emission.data(),
                            radiance.data());
    }
    return radiance;
}

double LTESharedLayers::get_minimum_voigt_fwhm(const std::vector<double>& wavelengths) const {
    const std::size_t n = layer_count();
    // If no layer reports a narrower line, no_line_width is returned unchanged.
    double narrowest = physics::no_line_width;
    for (std::size_t i = 0; i < n; ++i) {
        const double fwhm = layer(i).get_minimum_voigt_fwhm(wavelengths);
        if (fwhm < narrowest) narrowest = fwhm;  // a NaN never wins
    }
    return narrowest;
}

}  // namespace plasmetra
