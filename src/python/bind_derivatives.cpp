// Module functions of the flat pipeline: its loss of an experiment, and the exact
// derivatives of that loss and of its simulated spectrum.

#include "pybind.hpp"

#include "fitting/objective_table.hpp"

namespace pm = plasmetra;

void bind_flat_functions(py::module_& m) {
    m.def("compute_loss", [](const pm::Experiment& e) { return pm::compute_loss(e); }, R"doc(
    Compute loss using the Enzyme numerical pipeline.

    The loss of the experiment on the flat road that every derivative of this
    module differentiates. It equals loss(experiment) wherever the two roads
    agree, and differs from it where the flat road is defined otherwise: no
    continuum is added; the intensity-weighted loss divides by the squared
    normalised measured value plus 0.05; maxima are taken from 0 upwards and a
    simulated maximum that is not positive divides by 1 under MaxNorm; the
    sloping spectrometer clamps its convolution at zero; an LTELayers uses the
    element list of its first layer in every layer.

    Raises:
        RuntimeError: loss weights whose count differs from the measured
            spectrum's, fewer than two measured wavelengths, or a model or
            instrument of a class the flat road does not know.
        IndexError: "map::at" when a layer of an LTELayers lacks an element of
            the first layer; "unordered_map::at" for an unknown element.
    )doc");
}
