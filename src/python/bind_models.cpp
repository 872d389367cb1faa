// The plasma model classes: the abstract PlasmaModel with the fine-grid queries
// every model shares, and the single-zone LTEModel with its fields, a partly
// dictionary-like view of its composition and its evaluation methods.
//
// Both use the smart_holder (py::classh): an Experiment hands out its model copies
// as shared views, and a Python instance must be able to share that ownership.

#include "pybind.hpp"

#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "atomic/utf8.hpp"
#include "models/lte_model.hpp"
#include "models/plasma_model.hpp"

namespace pm = plasmetra;
using plasmetra::bindings::ArrayArg;
using plasmetra::bindings::irradiance;
using plasmetra::bindings::parameter_value;
using plasmetra::bindings::to_numpy;
using plasmetra::bindings::to_vector;

namespace {

using Composition = std::map<std::string, double>;

// --- PlasmaModel ------------------------------------------------------------------

double fine_grid_spacing(const pm::PlasmaModel& model, const ArrayArg& wavelengths) {
    // The three PlasmaModel queries take the model by const reference and turn the wavelength
    // argument into a std::vector with to_vector before calling the core. They therefore work on
    // any class bound with PlasmaModel as a base, here LTEModel and, in the other binding files,
    // the layered and time models.
    return model.get_fine_grid_spacing(to_vector(wavelengths));
}

py::array_t<double> fine_wavelength_grid(const pm::PlasmaModel& model,
                                         const ArrayArg& wavelengths) {
    // The grid the model builds from the converted wavelengths goes back to Python through
    // to_numpy as a NumPy array.
    return to_numpy(model.build_fine_wavelength_grid(to_vector(wavelengths)));
}

double minimum_voigt_fwhm(const pm::PlasmaModel& model, const ArrayArg& wavelengths) {
    return model.get_minimum_voigt_fwhm(to_vector(wavelengths));
}

// --- LTEModel: the composition as a small mapping ---------------------------------

// The property hands out a copy: changing the returned dict changes nothing.
Composition composition(const pm::LTEModel& model) { return model.element_ratio; }

// The whole mapping has been converted before this runs: a failed conversion
// leaves the composition as it was.
void replace_composition(pm::LTEModel& model, Composition ratios) {
    // The new mapping replaces the old one rather than merging into it. Assigning {"Fe": 1.0} to a
    // model that holds Fe and Ca leaves only Fe.
    model.element_ratio = std::move(ratios);
}

// This looks the symbol up without inserting it, unlike set_ratio, and raises KeyError for a
// missing symbol, so model["X"] fails the way a dict lookup does.
double ratio_of(const pm::LTEModel& model, const std::string& symbol) {
    const auto entry = model.element_ratio.find(symbol);
    if (entry == model.element_ratio.end())
        throw py::key_error("Element '" + pm::escape_invalid_utf8(symbol) + "' not found");
    return entry->second;
}

void set_ratio(pm::LTEModel& model, const std::string& symbol, double ratio) {
    // operator[] inserts a missing symbol and overwrites an existing ratio. This one function
    // backs both __setitem__ and set_element_ratio, so the two behave identically.
    model.element_ratio[symbol] = ratio;
}

bool has_element(const pm::LTEModel& model, const std::string& symbol) {
    // std::map::count returns only 0 or 1, so this is a plain membership test that inserts
    // nothing.
    return model.element_ratio.count(symbol) != 0;
}

// Symbols come out in std::map order, sorted by byte-wise string comparison, so "Ca" comes before
// "Fe" whatever order the composition was given in. pybind11 turns the vector into a new Python
// list, not a live view.
std::vector<std::string> element_symbols(const pm::LTEModel& model) {
    std::vector<std::string> symbols;
    symbols.reserve(model.element_ratio.size());
    for (const auto& [symbol, ratio] : model.element_ratio) symbols.push_back(symbol);
    return symbols;
}

std::vector<std::pair<std::string, double>> element_items(const pm::LTEModel& model) {
    // The vector is built from the map's whole range, so items() lists the pairs in the same
    // sorted order as keys().
    return {model.element_ratio.begin(), model.element_ratio.end()};
}

// --- LTEModel: evaluation -----------------------------------------------------------

py::tuple continuum_emission(const pm::LTEModel& model, const ArrayArg& wavelengths) {
    // The structured binding keeps the model's order: the first vector is free-free and the second
    // free-bound, and the tuple returns them in that order.
    auto [free_free, free_bound] = model.calculate_continuum_emission(to_vector(wavelengths));
    return py::make_tuple(to_numpy(std::move(free_free)), to_numpy(std::move(free_bound)));
}

py::dict population_fractions(const pm::LTEModel& model) {
    py::dict result;
    // The returned map is a temporary kept alive for the whole range-for. The loop binds its
    // entries by non-const reference so that each fractions vector can be moved into to_numpy.
    for (auto& [symbol, fractions] : model.get_population_fractions())
        result[py::str(symbol)] = to_numpy(std::move(fractions));
    return result;
}

std::vector<pm::LTEModel::LineRecord> lines_in_range(const pm::LTEModel& model,
                                                     const ArrayArg& wavelengths) {
    return model.get_lines(to_vector(wavelengths));
}

// LTEModel(T = 10000, n_e = 1.00000e+23, L = 0.00100, elements = {Fe: 1.00000}): the
// temperature in the stream's default format, then the scientific and fixed
// formats stay in force for the rest of the text.
std::string text_form(const pm::LTEModel& model) {
    std::ostringstream out;
    // The temperature is written before any manipulator, so it uses the default six significant
    // digits: 10000 prints as 10000, 12345.678 as 12345.7. setprecision(5) then carries into the
    // fixed format, so every ratio prints with five decimals.
    out << "LTEModel(T = " << model.temperature << ", n_e = " << std::scientific
        << std::setprecision(5) << model.electron_density << ", L = " << std::fixed
        << model.length << ", elements = {";
    // The separator starts empty so that the first entry has no leading comma. An empty
    // composition prints as "elements = {}".
    const char* separator = "";
    for (const auto& [symbol, ratio] : model.element_ratio) {
        out << separator << symbol << ": " << ratio;
        separator = ", ";
    }
    out << "})";
    return out.str();
}

}  // namespace

