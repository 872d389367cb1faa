"""Spectrometers that cannot record a spectrum on the asked wavelengths: a line width
without a line-spread kernel, outputs so far apart that the kernel underflows, and
output grids that are not finite and strictly ascending. calculate_spectrum and
every road of an Experiment refuse them with the same ValueError."""

import re

import numpy as np
import pytest

import plasmetra as pm

W = np.linspace(320.0, 330.0, 201)
# Ascending at its start only: 320, 320.05, then 330 down to 320.1.
ZIGZAG = np.concatenate([[320.0, 320.05], np.linspace(330.0, 320.1, 199)])


def with_value(index, value):
    w = W.copy()
    w[index] = value
    return w


# Every function that simulates an experiment: the forward loss and the flat road.
ROADS = {
    "loss": pm.loss,
    "compute_loss": pm.compute_loss,
    "get_gradients": pm.get_gradients,
    "get_jacobian": pm.get_jacobian,
    "get_aki_gradient": pm.get_aki_gradient,
    "get_stark_gradient": pm.get_stark_gradient,
    "spectrum_vjp_aki": lambda e: pm.spectrum_vjp_aki(e, np.ones(len(e.true_spectrum.wavelengths))),
    "spectrum_vjp_stark": lambda e: pm.spectrum_vjp_stark(e, np.ones(len(e.true_spectrum.wavelengths))),
}

SIGMA_HINT = " (a sigma far below the fine-grid step, such as 1e-6, records the spectrum"
GRID = "output wavelengths must be"

CASES = {
    # Widths that leave no kernel to form.
    "sigma-0": (lambda: pm.GenericSpectrometer(0.0, 0.0), W,
                "GenericSpectrometer: sigma must be a positive finite width (nm), got 0" + SIGMA_HINT),
    "sigma-0-with-gamma": (lambda: pm.GenericSpectrometer(0.0, 0.01), W,
                           "GenericSpectrometer: sigma must be a positive finite width (nm), got 0"),
    "sigma-nan": (lambda: pm.GenericSpectrometer(float("nan"), 0.01), W, "sigma must be …, got nan "),
    "sigma-negative": (lambda: pm.GenericSpectrometer(-0.05, 0.0), W, "sigma must be …, got -0.05 "),
    "sigma-inf": (lambda: pm.GenericSpectrometer(float("inf"), 0.0), W, "sigma must be …, got inf "),
    "gamma-negative": (lambda: pm.GenericSpectrometer(0.05, -0.01), W,
                       "GenericSpectrometer: gamma must be a finite width (nm) not below 0, got -0.01$"),
    "gamma-nan": (lambda: pm.GenericSpectrometer(0.05, float("nan")), W, "gamma must be …, got nan$"),
    "gamma-inf": (lambda: pm.GenericSpectrometer(0.05, float("inf")), W, "gamma must be …, got inf$"),
    # A subnormal sigma: the profile's peak overflows, its samples sum to NaN.
    "sigma-subnormal": (lambda: pm.GenericSpectrometer(1e-310, 0.0), W,
                        "GenericSpectrometer: the instrument kernel cannot be normalised: its Voigt "
                        "profile (sigma 1e-310 nm, gamma 0 nm) sampled at the fine-grid step of "
                        "… nm sums to nan nm^-1$"),
    # Outputs hundreds of line widths apart: every sample of the sloping kernel
    # underflows to 0.
    "sloping-coarse": (lambda: pm.SlopingSpectrometer(1.5e-4, 7.8e-3), np.array([320.0, 325.0, 330.0]),
                       "SlopingSpectrometer: the Gaussian line-spread kernel underflows to 0 on these "
                       "output wavelengths: the output spacing is 208 times the line-spread standard "
                       "deviation (FWHM 0.0558 nm at 320 nm)"),
    "sloping-tiny-widths": (lambda: pm.SlopingSpectrometer(1e-300, 1e-300), W,
                            "SlopingSpectrometer: the Gaussian line-spread kernel underflows to 0 … "
                            "the output spacing is 3.61e+296 times the line-spread standard deviation "
                            "(FWHM 3.21e-298 nm at 320 nm)"),
    "aryelle-no-width": (pm.Aryelle, np.linspace(-100.0, -90.0, 101),
                         "Aryelle: the line-spread width must be positive, got sigma … nm at -100 nm "
                         "(it is positive only above -51.94 nm)"),
    # Grids that are not finite and strictly ascending.
    "generic-zigzag": (lambda: pm.GenericSpectrometer(0.05, 0.01), ZIGZAG,
                       f"GenericSpectrometer: {GRID} ascending, got 330 followed by 329.95 at "
                       "indexes 2 and 3$"),
    "chemcam-zigzag": (pm.ChemCam, ZIGZAG,
                       f"ChemCam: {GRID} ascending, got 330 followed by 329.95 at indexes 2 and 3$"),
    "sloping-zigzag": (lambda: pm.SlopingSpectrometer(1.5e-4, 7.8e-3), ZIGZAG,
                       f"SlopingSpectrometer: {GRID} ascending, got 330 followed by 329.95 at "
                       "indexes 2 and 3$"),
    "aryelle-zigzag": (pm.Aryelle, ZIGZAG,
                       f"Aryelle: {GRID} ascending, got 330 followed by 329.95 at indexes 2 and 3$"),
    "generic-repeat": (lambda: pm.GenericSpectrometer(0.05, 0.01), with_value(100, W[99]),
                       f"GenericSpectrometer: {GRID} ascending, got 324.95 followed by 324.95 at "
                       "indexes 99 and 100$"),
    "generic-nan": (lambda: pm.GenericSpectrometer(0.05, 0.01), with_value(57, np.nan),
                    f"GenericSpectrometer: {GRID} finite, got nan at index 57$"),
    "chemcam-nan": (pm.ChemCam, with_value(57, np.nan), f"ChemCam: {GRID} finite, got nan at index 57$"),
    "sloping-nan": (lambda: pm.SlopingSpectrometer(1.5e-4, 7.8e-3), with_value(57, np.nan),
                    f"SlopingSpectrometer: {GRID} finite, got nan at index 57$"),
    "aryelle-inf": (pm.Aryelle, with_value(200, np.inf), f"Aryelle: {GRID} finite, got inf at index 200$"),
    "chemcam-minus-inf": (pm.ChemCam, with_value(0, -np.inf),
                          f"ChemCam: {GRID} finite, got -inf at index 0$"),
}


