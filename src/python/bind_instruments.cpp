// The instrument hierarchy: the abstract Instrument (no constructor) and the four
// spectrometers, each with calculate_spectrum on its own class.

#include "pybind.hpp"

#include "instruments/aryelle.hpp"
#include "instruments/chemcam.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "instruments/instrument.hpp"
#include "instruments/sloping_spectrometer.hpp"
#include "models/plasma_model.hpp"

namespace pm = plasmetra;
using plasmetra::bindings::ArrayArg;

namespace {

// The docstrings are string literals with static storage, so the pointers handed to pybind11 stay
// valid for the whole run of the program.
const char* const instrument_doc = R"doc(
    Abstract base class for spectroscopic instrument models.

    An instrument turns the spectral irradiance of a plasma model into the
    spectrum a spectrometer records at given output wavelengths (nm): it applies
    the instrument's line broadening and samples the result. Use one of the
    concrete spectrometers: GenericSpectrometer, SlopingSpectrometer, Aryelle or
    ChemCam.
)doc";

const char* const generic_doc = R"doc(
    Generic spectrometer model with configurable Voigt line broadening.

    The line-spread function is one Voigt profile over the whole spectrum. The
    model is evaluated on its fine wavelength grid, convolved with the unit-area
    instrument kernel by FFT (the spectrum is taken as zero outside the requested
    range, so values near both ends are lower), negative values are set to zero,
    and the result is interpolated linearly at the requested wavelengths, which
    must be finite and strictly ascending (at least two). sigma must be positive
    and gamma not negative, both finite (ValueError when the spectrum is
    computed otherwise); for no instrument broadening give a sigma far below
    the fine-grid step, such as 1e-6.

    Args:
        sigma: Gaussian standard deviation of the instrument profile (nm).
        gamma: Lorentzian half width at half maximum (nm).

    Attributes:
        sigma: Gaussian standard deviation (nm).
        gamma: Lorentzian half width at half maximum (nm).

    Example:
        >>> instrument = plasmetra.GenericSpectrometer(0.05, 0.01)
        >>> spectrum = instrument.calculate_spectrum(wavelengths, model)
)doc";

const char* const aryelle_doc = R"doc(
    Aryelle spectrometer model with instrument-specific characteristics.

    Models the LTB Aryelle echelle spectrometer: a Gaussian line-spread function
    whose standard deviation grows with wavelength,
    sigma(lambda) = 6.3984e-5 * lambda + 0.0033232 (nm), applied by direct
    numerical integration (trapezoid rule) over the requested wavelengths within
    +/- 4 sigma. The requested wavelengths must be finite and ascending
    (repeats allowed) and above -51.94 nm, where sigma is positive; the last
    output value is always 0.

    Example:
        >>> instrument = plasmetra.Aryelle()
        >>> spectrum = instrument.calculate_spectrum(wavelengths, model)
)doc";

const char* const chemcam_doc = R"doc(
    ChemCam spectrometer model for the Mars Science Laboratory rover.

    Three detectors, each simulated as a Gaussian spectrometer on the requested
    wavelengths (finite and strictly ascending) inside its range (bounds
    inclusive):

        UV      240.1 - 342.2 nm, FWHM 0.15 nm
        VIO     382.1 - 469.3 nm, FWHM 0.20 nm
        VISNIR  474.0 - 906.5 nm, FWHM 0.61 nm

    Wavelengths in the gaps between the detectors, or outside all of them,
    receive zero intensity, and so does a detector with only one requested
    wavelength in its range.

    Attributes:
        scale_vio: Relative scale factor of the VIO detector (1.0 initially).
        scale_visnir: Relative scale factor of the VISNIR detector (1.0 initially).

    Example:
        >>> instrument = plasmetra.ChemCam()
        >>> spectrum = instrument.calculate_spectrum(wavelengths, model)
)doc";

