// The time models: LTETimeIntegrated (a gate over an exponentially relaxing
// plasma) and LTETwoTime (an early and a late plasma, weighted). In Python both
// derive from PlasmaModel only, although their native types extend LTEModel: the
// composition and the state of their LTEModel part are reached by parameter name.

#include "pybind.hpp"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "models/lte_time_integrated.hpp"
#include "models/lte_two_time.hpp"

namespace pm = plasmetra;
using plasmetra::bindings::ArrayArg;
using plasmetra::bindings::irradiance;
using plasmetra::bindings::parameter_value;
using plasmetra::bindings::to_numpy;
using plasmetra::bindings::to_vector;

namespace {

using Composition = std::map<std::string, double>;

// Numbers in the stream's default format (6 significant digits); densities in
// units of 1e18 m^-3.
std::string time_integrated_text(const pm::LTETimeIntegrated& model) {
    // Example in the default format: start_electron_density 4e23 prints as "ne₀: 400000e18",
    // end_electron_density 8e22 as "80000e18", and tau_temperature 1.95e-7 as "1.95e-07s". The
    // lengths, tau_length and integration_points do not appear in the text.
    std::ostringstream out;
    // The literal holds non-ASCII characters (subscripts, arrows, superscripts). The returned
    // std::string reaches Python as a str that pybind11 decodes as UTF-8.
    out << "LTETimeIntegrated(T₀: " << model.start_temperature << "K → " << model.end_temperature
        << "K, τ_T: " << model.tau_temperature << "s, ne₀: " << model.start_electron_density / 1e18
        << "e18 → " << model.end_electron_density / 1e18
        << "e18 m⁻³, τ_ne: " << model.tau_electron_density
        << "s, t_int: " << model.integration_time << "s)";
    return out.str();
}

std::string two_time_text(const pm::LTETwoTime& model) {
    std::ostringstream out;
    // Same stream format as above. weight_early is printed as stored, so 0.5 shows as "w_early:
    // 0.5" and a weight outside [0, 1] shows unchanged.
    out << "LTETwoTime(T: " << model.early_temperature << "K → " << model.late_temperature
        << "K, ne: " << model.early_electron_density / 1e18 << "e18 → "
        << model.late_electron_density / 1e18 << "e18 m⁻³, L: " << model.early_length << "m → "
        << model.late_length << "m, w_early: " << model.weight_early << ")";
    return out.str();
}

}  // namespace

