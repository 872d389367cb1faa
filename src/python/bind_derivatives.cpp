// Module functions of the flat pipeline: its loss of an experiment, and the exact
// derivatives of that loss and of its simulated spectrum.

#include "pybind.hpp"

#include "fitting/derivatives.hpp"
#include "fitting/objective_table.hpp"

namespace pm = plasmetra;
using plasmetra::bindings::ArrayArg;
using plasmetra::bindings::to_numpy;
using plasmetra::bindings::to_vector;

namespace {

// The Jacobian as a Fortran-ordered array that owns the native storage.
py::array_t<double> jacobian(const pm::Experiment& e) {
    // The matrix returned by value goes into a heap object so NumPy can read its storage in place.
    // From here on, the capsule below is its only owner.
    auto* owned = new pm::ColumnMajorMatrix(pm::get_jacobian(e));
    // The capsule deletes the matrix once the last array built on it is collected. The deleter
    // casts back to ColumnMajorMatrix, the type allocated, so the right destructor runs.
    py::capsule free_when_done(owned, [](void* p) { delete static_cast<pm::ColumnMajorMatrix*>(p); });
    const auto rows = static_cast<py::ssize_t>(owned->rows);
    const auto cols = static_cast<py::ssize_t>(owned->cols);
    // Strides in bytes for column-major order: element [i, j] sits at i*item + j*item*rows. With
    // 8-byte doubles and rows = 3, element [1, 1] is at 8 + 24 = 32 bytes, which is values[4] = 1
    // + 1*3.
    const auto item = static_cast<py::ssize_t>(sizeof(double));
    // With the capsule as base, the array views values without copying and keeps the capsule
    // alive. The strides read values as rows*cols entries laid out column after column.
    return py::array_t<double>({rows, cols}, {item, item * rows}, owned->values.data(), free_when_done);
}

py::array_t<double> aki_gradient(const pm::Experiment& e) { return to_numpy(pm::get_aki_gradient(e)); }
py::array_t<double> stark_gradient(const pm::Experiment& e) {
    return to_numpy(pm::get_stark_gradient(e));
}
// The adjoint is copied into a std::vector first. Its length is not checked here, so a mismatch is
// reported by spectrum_vjp_aki itself.
py::array_t<double> vjp_aki(const pm::Experiment& e, const ArrayArg& adjoint) {
    return to_numpy(pm::spectrum_vjp_aki(e, to_vector(adjoint)));
}
py::array_t<double> vjp_stark(const pm::Experiment& e, const ArrayArg& adjoint) {
    return to_numpy(pm::spectrum_vjp_stark(e, to_vector(adjoint)));
}

}  // namespace

// get_gradients, compute_loss, get_jacobian, get_aki_gradient, spectrum_vjp_aki
void bind_flat_functions(py::module_& m) {
    // The lambda fixes a call with the experiment as the only argument, so Python sees exactly one
    // parameter whatever else pm::get_gradients accepts.
    m.def("get_gradients", [](const pm::Experiment& e) { return pm::get_gradients(e); }, R"doc(
    Calculate gradients using Enzyme reverse-mode AD (recommended default).

    Exact derivatives of compute_loss(experiment) with respect to every fitted
    parameter, from one reverse pass whatever their number.

    Returns:
        dict: parameter name -> derivative, sorted by name. The names are the
        model's parameter names ("temperature", "electron_density", "length",
        element symbols; "layer_<i>_..." for layered models; the start_/end_/tau_
        or early_/late_ names of the time models), then "scale_factor" under
        OptimizedScaleNorm and "scale_vio", "scale_visnir" for a ChemCam. The
        base temperature, electron density and length of the time models are
        not read by their irradiance and have derivative 0. Where
        compute_loss is NaN or infinite, every derivative is too (this holds
        for the per-line gradients as well).

    Raises:
        RuntimeError: as compute_loss.
    )doc");
    // This uses the same single-argument lambda as get_gradients. pybind11 turns a
    // std::out_of_range, such as the one map::at throws, into IndexError, and that is the mapping
    // the docstring records.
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
    // This is bound through the jacobian helper rather than pm::get_jacobian, so Python receives
    // an array over the native storage instead of a converted copy.
    m.def("get_jacobian", &jacobian, R"doc(
    Compute the Jacobian matrix of the forward model output w.r.t. parameters.

    Element [i, j] is the derivative of the simulated value at measured
    wavelength i with respect to entry j of the parameter vector, in the order
    of get_gradients' names before sorting (model parameters, then
    scale_factor, scale_vio, scale_visnir where present). The spectrum does not
    depend on scale_factor: its column is zero. A row whose simulated value is
    NaN or infinite is too; a column is NaN only where its own parameter meets
    a derivative that is not finite.

    Returns:
        numpy.ndarray of shape (number of measured wavelengths, number of
        parameters), column-major.
    )doc");
    m.def("get_aki_gradient", &aki_gradient, R"doc(
    Gradient of the loss w.r.t. every per-line Einstein coefficient A_ji.

    One value per line of the experiment's elements: elements in sorted order,
    their modelled ionization stages ascending (hydrogen has none), the lines of
    each ion in database order (the order of get_aki_values()[ion]). Lines
    outside the measured range or below the accuracy cut have derivative 0 (NaN
    where the loss is NaN).
    )doc");
    // The adjoint arrives through the bindings' ArrayArg caster, and vjp_aki copies it with
    // to_vector before the reverse pass.
    m.def("spectrum_vjp_aki", &vjp_aki, R"doc(
    Vector-Jacobian product against the Aki Jacobian:
    returns J^T @ adjoint with J[i, l] the derivative of the simulated value at
    measured wavelength i by the Einstein coefficient of line l, in one reverse
    pass, without forming J.

    Args:
        experiment: the experiment.
        adjoint: one value per measured wavelength.

    Raises:
        RuntimeError: the adjoint's length is not the number of measured
            wavelengths.
    )doc");
}

// get_stark_gradient, spectrum_vjp_stark
void bind_stark_derivative_functions(py::module_& m) {
    // It follows the same helper pattern as the Einstein A gradient: the native vector comes back
    // through to_numpy, one value per line.
    m.def("get_stark_gradient", &stark_gradient, R"doc(
    Gradient of the loss w.r.t. every per-line Stark FWHM multiplier
    via Enzyme reverse-mode AD.

    One value per line, in the order of get_aki_gradient.
    )doc");
    // The Stark derivatives are registered in their own function, so they are bound only where
    // bind_stark_derivative_functions is called.
    m.def("spectrum_vjp_stark", &vjp_stark, R"doc(
    Vector-Jacobian product against the Stark-multiplier Jacobian:
    returns J^T @ adjoint with J[i, l] the derivative of the simulated value at
    measured wavelength i by the Stark multiplier of line l, in one reverse
    pass, without forming J.

    Raises:
        RuntimeError: the adjoint's length is not the number of measured
            wavelengths.
    )doc");
}
