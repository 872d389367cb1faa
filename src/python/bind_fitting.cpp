// Module functions of the forward fitting road: the direct irradiance of a model,
// the optimal scale factor and the forward loss of an experiment.

#include "pybind.hpp"

#include "fitting/forward_loss.hpp"
#include "fitting/losses.hpp"

namespace pm = plasmetra;
using plasmetra::bindings::ArrayArg;
using plasmetra::bindings::to_numpy;
using plasmetra::bindings::to_vector;

namespace {

// Copies the wavelengths into a std::vector, runs the native test irradiance on the model and
// copies the result into a new array.
py::array_t<double> irradiance_test(const pm::PlasmaModel& model, const ArrayArg& wavelengths) {
    return to_numpy(pm::calculate_irradiance_test(model, to_vector(wavelengths)));
}

// Each input is copied on its own. Their relative lengths are not checked here, so a reference
// longer than the simulated spectrum reaches the native function unchanged.
double scale_factor(const ArrayArg& y_sim, const ArrayArg& y_ref) {
    return pm::optimal_scale_factor(to_vector(y_sim), to_vector(y_ref));
}

}  // namespace

// Registers the two array helpers. Each is bound by pointer to a wrapper that does the array
// conversions before calling the native code.
void bind_fitting_forward_functions(py::module_& m) {
    m.def("calculate_irradiance_test", &irradiance_test, R"doc(
    Reference irradiance calculation: the model's own spectral irradiance.

    Returns exactly model.calculate_irradiance(wavelengths), through the same
    native call the spectrometers use; useful to check the bindings.

    Args:
        model: any PlasmaModel.
        wavelengths: wavelengths in nm.

    Returns:
        Spectral radiance, W m^-3 sr^-1, one value per wavelength.
    )doc");
    m.def("optimal_scale_factor", &scale_factor, R"doc(
    Compute the analytically optimal scale factor between two spectra.

    c = sum(y_sim**2) / (sum(y_sim * y_ref) + 1e-30), the factor with
    y_sim / c ~ y_ref in the least-squares sense. The second sum runs over the
    reference, which may be shorter than the simulated spectrum but not longer.

    Args:
        y_sim: simulated intensities.
        y_ref: reference intensities.
    )doc");
}

void bind_forward_loss(py::module_& m) {
    // The lambda calls loss_func with the experiment as its only argument. A std::runtime_error
    // from its checks reaches Python as RuntimeError.
    m.def("loss", [](const pm::Experiment& e) { return pm::loss_func(e); }, R"doc(
    Calculate the loss function value for an experiment.

    Simulates the spectrum through the experiment's instrument and plasma model on
    the measured wavelengths, normalises both spectra by the experiment's
    NormalizationType and returns its LossType summed over all points.

    Raises:
        RuntimeError: the measured spectrum is empty, its arrays differ in length,
            the WeightedL2Loss weights do not match it, or the instrument returns
            another number of values.
    )doc");
}