// Both classes name PlasmaModel as their only Python base, so isinstance(model, LTEModel) is False
// and LTEModel members such as element_ratio or __getitem__ are absent. get_parameter,
// set_parameter, get_parameter_names and calculate_irradiance are therefore bound again for each
// class.
void bind_time_models(py::module_& m) {
    using TI = pm::LTETimeIntegrated;
    // Every field of this class is def_readonly, so after construction only set_parameter changes
    // its state. integration_points is a std::int32_t, so a Python int outside that range fails
    // conversion and the constructor call raises TypeError.
    py::classh<TI, pm::PlasmaModel>(m, "LTETimeIntegrated", R"doc(
    Time-integrated plasma model.

    The mean irradiance over a detector gate [0, integration_time] of a plasma
    whose state relaxes exponentially from its start towards its end values:

        T(t)  = end_temperature + (start_temperature - end_temperature) * exp(-t / tau_temperature)
        ne(t) = end_electron_density
                + (start_electron_density - end_electron_density) * exp(-t / tau_electron_density)
        L(t)  = end_length + (start_length - end_length) * exp(-t / tau_length)

    sampled at the midpoints of integration_points equal sub-intervals of the gate,
    each sample a homogeneous LTE plasma (lines only). No sample point (zero or
    negative integration_points) gives a zero spectrum.

    Args:
        element_ratio: element symbol to mass ratio.
        start_temperature, end_temperature: K.
        tau_temperature: s.
        start_electron_density, end_electron_density: m^-3.
        tau_electron_density: s.
        start_length, end_length: m.
        tau_length: s.
        integration_time: length of the gate, s.
        integration_points: number of sample times (default 5).

    Example:
        >>> model = LTETimeIntegrated({"Fe": 1.0}, 13000.0, 6500.0, 1.95e-7,
        ...                           4e23, 8e22, 9e-8, 1e-3, 2e-3, 1e-6, 1.99e-6)
    )doc")
        .def(py::init<Composition, double, double, double, double, double, double, double, double,
                      double, double, std::int32_t>(),
             py::arg("element_ratio"), py::arg("start_temperature"), py::arg("end_temperature"),
             py::arg("tau_temperature"), py::arg("start_electron_density"),
             py::arg("end_electron_density"), py::arg("tau_electron_density"),
             py::arg("start_length"), py::arg("end_length"), py::arg("tau_length"),
             py::arg("integration_time"), py::arg("integration_points") = 5)
        .def("get_parameter", &parameter_value<TI>)
        .def("set_parameter", &TI::set_parameter)
        .def("get_parameter_names", &TI::get_parameter_names)
        .def("calculate_irradiance", &irradiance<TI>)
        .def_readonly("start_temperature", &TI::start_temperature)
        .def_readonly("end_temperature", &TI::end_temperature)
        .def_readonly("tau_temperature", &TI::tau_temperature)
        .def_readonly("start_electron_density", &TI::start_electron_density)
        .def_readonly("end_electron_density", &TI::end_electron_density)
        .def_readonly("tau_electron_density", &TI::tau_electron_density)
        .def_readonly("start_length", &TI::start_length)
        .def_readonly("end_length", &TI::end_length)
        .def_readonly("tau_length", &TI::tau_length)
        .def_readonly("integration_time", &TI::integration_time)
        .def_readonly("integration_points", &TI::integration_points)
        .def("__repr__", &time_integrated_text);

    using TT = pm::LTETwoTime;
    // All eight constructor arguments carry names and may be passed by keyword, and only
    // weight_early has a default. Unlike LTETimeIntegrated, the fields are def_readwrite, so
    // assigning a float in Python writes straight into the native member.
    py::classh<TT, pm::PlasmaModel>(m, "LTETwoTime", R"doc(
    Two-time surrogate plasma model.

    The weighted sum of the irradiances of two homogeneous LTE plasmas of one
    composition, an early and a late one (lines only):

        I = weight_early * I_early + (1 - weight_early) * I_late

    The weight is used as given, also outside [0, 1].

    Args:
        element_ratio: element symbol to mass ratio.
        early_temperature, early_electron_density, early_length: K, m^-3, m.
        late_temperature, late_electron_density, late_length: K, m^-3, m.
        weight_early: weight of the early plasma (default 0.5).
    )doc")
        .def(py::init<Composition, double, double, double, double, double, double, double>(),
             py::arg("element_ratio"), py::arg("early_temperature"),
             py::arg("early_electron_density"), py::arg("early_length"),
             py::arg("late_temperature"), py::arg("late_electron_density"),
             py::arg("late_length"), py::arg("weight_early") = 0.5)
        .def("get_parameter", &parameter_value<TT>)
        .def("set_parameter", &TT::set_parameter)
        .def("get_parameter_names", &TT::get_parameter_names)
        .def("calculate_irradiance", &irradiance<TT>)
        .def_readwrite("early_temperature", &TT::early_temperature)
        .def_readwrite("early_electron_density", &TT::early_electron_density)
        .def_readwrite("early_length", &TT::early_length)
        .def_readwrite("late_temperature", &TT::late_temperature)
        .def_readwrite("late_electron_density", &TT::late_electron_density)
        .def_readwrite("late_length", &TT::late_length)
        .def_readwrite("weight_early", &TT::weight_early)
        .def("__repr__", &two_time_text);
}
