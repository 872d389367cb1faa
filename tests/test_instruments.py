"""Instrument classes as Python sees them: construction, properties, class tree and
argument checking. Spectra of real plasma models are tested with the models."""

import numpy as np
import pytest

import plasmetra as pm

SPECTROMETERS = [pm.GenericSpectrometer, pm.Aryelle, pm.ChemCam, pm.SlopingSpectrometer]


def test_instrument_has_no_constructor():
    with pytest.raises(TypeError, match=r"_plasmetra\.Instrument: No constructor defined!$"):
        pm.Instrument()


@pytest.mark.parametrize("cls", SPECTROMETERS, ids=lambda c: c.__name__)
def test_spectrometers_derive_from_instrument(cls):
    assert issubclass(cls, pm.Instrument)
    assert cls.__mro__[1] is pm.Instrument
    assert "calculate_spectrum" in vars(cls)
    assert "calculate_spectrum" not in vars(pm.Instrument)


def test_registration_order():
    names = list(vars(pm._plasmetra))
    ours = ["Instrument", "GenericSpectrometer", "Aryelle", "ChemCam", "SlopingSpectrometer"]
    assert [n for n in names if n in ours] == ours


def test_generic_spectrometer_properties():
    g = pm.GenericSpectrometer(0.05, 0.01)
    assert (g.sigma, g.gamma) == (0.05, 0.01)
    g.sigma = 2  # ints become floats
    g.gamma = np.float32(0.5)
    assert type(g.sigma) is float and g.sigma == 2.0
    assert g.gamma == 0.5
    assert isinstance(g, pm.Instrument)


@pytest.mark.parametrize(
    "args",
    [(0.0, 0.0), (-1.0, 2.0), (float("inf"), float("nan"))],
    ids=["zero", "negative", "non-finite"],
)
def test_constructors_store_any_double(args):
    g = pm.GenericSpectrometer(*args)
    s = pm.SlopingSpectrometer(*args)
    np.testing.assert_array_equal([g.sigma, g.gamma], args)
    np.testing.assert_array_equal([s.fwhm_slope, s.fwhm_intercept], args)


def test_generic_spectrometer_arguments_are_positional_only():
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        pm.GenericSpectrometer(sigma=0.05, gamma=0.01)


def test_sloping_spectrometer_keywords_and_properties():
    by_keyword = pm.SlopingSpectrometer(fwhm_slope=1.5e-4, fwhm_intercept=7.8e-3)
    by_position = pm.SlopingSpectrometer(1.5e-4, 7.8e-3)
    for s in (by_keyword, by_position):
        assert (s.fwhm_slope, s.fwhm_intercept) == (1.5e-4, 7.8e-3)
    by_keyword.fwhm_slope = 0.25
    assert by_position.fwhm_slope == 1.5e-4


def test_chemcam_scales():
    c = pm.ChemCam()
    assert (c.scale_vio, c.scale_visnir) == (1.0, 1.0)
    c.scale_vio = 2
    assert type(c.scale_vio) is float and c.scale_vio == 2.0
    assert pm.ChemCam().scale_vio == 1.0  # a new instrument is independent
    assert "VIO CCD (382.1–469.3 nm)" in pm.ChemCam.scale_vio.__doc__
    assert "VISNIR CCD (474.0–906.5 nm)" in pm.ChemCam.scale_visnir.__doc__


@pytest.mark.parametrize(
    ("cls", "first_sentence"),
    [
        (pm.Instrument, "Abstract base class for spectroscopic instrument models."),
        (pm.GenericSpectrometer, "Generic spectrometer model with configurable Voigt line broadening."),
        (pm.Aryelle, "Aryelle spectrometer model with instrument-specific characteristics."),
        (pm.ChemCam, "ChemCam spectrometer model for the Mars Science Laboratory rover."),
        (pm.SlopingSpectrometer, "Spectrometer with wavelength-dependent Gaussian broadening."),
    ],
    ids=lambda v: getattr(v, "__name__", "doc"),
)
def test_class_docstrings(cls, first_sentence):
    assert cls.__doc__.split("\n")[1].strip() == first_sentence


@pytest.mark.parametrize("cls", SPECTROMETERS, ids=lambda c: c.__name__)
def test_default_text_representation(cls):
    obj = cls(0.1, 0.01) if cls in (pm.GenericSpectrometer, pm.SlopingSpectrometer) else cls()
    assert repr(obj).startswith(f"<plasmetra._plasmetra.{cls.__name__} object at 0x")


@pytest.mark.parametrize(
    ("make", "bad"),
    [
        (lambda: pm.GenericSpectrometer("0.05", 0.01), "str sigma"),
        (lambda: pm.GenericSpectrometer(0.05), "missing gamma"),
        (lambda: pm.SlopingSpectrometer(1e-4, None), "None intercept"),
        (lambda: pm.Aryelle(1.0), "Aryelle takes nothing"),
        (lambda: pm.ChemCam(scale_vio=2.0), "ChemCam takes nothing"),
    ],
    ids=lambda v: v if isinstance(v, str) else "",
)
def test_bad_constructor_arguments(make, bad):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        make()


def test_bad_property_values():
    g = pm.GenericSpectrometer(0.05, 0.01)
    with pytest.raises(TypeError):
        g.sigma = "wide"
    with pytest.raises(TypeError):
        pm.ChemCam().scale_visnir = None
    assert g.sigma == 0.05
    with pytest.raises(AttributeError):
        g.width = 1.0


@pytest.mark.parametrize("cls", SPECTROMETERS, ids=lambda c: c.__name__)
def test_calculate_spectrum_needs_a_plasma_model(cls):
    obj = cls(0.1, 0.01) if cls in (pm.GenericSpectrometer, pm.SlopingSpectrometer) else cls()
    wavelengths = np.linspace(400.0, 500.0, 11)
    for model in (None, obj, "LTEModel"):
        with pytest.raises(TypeError, match="calculate_spectrum\\(\\): incompatible function arguments"):
            obj.calculate_spectrum(wavelengths, model)
    with pytest.raises(TypeError):
        obj.calculate_spectrum(wavelengths)


def test_calculate_spectrum_signature_names_arrays():
    doc = pm.GenericSpectrometer.calculate_spectrum.__doc__
    assert doc.startswith("calculate_spectrum(self: plasmetra._plasmetra.GenericSpectrometer, arg0:")
    assert '"[m, 1]"' in doc
