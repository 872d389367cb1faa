"""The four spectrometers on real plasma models: one finite value per output
wavelength, ChemCam's detectors and gaps, Aryelle's last sample, the errors that
need a model, and the independent copies an experiment holds."""

import re

import numpy as np
import pytest

import plasmetra as pm
from helpers import ion_rows, line_row

# 235.0, 235.1, ..., 910.0 nm: holds every ChemCam detector bound exactly.
DECI_NM = np.arange(2350, 9101) / 10.0
DETECTORS = [(240.1, 342.2), (382.1, 469.3), (474.0, 906.5)]


def fe_cu_al(continuum=False):
    model = pm.LTEModel({"Fe": 0.5, "Cu": 0.3, "Al": 0.2}, 10000.0, 1e23, 1e-3)
    model.include_continuum = continuum
    return model


def spectrometers():
    return {
        "generic": pm.GenericSpectrometer(0.05, 0.01),
        "sloping": pm.SlopingSpectrometer(1.5e-4, 7.8e-3),
        "chemcam": pm.ChemCam(),
        "aryelle": pm.Aryelle(),
    }


def in_detector(w, r):
    low, high = DETECTORS[r]
    return (w >= low) & (w <= high)


@pytest.mark.parametrize("name", list(spectrometers()))
def test_one_finite_value_per_wavelength(real_db, name):
    instrument = spectrometers()[name]
    y = instrument.calculate_spectrum(DECI_NM, fe_cu_al())
    assert y.shape == DECI_NM.shape and y.dtype == np.float64
    assert np.all(np.isfinite(y))
    # The Cu I resonance line at 324.85 nm stands out.
    cu = (DECI_NM >= 324.75) & (DECI_NM <= 324.95)
    if name != "aryelle":  # the Aryelle's window is narrower than this grid's spacing there
        assert y[cu].max() > 100.0 * np.median(np.abs(y))
    if name == "sloping":  # keeps rounding-level negative values
        assert y.min() > -1e-9 * y.max()
    else:
        assert y.min() >= 0.0


def test_chemcam_detectors_bounds_and_gaps(real_db):
    model = fe_cu_al(continuum=True)  # positive everywhere the detectors see
    y = pm.ChemCam().calculate_spectrum(DECI_NM, model)
    inside = in_detector(DECI_NM, 0) | in_detector(DECI_NM, 1) | in_detector(DECI_NM, 2)
    assert np.all(y[~inside] == 0.0)
    assert np.all(y[inside] > 0.0)
    def at(wavelength):
        return y[np.flatnonzero(DECI_NM == wavelength)[0]]

    for low, high in DETECTORS:  # both bounds belong to the detector, their neighbours not
        assert at(low) > 0.0 and at(high) > 0.0
        assert at(round(low - 0.1, 1)) == 0.0 and at(round(high + 0.1, 1)) == 0.0
    # The UV detector alone is the generic spectrometer of its width on its range.
    uv = in_detector(DECI_NM, 0)
    alone = pm.GenericSpectrometer(0.15 * 0.42466090014400953, 0.0)
    np.testing.assert_array_equal(y[uv], alone.calculate_spectrum(DECI_NM[uv], model))


def test_chemcam_scale_vio_doubles_only_vio(real_db):
    model = fe_cu_al(continuum=True)
    chemcam = pm.ChemCam()
    base = chemcam.calculate_spectrum(DECI_NM, model)
    chemcam.scale_vio = 2.0
    scaled = chemcam.calculate_spectrum(DECI_NM, model)
    vio = in_detector(DECI_NM, 1)
    np.testing.assert_array_equal(scaled[vio], 2.0 * base[vio])
    np.testing.assert_array_equal(scaled[~vio], base[~vio])
    assert np.all(base[vio] > 0.0)


def test_chemcam_detector_with_a_single_wavelength_reads_zero(real_db):
    w = np.array([300.0, 300.5, 400.0, 600.0, 600.5])  # VIO holds only 400 nm
    y = pm.ChemCam().calculate_spectrum(w, fe_cu_al(continuum=True))
    assert y[2] == 0.0 and np.all(y[[0, 1, 3, 4]] > 0.0)


def test_aryelle_last_output_is_zero(real_db):
    w = np.linspace(500.0, 510.0, 1001)  # spacing 0.01 nm: every window holds samples
    y = pm.Aryelle().calculate_spectrum(w, fe_cu_al(continuum=True))
    assert y[-1] == 0.0
    assert np.all(y[:-1] > 0.0)
    assert pm.Aryelle().calculate_spectrum(w[:1], fe_cu_al()).tolist() == [0.0]


def test_generic_spectrometer_on_a_smooth_continuum(load_tiny_db):
    # Magnesium whose one line lies far outside the window: the irradiance there is
    # the continuum alone, nearly constant, and with no line the fine grid takes the
    # output spacing. The unit-sum kernel keeps the level wherever it lies wholly
    # on the grid; within its reach of either end it meets zeros beyond the grid.
    ionization, levels = ion_rows("Mg", 6)
    load_tiny_db([line_row("Mg", 1, 285.2, 1e8)], ionization, levels)
    model = pm.LTEModel({"Mg": 1.0}, 10000.0, 1e23, 1e-3)
    model.include_continuum = True
    w = np.linspace(600.0, 610.0, 1001)
    irradiance = model.calculate_irradiance(w)
    assert irradiance.min() > 0.99 * irradiance.max()
    y = pm.GenericSpectrometer(0.05, 0.0).calculate_spectrum(w, model)
    reach = 21  # the kernel reaches ceil(4 sigma / step) samples: 0.2 nm over a step just below 0.01
    np.testing.assert_allclose(y[reach:-reach], irradiance[reach:-reach], rtol=1e-7)
    assert 0.5 < y[0] / irradiance[0] < 0.6  # half the kernel and half its centre
    assert 0.5 < y[-1] / irradiance[-1] < 0.7


