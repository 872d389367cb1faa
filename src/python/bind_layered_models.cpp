// The layered models: LTELayers, a stack of single-zone models whose layers Python
// reads and changes as LTEModel views, and LTESharedLayers, whose layers share one
// composition.
//
// A layer view shares the ownership of the layered model it belongs to (a
// std::shared_ptr aliasing the owner's control block), besides keeping the Python
// owner alive: the layers a view points into live as long as the view does,
// whatever happens to the Python object it came from or to the experiment that
// held that object.

#include "pybind.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/lte_layers.hpp"
#include "models/lte_shared_layers.hpp"

namespace pm = plasmetra;
using plasmetra::bindings::ArrayArg;
using plasmetra::bindings::irradiance;
using plasmetra::bindings::parameter_value;
using plasmetra::bindings::result_keeps_alive;
using plasmetra::bindings::to_numpy;
using plasmetra::bindings::to_vector;

namespace {

using Composition = std::map<std::string, double>;

// Item by item, in list order: the first item that does not convert stops the
// construction with the binding layer's cast error (RuntimeError).
template <class T>
std::vector<T> items_of(const py::list& list) {
    std::vector<T> values;
    values.reserve(list.size());
    for (const py::handle item : list) values.push_back(item.cast<T>());
    return values;
}

// --- LTELayers ------------------------------------------------------------------

pm::LTELayers make_layers(const py::list& element_ratios, const py::list& temperatures,
                          const py::list& electron_densities, const py::list& lengths) {
    auto ratios = items_of<Composition>(element_ratios);
    auto t = items_of<double>(temperatures);
    auto ne = items_of<double>(electron_densities);
    auto l = items_of<double>(lengths);
    return pm::LTELayers(std::move(ratios), std::move(t), std::move(ne), std::move(l));
}

std::shared_ptr<pm::LTEModel> layer_view(const std::shared_ptr<pm::LTELayers>& owner,
                                         std::uint64_t index) {
    if (index >= owner->layers.size()) throw std::out_of_range("Layer index out of range");
    return {owner, &owner->layers[static_cast<std::size_t>(index)]};
}

std::size_t layer_count(const pm::LTELayers& model) { return model.layers.size(); }

std::string layers_text(const pm::LTELayers& model) {
    return "LTELayers(" + std::to_string(model.layers.size()) + " layers)";
}

// --- LTESharedLayers ----------------------------------------------------------------

pm::LTESharedLayers make_shared_layers(const py::dict& element_ratio,
                                       const py::list& temperatures,
                                       const py::list& electron_densities,
                                       const py::list& lengths) {
    auto ratios = element_ratio.cast<Composition>();
    auto t = items_of<double>(temperatures);
    auto ne = items_of<double>(electron_densities);
    auto l = items_of<double>(lengths);
    return pm::LTESharedLayers(std::move(ratios), std::move(t), std::move(ne), std::move(l));
}

std::size_t shared_layer_count(const pm::LTESharedLayers& model) {
    return model.temperatures.size();
}

std::string shared_layers_text(const pm::LTESharedLayers& model) {
    return "LTESharedLayers(" + std::to_string(model.temperatures.size()) + " layers, " +
           std::to_string(model.element_ratio.size()) + " elements)";
}

}  // namespace

void bind_layered_models(py::module_& m) {
    py::classh<pm::LTELayers, pm::PlasmaModel>(m, "LTELayers", R"doc(
    Multi-layer plasma model for spatially varying plasmas.

    A stack of homogeneous LTE zones along the line of sight, built from four
    lists of equal length: LTELayers(element_ratios, temperatures,
    electron_densities, lengths), one composition (element symbol to mass ratio),
    temperature (K), electron density (m^-3) and length (m) per layer. Layer 0
    lies farthest from the observer; each layer absorbs what the layers behind it
    emit and adds its own emission. Indexing returns a layer as an LTEModel that
    belongs to this model: changes made through it change this model. Layer
    parameters are named "layer_<index>_<name>", e.g. "layer_1_temperature".
    )doc")
        .def(py::init(&make_layers))
        .def("get_parameter", &parameter_value<pm::LTELayers>)
        .def("set_parameter", &pm::LTELayers::set_parameter)
        .def("get_parameter_names", &pm::LTELayers::get_parameter_names)
        .def("calculate_irradiance", &irradiance<pm::LTELayers>)
        .def("__repr__", &layers_text)
        .def("__len__", &layer_count)
        .def("__getitem__", &layer_view, result_keeps_alive<1>());

    py::classh<pm::LTESharedLayers, pm::PlasmaModel>(m, "LTESharedLayers", R"doc(
    Multi-layer LTE plasma model with one shared elemental composition.

    LTESharedLayers(element_ratio, temperatures, electron_densities, lengths):
    one composition (element symbol to mass ratio) for every layer, and one
    temperature (K), electron density (m^-3) and length (m) per layer, layer 0
    farthest from the observer. Layer states are named "layer_<index>_temperature",
    "layer_<index>_electron_density" and "layer_<index>_length"; the shared ratios
    by their element symbols.
    )doc")
        .def(py::init(&make_shared_layers))
        .def("get_parameter", &parameter_value<pm::LTESharedLayers>)
        .def("set_parameter", &pm::LTESharedLayers::set_parameter)
        .def("get_parameter_names", &pm::LTESharedLayers::get_parameter_names)
        .def("calculate_irradiance", &irradiance<pm::LTESharedLayers>)
        .def("__repr__", &shared_layers_text)
        .def("__len__", &shared_layer_count);
}
