// The Experiment class. The experiment stores its own copies of what it is given;
// the model, the instrument and the measured spectrum are read back as views of
// those copies, and every view keeps its experiment alive.
//
// The model and instrument are held by std::shared_ptr and handed to Python as
// such: with the smart_holder (py::classh) of their classes the Python view shares
// the ownership, so a view taken before the property is reassigned still refers to
// a live object (the one it was taken from). The Python class of a view is the
// most-derived registered class of the held object.

#include "pybind.hpp"

#include <memory>

#include "fitting/experiment.hpp"

namespace pm = plasmetra;
using plasmetra::bindings::ArrayArg;
using plasmetra::bindings::to_numpy;
using plasmetra::bindings::to_vector;

namespace {

std::shared_ptr<pm::PlasmaModel> model_view(const pm::Experiment& e) { return e.plasma_model; }
std::shared_ptr<pm::Instrument> instrument_view(const pm::Experiment& e) { return e.instrument; }

// clone() first: if it fails the held object stays.
void set_model(pm::Experiment& e, const pm::PlasmaModel& model) { e.plasma_model = model.clone(); }
void set_instrument(pm::Experiment& e, const pm::Instrument& instrument) {
    e.instrument = instrument.clone();
}

}  // namespace

void bind_experiment(py::module_& m) {
    // The view returned keeps argument 1 (the experiment) alive.
    using keep_experiment = plasmetra::bindings::result_keeps_alive<1>;

    py::classh<pm::Experiment>(m, "Experiment", R"doc(
    Experimental configuration for gradient-based optimization.

    Bundles a loss type, a normalization, the experiment's own copies of a plasma
    model and an instrument, and the measured spectrum, whose wavelengths are the
    output grid of every simulation. The model and instrument given are copied:
    later changes to them are not seen by the experiment. The properties
    plasma_model, instrument and true_spectrum return the experiment's own
    objects; changes made through them change the experiment.

    Args:
        loss_type: LossType to minimise.
        plasma_model: PlasmaModel whose parameters are fitted.
        instrument: Instrument that records the spectrum.
        true_spectrum: measured Spectrum.
        normalization_type: NormalizationType (default MaxNorm).
    )doc")
        .def(py::init<pm::LossType, const pm::PlasmaModel&, const pm::Instrument&,
                      const pm::Spectrum&, pm::NormalizationType>(),
             py::arg("loss_type"), py::arg("plasma_model"), py::arg("instrument"),
             py::arg("true_spectrum"), py::arg("normalization_type") = pm::MaxNorm)
        .def_property(
            "loss_type", [](const pm::Experiment& e) { return e.loss_type; },
            [](pm::Experiment& e, pm::LossType v) { e.loss_type = v; })
        .def_property(
            "normalization_type", [](const pm::Experiment& e) { return e.normalization_type; },
            [](pm::Experiment& e, pm::NormalizationType v) { e.normalization_type = v; })
        .def_property("plasma_model", py::cpp_function(&model_view, keep_experiment()),
                      py::cpp_function(&set_model))
        .def_property("instrument", py::cpp_function(&instrument_view, keep_experiment()),
                      py::cpp_function(&set_instrument))
        .def_property(
            "true_spectrum",
            py::cpp_function([](pm::Experiment& e) -> pm::Spectrum& { return e.true_spectrum; },
                             py::return_value_policy::reference_internal),
            py::cpp_function([](pm::Experiment& e, const pm::Spectrum& s) { e.true_spectrum = s; }))
        .def_property(
            "scale_factor", [](const pm::Experiment& e) { return e.scale_factor; },
            [](pm::Experiment& e, double v) { e.scale_factor = v; })
        .def_property(
            "loss_weights",
            [](const pm::Experiment& e) { return to_numpy(std::vector(e.loss_weights)); },
            [](pm::Experiment& e, const ArrayArg& w) { e.loss_weights = to_vector(w); },
            R"doc(
    Per-pixel weights for WeightedL2Loss (length = spectrum length, or empty for uniform weights).
    )doc")
        .def("get_plasma_model", &model_view, keep_experiment())
        .def("get_instrument", &instrument_view, keep_experiment());
}