const char* const sloping_doc = R"doc(
    Spectrometer with wavelength-dependent Gaussian broadening.

    The Gaussian line-spread function has FWHM(lambda) = m * lambda + b, with
    m = fwhm_slope and b = fwhm_intercept (nm). The model is evaluated on a grid
    uniform in the coordinate in which that width is constant, convolved there by
    FFT and interpolated back at the requested wavelengths, which must be finite
    and strictly ascending (at least two). The width must be positive over the
    requested range and the slope non-zero, and the requested wavelengths must
    be spaced finely enough against the line width (a few tens of standard
    deviations apart at most) for the Gaussian kernel not to underflow.

    Args:
        fwhm_slope: FWHM increase per nm of wavelength (dimensionless).
        fwhm_intercept: FWHM at zero wavelength (nm).

    Attributes:
        fwhm_slope: FWHM increase per nm of wavelength.
        fwhm_intercept: FWHM at zero wavelength (nm).

    Example:
        >>> instrument = plasmetra.SlopingSpectrometer(1.5e-4, 7.8e-3)
        >>> spectrum = instrument.calculate_spectrum(wavelengths, model)
)doc";

// There is one instantiation per spectrometer, taking self as that class. pybind11 therefore
// accepts only instances of that class or its subclasses as self, and each Python class gets its
// own method.
template <class Spectrometer>
py::array_t<double> calculate_spectrum(const Spectrometer& self, const ArrayArg& wavelengths,
                                       const pm::PlasmaModel& model) {
    // The virtual call: the native class of the object decides.
    const pm::Instrument& instrument = self;
    // to_vector copies the wavelengths. No wavelength check is made in this binding, so any
    // validation belongs to the native calculate_spectrum.
    return plasmetra::bindings::to_numpy(
        instrument.calculate_spectrum(plasmetra::bindings::to_vector(wavelengths), model));
}

}  // namespace

// The base Instrument is registered before the derived classes, because pybind11 looks up each
// listed base among the registered types when the derived class is created.
void bind_instruments(py::module_& m) {
    // No py::init is defined, so calling Instrument from Python raises TypeError. The class serves
    // as the shared base and as the parameter type that other bindings accept.
    py::classh<pm::Instrument>(m, "Instrument", instrument_doc);

    // The constructor has no py::arg names, so sigma and gamma can only be passed by position.
    // def_readwrite exposes the fields directly, with no check on assignment.
    py::classh<pm::GenericSpectrometer, pm::Instrument>(m, "GenericSpectrometer", generic_doc)
        .def(py::init<double, double>())
        .def_readwrite("sigma", &pm::GenericSpectrometer::sigma)
        .def_readwrite("gamma", &pm::GenericSpectrometer::gamma)
        .def("calculate_spectrum", &calculate_spectrum<pm::GenericSpectrometer>);

    // Only the default constructor and calculate_spectrum are bound, so no attribute is readable
    // or writable from Python.
    py::classh<pm::Aryelle, pm::Instrument>(m, "Aryelle", aryelle_doc)
        .def(py::init<>())
        .def("calculate_spectrum", &calculate_spectrum<pm::Aryelle>);

    // Both scale fields can be written directly from Python, and this binding does no check on the
    // value. No scale is bound for the UV detector.
    py::classh<pm::ChemCam, pm::Instrument>(m, "ChemCam", chemcam_doc)
        .def(py::init<>())
        .def("calculate_spectrum", &calculate_spectrum<pm::ChemCam>)
        .def_readwrite("scale_vio", &pm::ChemCam::scale_vio,
                       "Relative scale factor for the VIO CCD (382.1–469.3 nm). UV is the "
                       "reference (implicitly 1.0).")
        .def_readwrite("scale_visnir", &pm::ChemCam::scale_visnir,
                       "Relative scale factor for the VISNIR CCD (474.0–906.5 nm). UV is the "
                       "reference (implicitly 1.0).");

    // Unlike GenericSpectrometer, the constructor arguments are named here, so fwhm_slope and
    // fwhm_intercept may be passed by keyword. The fields stay writable without checks.
    py::classh<pm::SlopingSpectrometer, pm::Instrument>(m, "SlopingSpectrometer", sloping_doc)
        .def(py::init<double, double>(), py::arg("fwhm_slope"), py::arg("fwhm_intercept"))
        .def_readwrite("fwhm_slope", &pm::SlopingSpectrometer::fwhm_slope)
        .def_readwrite("fwhm_intercept", &pm::SlopingSpectrometer::fwhm_intercept)
        .def("calculate_spectrum", &calculate_spectrum<pm::SlopingSpectrometer>);
}
