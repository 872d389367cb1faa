// The extension module `_plasmetra`. Everything is registered here, in one fixed
// order: classes first (a class must exist before a signature names it), then the
// module functions, with ENZYME_ENABLED between the derivative functions and `loss`,
// and __version__ last. Each bind_* function lives in the bind_<family>.cpp file of
// its family.

#include "pybind.hpp"

void guard_unregistered_instances();
void install_interrupt_poll();
void bind_spectrum(py::module_& m);
void bind_instruments(py::module_& m);
void bind_loss_enums(py::module_& m);
void bind_plasma_models(py::module_& m);
void bind_layered_models(py::module_& m);
void bind_time_models(py::module_& m);
void bind_experiment(py::module_& m);
void name_properties(py::module_& m);
void bind_fitting_forward_functions(py::module_& m);
void bind_forward_loss(py::module_& m);
void bind_flat_functions(py::module_& m);
void bind_stark_derivative_functions(py::module_& m);
void bind_atomic_database_functions(py::module_& m);
void bind_atomic_settings_functions(py::module_& m);
void bind_physics_functions(py::module_& m);

namespace {

const char* const module_doc = R"doc(
    plasmetra extension module
    ==========================

    This module provides the core native functionality of plasmetra, a library
    for simulating and analyzing Laser-Induced Breakdown Spectroscopy (LIBS)
    spectra under local thermodynamic equilibrium, with exact derivatives for
    fitting.

    Example:
        >>> import numpy as np
        >>> import plasmetra
        >>> plasmetra.load_databases()
        >>> model = plasmetra.LTEModel({"Fe": 1.0}, 10000.0, 1e23, 1e-3)
        >>> instrument = plasmetra.GenericSpectrometer(0.05, 0.01)
        >>> wavelengths = np.linspace(200.0, 900.0, 5000)
        >>> spectrum = instrument.calculate_spectrum(wavelengths, model)
)doc";

}  // namespace

PYBIND11_MODULE(_plasmetra, m, py::multiple_interpreters::not_supported()) {
    m.doc() = module_doc;
    guard_unregistered_instances();
    install_interrupt_poll();

    // Classes, in this order: Spectrum; Instrument, GenericSpectrometer, Aryelle,
    // ChemCam, SlopingSpectrometer; LossType, NormalizationType (members exported
    // to module scope); PlasmaModel, LTEModel, LTELayers, LTESharedLayers,
    // LTETimeIntegrated, LTETwoTime; Experiment.
    bind_spectrum(m);
    bind_instruments(m);    // Instrument, GenericSpectrometer, Aryelle, ChemCam, SlopingSpectrometer
    bind_loss_enums(m);     // LossType, NormalizationType
    bind_plasma_models(m);  // PlasmaModel, LTEModel
    bind_layered_models(m); // LTELayers, LTESharedLayers
    bind_time_models(m);    // LTETimeIntegrated, LTETwoTime
    bind_experiment(m);
    name_properties(m);  // every class's properties, for Python's own messages

    bind_fitting_forward_functions(m);  // calculate_irradiance_test, optimal_scale_factor
    bind_flat_functions(m);  // get_gradients, compute_loss, get_jacobian, get_aki_gradient, spectrum_vjp_aki
    m.attr("ENZYME_ENABLED") = true;
    bind_forward_loss(m);       // loss
    bind_physics_functions(m);  // blackbody_irradiance .. calculate_saha_function

    bind_atomic_database_functions(m);  // set_database_path .. get_stark_multipliers
    bind_stark_derivative_functions(m); // get_stark_gradient, spectrum_vjp_stark
    bind_atomic_settings_functions(m);  // set_accuracy .. get_fine_samples_per_fwhm

    m.attr("__version__") = "dev";
}
