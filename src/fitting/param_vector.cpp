/*
 * Lays out the flat parameter vector of an experiment and names its entries: the model block, then
 * the optional scale factor, then the two ChemCam scales. build_param_vector and parameter_names
 * follow the same order for each model kind, and both take the element order from
 * get_element_names, so values and names line up index by index. model_block_length and
 * parameter_count give the sizes, and build_param_vector checks its result against data.n_params.
 * The layout of each kind is the one ModelLinearization reads by index.
 */
#include "fitting/param_vector.hpp"

#include <stdexcept>

#include "instruments/chemcam.hpp"
#include "models/layer_name.hpp"
#include "models/lte_layers.hpp"
#include "models/lte_shared_layers.hpp"
#include "models/lte_time_integrated.hpp"
#include "models/lte_two_time.hpp"

namespace plasmetra {

namespace {

// std::map iterates in key order, so the symbols come out sorted (e.g. Fe and Ca give Ca, Fe);
// every caller relies on this one order.
std::vector<std::string> keys_of(const std::map<std::string, double>& ratios) {
    std::vector<std::string> keys;
    keys.reserve(ratios.size());
    for (const auto& [symbol, ratio] : ratios) keys.push_back(symbol);
    return keys;
}

// dynamic_cast to a reference throws std::bad_cast when the model is not an LTELayers; an empty
// stack is rejected because the element names are read from its first layer.
const LTELayers& layered(const PlasmaModel& model) {
    const auto& layers = dynamic_cast<const LTELayers&>(model);
    if (layers.layers.empty()) throw std::runtime_error("LTELayers: at least one layer required");
    return layers;
}

// temperature, electron_density, length, then the ratios of `elements`.
void push_state(std::vector<double>& p, const LTEModel& m, const std::vector<std::string>& elements) {
    p.push_back(m.temperature);
    p.push_back(m.electron_density);
    p.push_back(m.length);
    // .at throws std::out_of_range when the model lacks a symbol listed in `elements`, e.g. a
    // later layer missing an element of the first.
    for (const std::string& symbol : elements) p.push_back(m.element_ratio.at(symbol));
}

const char* const state_names[] = {"temperature", "electron_density", "length"};

const char* const time_integrated_names[] = {
    "start_temperature",  "end_temperature",        "tau_temperature",
    "start_electron_density", "end_electron_density", "tau_electron_density",
    "start_length",       "end_length",             "tau_length",
    "integration_time"};

const char* const two_time_names[] = {"early_temperature", "early_electron_density",
                                      "early_length",      "late_temperature",
                                      "late_electron_density", "late_length",
                                      "weight_early"};

}  // namespace

std::vector<std::string> get_element_names(const Experiment& experiment) {
    const PlasmaModel& model = experiment.get_plasma_model();
    switch (model_kind_of(model)) {
        // Layers take their element list from the first layer, and every other layer must hold at
        // least those symbols.
        case LTELayersKind: return keys_of(layered(model).layers.front().element_ratio);
        case LTESharedLayersKind:
            return keys_of(dynamic_cast<const LTESharedLayers&>(model).element_ratio);
        // Every other kind, time-integrated and two-time included, is cast to LTEModel, and
        // std::bad_cast is thrown if that fails.
        default: return keys_of(dynamic_cast<const LTEModel&>(model).element_ratio);
    }
}

// With n_elements = 2 and 3 layers: single zone 5, layers 15, shared layers 11, time-integrated 15
// (3 states, 2 ratios, 10 time values), two-time 12 (3 states, 2 ratios, 7 early/late values);
// unknown kinds give 0.
std::int64_t model_block_length(std::int32_t model_kind, std::int64_t n_elements,
                                std::int64_t n_layers) {
    switch (model_kind) {
        case LTEModelKind: return n_elements + 3;
        case LTELayersKind: return (n_elements + 3) * n_layers;
        case LTESharedLayersKind: return 3 * n_layers + n_elements;
        case LTETimeIntegratedKind: return n_elements + 13;
        case LTETwoTimeKind: return n_elements + 10;
        default: return 0;
    }
}

// Adds one entry for the scale factor and two for the ChemCam scales, all placed after the model
// block.
std::int32_t parameter_count(const EnzymeConstData& data) {
    return static_cast<std::int32_t>(model_block_length(data) + (data.use_scale_factor ? 1 : 0) +
                                     (data.instrument_kind == ChemCamKind ? 2 : 0));
}

std::vector<double> build_param_vector(const Experiment& experiment, const EnzymeConstData& data) {
    const std::vector<std::string> elements = get_element_names(experiment);
    const PlasmaModel& model = experiment.get_plasma_model();
    std::vector<double> p;
    p.reserve(static_cast<std::size_t>(data.n_params));
    switch (data.model_kind) {
        case LTEModelKind: push_state(p, dynamic_cast<const LTEModel&>(model), elements); break;
        case LTELayersKind: {
            const LTELayers& stack = layered(model);
            for (std::int32_t i = 0; i < data.n_layers; ++i)
                push_state(p, stack.layers[static_cast<std::size_t>(i)], elements);
            break;
        }
        case LTESharedLayersKind: {
            const auto& shared = dynamic_cast<const LTESharedLayers&>(model);
            for (std::int32_t i = 0; i < data.n_layers; ++i) {
                const auto k = static_cast<std::size_t>(i);
                // at() rejects per-layer arrays shorter than n_layers with std::out_of_range.
                p.push_back(shared.temperatures.at(k));
                p.push_back(shared.electron_densities.at(k));
                p.push_back(shared.lengths.at(k));
            }
            // Shared ratios come once, after the states of all layers, at 3·n_layers + e.
            for (const std::string& symbol : elements) p.push_back(shared.element_ratio.at(symbol));
            break;
        }
        case LTETimeIntegratedKind: {
            const auto& m = dynamic_cast<const LTETimeIntegrated&>(model);
            push_state(p, m, elements);
            // The ten time values follow the states and ratios starting at n_el + 3, in the order
            // SampleState reads them.
            for (const double v : {m.start_temperature, m.end_temperature, m.tau_temperature,
                                   m.start_electron_density, m.end_electron_density,
                                   m.tau_electron_density, m.start_length, m.end_length,
                                   m.tau_length, m.integration_time})
                p.push_back(v);
            break;
        }
        case LTETwoTimeKind: {
            const auto& m = dynamic_cast<const LTETwoTime&>(model);
            push_state(p, m, elements);
            // Early states land at n_el + 3, late states at n_el + 6, and the weight at n_el + 9.
            for (const double v : {m.early_temperature, m.early_electron_density, m.early_length,
                                   m.late_temperature, m.late_electron_density, m.late_length,
                                   m.weight_early})
                p.push_back(v);
            break;
        }
        default: break;
    }
    if (data.use_scale_factor) p.push_back(experiment.scale_factor);
    if (data.instrument_kind == ChemCamKind) {
        const auto& chemcam = dynamic_cast<const ChemCam&>(experiment.get_instrument());
        p.push_back(chemcam.scale_vio);
        p.push_back(chemcam.scale_visnir);
    }
    // A size mismatch means the element count, layer count, instrument or scale flag no longer
    // matches the one `data` was built with.
    if (p.size() != static_cast<std::size_t>(data.n_params))
        throw std::runtime_error("build_param_vector: the experiment changed since its constant "
                                 "data were built");
    return p;
}

std::vector<std::string> parameter_names(const Experiment& experiment, const EnzymeConstData& data) {
    const std::vector<std::string> elements = get_element_names(experiment);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(data.n_params));
    // States then ratios, each with `prefix`; ratios are named by their symbol.
    auto state_and_elements = [&](const std::string& prefix) {
        for (const char* name : state_names) names.push_back(prefix + name);
        for (const std::string& symbol : elements) names.push_back(prefix + symbol);
    };
    switch (data.model_kind) {
        case LTEModelKind: state_and_elements(""); break;
        case LTELayersKind:
            for (std::int32_t i = 0; i < data.n_layers; ++i)
                state_and_elements(layer_parameter_name(static_cast<std::size_t>(i), ""));
            break;
        case LTESharedLayersKind:
            for (std::int32_t i = 0; i < data.n_layers; ++i)
                for (const char* name : state_names)
                    names.push_back(layer_parameter_name(static_cast<std::size_t>(i), name));
            // Shared ratios are unprefixed and come after the states of all layers.
            names.insert(names.end(), elements.begin(), elements.end());
            break;
        case LTETimeIntegratedKind:
            state_and_elements("");
            names.insert(names.end(), std::begin(time_integrated_names), std::end(time_integrated_names));
            break;
        case LTETwoTimeKind:
            state_and_elements("");
            names.insert(names.end(), std::begin(two_time_names), std::end(two_time_names));
            break;
        default: break;
    }
    // Appended in the same order as in build_param_vector.
    if (data.use_scale_factor) names.emplace_back("scale_factor");
    if (data.instrument_kind == ChemCamKind) {
        names.emplace_back("scale_vio");
        names.emplace_back("scale_visnir");
    }
    return names;
}

}  // namespace plasmetra
