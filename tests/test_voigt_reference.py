"""The line shape of the emission kernel against an independent exact Voigt profile.

The four-term rational approximation behind every line and instrument profile is
reached from Python through an optically thin slab holding a single line: there
the irradiance is B·(1 − exp(−τ)) with τ = ε·L·1e9·V(λ − λ₀; σ, γ)/B, which is
ε·L·1e9·V to within τ/2. The slab is made thin enough (τ = 1e-6 at the centre)
for that error to stay far below the approximation's own, and thick enough for
the rounding of 1 − exp(−τ) (about 1e-16/τ) to do the same."""

import numpy as np
import pytest
from scipy import constants as sc
from scipy.special import voigt_profile as exact_voigt

import plasmetra as pm
from helpers import ion_rows, line_row

CENTRE = 500.0  # nm
TEMPERATURE = 10000.0
MASS = 55.845  # Fe, u
PEAK_DEPTH = 1e-6


def doppler_sigma():
    """Gaussian standard deviation (nm) of a Fe line at the slab temperature."""
    return CENTRE * np.sqrt(sc.k * TEMPERATURE / (MASS * sc.atomic_mass * sc.c**2))


@pytest.fixture
def single_line(load_tiny_db):
    # Stark full width 10^a0 / 10 nm at 1e16 cm^-3, scaling with the electron density.
    load_tiny_db([line_row("Fe", 1, CENTRE, 1e7, ek=3.0, a0=-1.0)], *ion_rows("Fe", 6))
    pm.set_accuracy(0.0)  # keep every positive wing value


# y = γ / (σ√2): from nearly pure Doppler to nearly pure Stark broadening.
@pytest.mark.parametrize("y", [0.01, 0.1, 0.5, 1.0, 3.0, 10.0])
def test_line_shape_follows_the_exact_voigt_profile(single_line, y):
    sigma = doppler_sigma()
    gamma = y * sigma * np.sqrt(2.0)
    density = gamma / 0.005 * 1e22  # Lorentz half width 0.005 nm · n_e / 1e22 m^-3
    x = np.linspace(-5.0, 5.0, 201)
    wavelengths = CENTRE + x * sigma * np.sqrt(2.0)
    exact = exact_voigt(wavelengths - CENTRE, sigma, gamma)

    probe = pm.LTEModel({"Fe": 1.0}, TEMPERATURE, density, 1.0)
    (_, _, epsilon, _, _), = probe.get_lines(wavelengths)
    planck = pm.blackbody_irradiance(CENTRE, TEMPERATURE)
    length = PEAK_DEPTH * planck / (epsilon * 1e9 * exact.max())
    model = pm.LTEModel({"Fe": 1.0}, TEMPERATURE, density, length)
    shape = model.calculate_irradiance(wavelengths) / (epsilon * length * 1e9)

    # The approximation's published accuracy: about 1e-4 at the centre and about
    # 1e-3 of the peak anywhere (its relative error is unbounded in the far
    # Gaussian wings, where both fall towards zero at different rates).
    centre_error = abs(shape[100] / exact[100] - 1.0)
    peak_error = np.max(np.abs(shape - exact)) / exact.max()
    print(f"y = {y}: centre {centre_error:.2e}, largest {peak_error:.2e} of the peak")
    assert centre_error < 2e-4
    assert peak_error < 2e-3