// PlasmaModel gets no py::init, so Python cannot construct it directly. It must be registered
// before LTEModel and the other model classes, because they name it as their base.
void bind_plasma_models(py::module_& m) {
    py::classh<pm::PlasmaModel>(m, "PlasmaModel", R"doc(
    Abstract base class for plasma models.

    A plasma model gives the spectral irradiance of a plasma on a wavelength grid
    and names its parameters. Every model class derives from it and shares the
    fine-grid queries below; it cannot be instantiated itself.
    )doc")
        .def("get_fine_grid_spacing", &fine_grid_spacing, R"doc(
    Get the fine grid spacing determined by the narrowest emission line.

    The narrowest Voigt FWHM of the lines in the range of the wavelengths (nm)
    divided by the fine samples per FWHM setting, without comparing it with the
    spacing of the wavelengths themselves.
    )doc")
        .def("build_fine_wavelength_grid", &fine_wavelength_grid, R"doc(
    Build a uniform fine wavelength grid for accurate spectral computation.

    The grid starts at the first wavelength (nm). Its step is the smaller of the
    spacing of the first two wavelengths and the fine grid spacing; it covers the
    last wavelength and has at least two points. For a single wavelength the fine
    grid spacing is the step.
    )doc")
        .def("get_minimum_voigt_fwhm", &minimum_voigt_fwhm, R"doc(
    Get the minimum Voigt FWHM across all emission lines in the range.

    The narrowest positive Voigt full width at half maximum (nm) of the lines the
    model lists between the first and the last wavelength; the largest finite
    float when there is none.
    )doc");

    // The constructor takes its four arguments positionally, with no keyword names. The
    // composition is reachable both as a whole-mapping property and through __getitem__,
    // __setitem__, __contains__, keys and items on the model itself. No __len__, __iter__ or
    // __delitem__ is bound, so the model is not a complete Python mapping.
    py::classh<pm::LTEModel, pm::PlasmaModel>(m, "LTEModel", R"doc(
    Local Thermodynamic Equilibrium (LTE) plasma model.

    One homogeneous slab of plasma: LTEModel(element_ratio, temperature,
    electron_density, length) with the composition as mass ratios keyed by element
    symbol (only their proportions matter), the temperature in K, the electron
    density in m^-3 and the path length through the slab in m.
    )doc")
        .def(py::init<Composition, double, double, double>())
        .def_property("element_ratio", &composition, &replace_composition)
        .def("__getitem__", &ratio_of)
        .def("__setitem__", &set_ratio)
        .def("__contains__", &has_element)
        .def("keys", &element_symbols)
        .def("items", &element_items)
        .def("set_element_ratio", &set_ratio, R"doc(
    Set the ratio for a specific element

    Adds the element when the composition does not have it yet.
    )doc")
        .def_readwrite("temperature", &pm::LTEModel::temperature)
        .def_readwrite("electron_density", &pm::LTEModel::electron_density)
        .def_readwrite("length", &pm::LTEModel::length)
        .def_readwrite("include_continuum", &pm::LTEModel::include_continuum, R"doc(
    Whether to include continuum emission (bremsstrahlung + recombination).
    )doc")
        .def("calculate_continuum_emission", &continuum_emission, py::arg("wavelengths"), R"doc(
    Calculate free-free and free-bound continuum emission separately.

    Returns:
        (free_free, free_bound): emission coefficients in W m^-4 sr^-1 at each
        wavelength (nm).
    )doc")
        .def("__repr__", &text_form)
        .def("calculate_irradiance", &irradiance<pm::LTEModel>)
        .def("calculate_element_fractions", &pm::LTEModel::_calculate_element_fractions)
        .def("get_population_fractions", &population_fractions)
        .def("get_lines", &lines_in_range, R"doc(
    Get emission lines with ion, wavelength, peak emission, FWHM, and accuracy fraction

    One tuple (ion, wavelength in nm, integrated emission coefficient in
    W m^-3 sr^-1, Voigt FWHM in nm, accuracy fraction of the Einstein A value)
    for every line between the first and the last wavelength whose peak
    irradiance exceeds the accuracy setting times that of the strongest line.
    )doc")
        .def("get_parameter_names", &pm::LTEModel::get_parameter_names, R"doc(
    Get list of all parameter names (temperature, electron_density, length, elements)
    )doc")
        .def("get_parameter", &parameter_value<pm::LTEModel>, R"doc(
    Get a parameter value by name
    )doc")
        .def("set_parameter", &pm::LTEModel::set_parameter, R"doc(
    Set a parameter value by name
    )doc");
}