GENERIC = pm.GenericSpectrometer(0.05, 0.01)
SLOPING = pm.SlopingSpectrometer(1.5e-4, 7.8e-3)


@pytest.mark.parametrize(("instrument", "wavelengths", "message"), [
    (GENERIC, [500.0], "at least two output wavelengths are required, got 1"),
    (GENERIC, [], "at least two output wavelengths are required, got 0"),
    (SLOPING, [500.0], "at least two output wavelengths are required, got 1"),
    (GENERIC, DECI_NM[::-1], "output wavelengths must be ascending, got 910 followed by 909.9"),
    (GENERIC, [500.0, 500.0, 501.0], "must be ascending, got 500 followed by 500"),
    (pm.ChemCam(), DECI_NM[::-1], "ChemCam: output wavelengths must be ascending"),
    (pm.Aryelle(), DECI_NM[::-1], "Aryelle: output wavelengths must be ascending"),
    (SLOPING, DECI_NM[::-1], "SlopingSpectrometer: output wavelengths must be ascending"),
], ids=["generic one", "generic none", "sloping one", "generic descending",
        "generic repeated", "chemcam descending", "aryelle descending", "sloping descending"])
def test_unusable_output_grids_raise_value_error(real_db, instrument, wavelengths, message):
    with pytest.raises(ValueError, match=message):
        instrument.calculate_spectrum(np.asarray(wavelengths, dtype=float), fe_cu_al())


NUMBER = r"([-+.\de]+|inf|nan)"
MEMORY = rf"bytes \({NUMBER} bytes\), more than this machine's memory \({NUMBER} bytes\)"


def test_grids_that_cannot_exist(real_db):
    w = np.linspace(320.0, 330.0, 101)
    model = fe_cu_al()
    pm.set_fine_samples_per_fwhm(1e15)  # a fine grid of some 1e17 points
    grid = (rf"the fine wavelength grid would need {NUMBER} points of 8 {MEMORY}: it covers 10 nm "
            rf"at a step of {NUMBER} nm \(the narrowest line FWHM, {NUMBER} nm, over 1e\+15 fine "
            r"samples per FWHM\)$")
    with pytest.raises(MemoryError, match=f"^GenericSpectrometer: {grid}"):
        GENERIC.calculate_spectrum(w, model)
    with pytest.raises(MemoryError, match=f"^ChemCam UV detector: {grid}"):
        pm.ChemCam().calculate_spectrum(w, model)
    for samples in (float("inf"), -1.0, float("nan")):  # a step of 0, negative or NaN
        pm.set_fine_samples_per_fwhm(samples)
        with pytest.raises(ValueError, match="no positive finite step"):
            GENERIC.calculate_spectrum(w, model)


KERNEL = (rf"the instrument kernel would need {NUMBER} samples(?:, (?:which is no size|more than "
          rf"64-bit addresses reach)| of 8 {MEMORY}): its Voigt profile \(sigma {NUMBER} nm, gamma "
          rf"{NUMBER} nm\) reaches {NUMBER} nm on each side of its centre, sampled at the fine-grid "
          rf"step of {NUMBER} nm$")


@pytest.mark.parametrize(("instrument", "who", "wavelengths"), [
    (pm.GenericSpectrometer(0.05, 0.01), "GenericSpectrometer", [500.0, 500.0 + 1e-13]),
    (pm.ChemCam(), "ChemCam VISNIR detector", [500.0, 500.0 + 1e-13]),
    (pm.GenericSpectrometer(0.05, 1e12), "GenericSpectrometer", [320.0, 320.1]),
], ids=["narrow-grid", "chemcam-narrow-grid", "huge-gamma"])
def test_kernels_that_cannot_exist_say_what_and_why(real_db, instrument, who, wavelengths):
    with pytest.raises(MemoryError) as err:
        instrument.calculate_spectrum(np.array(wavelengths), fe_cu_al())
    found = re.fullmatch(f"{who}: {KERNEL}", str(err.value))
    assert found, str(err.value)
    samples, *_, extent, step = (float(g) for g in found.groups() if g is not None)
    # The sample count is the kernel's reach on both sides at the fine-grid step.
    assert samples == pytest.approx(2 * extent / step, rel=1e-2) or np.isinf(samples)


@pytest.mark.parametrize(("name", "field", "value"), [
    ("generic", "sigma", 0.2), ("sloping", "fwhm_slope", 1e-3),
    ("chemcam", "scale_vio", 3.0), ("aryelle", None, None),
])
def test_experiment_holds_an_independent_clone(real_db, name, field, value):
    w = np.linspace(380.0, 480.0, 1001)  # VIO and VISNIR for ChemCam
    model = fe_cu_al()
    original = spectrometers()[name]
    y = original.calculate_spectrum(w, model)
    experiment = pm.Experiment(pm.LossType.L2Loss, model, original, pm.Spectrum(w, y))
    held = experiment.instrument
    assert type(held) is type(original) and held is not original
    np.testing.assert_array_equal(held.calculate_spectrum(w, model), y)
    if field is None:
        return
    before = getattr(original, field)
    setattr(original, field, value)
    assert getattr(experiment.instrument, field) == before
    np.testing.assert_array_equal(experiment.instrument.calculate_spectrum(w, model), y)
    setattr(original, field, before)
    setattr(held, field, value)
    assert getattr(original, field) == before and getattr(experiment.instrument, field) == value
    assert not np.array_equal(experiment.instrument.calculate_spectrum(w, model), y)