def pattern(message):
    """The message as a regular expression: literal text in which … stands for any
    text; a final $ ends the message there."""
    anchored = message.endswith("$")
    parts = (message[:-1] if anchored else message).split("…")
    return ".*".join(re.escape(part) for part in parts) + ("$" if anchored else "")


def fe_cu_al():
    return pm.LTEModel({"Fe": 0.5, "Cu": 0.3, "Al": 0.2}, 10000.0, 1e23, 1e-3)


@pytest.mark.parametrize(("instrument", "wavelengths", "message"), CASES.values(), ids=CASES.keys())
def test_calculate_spectrum_and_every_road_refuse_alike(real_db, instrument, wavelengths, message):
    expected = pattern(message)
    with pytest.raises(ValueError, match=expected):
        instrument().calculate_spectrum(wavelengths, fe_cu_al())
    e = pm.Experiment(pm.L2Loss, fe_cu_al(), instrument(), pm.Spectrum(wavelengths, np.ones(len(wavelengths))))
    for name, road in ROADS.items():
        with pytest.raises(ValueError, match=expected):
            road(e)
            pytest.fail(f"{name} accepted it")


def test_aryelle_keeps_repeated_wavelengths(real_db):
    # Its window searches need only non-decreasing outputs: a repeat is sampled twice.
    w = with_value(100, W[99])
    y = pm.Aryelle().calculate_spectrum(w, fe_cu_al())
    assert y[99] == y[100] and np.all(np.isfinite(y))
    e = pm.Experiment(pm.L2Loss, fe_cu_al(), pm.Aryelle(), pm.Spectrum(w, y))
    assert pm.loss(e) == pytest.approx(0.0, abs=1e-20)
    assert pm.compute_loss(e) == pytest.approx(0.0, abs=1e-20)


def test_sloping_spectrometer_on_a_grid_as_fine_as_its_lines(real_db):
    # The README's sloping spectrometer, refused on three outputs 5 nm apart,
    # records the same range sampled finer than its 0.056 nm lines.
    y = pm.SlopingSpectrometer(1.5e-4, 7.8e-3).calculate_spectrum(W, fe_cu_al())
    assert np.all(np.isfinite(y)) and y.max() > 0.0
