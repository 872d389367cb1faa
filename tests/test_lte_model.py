"""The single-zone LTE model and the PlasmaModel queries it answers: parameters by
name, the composition as a small mapping, text form, fine wavelength grid,
populations and densities, line list and widths, continuum and irradiance."""

import csv
import math
import re
import sys
import types

import numpy as np
import pytest
from scipy import constants as sc

import plasmetra as pm
from helpers import ion_rows, line_row

DBL_MAX = sys.float_info.max
K_EV = 8.617333262e-5  # the library's Boltzmann constant in eV/K
ATOMIC = {"H": (1, 1.007), "He": (2, 4.002), "Mg": (12, 24.305), "Ca": (20, 40.078),
          "Fe": (26, 55.845)}  # atomic number, mass in u
SET_MESSAGE = ("LTEModel::set_parameter: unknown parameter name '{}'. Valid names are "
               "'temperature', 'electron_density', 'length', or any element symbol present "
               "in element_ratio.")


def lte(ratios, temperature=10000.0, electron_density=1e23, length=1e-3):
    return pm.LTEModel(ratios, temperature, electron_density, length)


def load_plasma(load_tiny_db, lines, elements=("Mg",), skip_ions=()):
    """A tiny database: the given line rows, and levels and ionization energies for
    every ion the Saha chain of each element needs (all of them but `skip_ions`)."""
    ionization, levels = [], []
    for symbol in elements:
        z = ATOMIC[symbol][0]
        rows = ion_rows(symbol, min(z - 1, 5) + 1)
        ionization += [r for r in rows[0] if r[0] not in skip_ions]
        levels += [r for r in rows[1] if r[2] not in skip_ions]
    load_tiny_db(lines, ionization, levels)


MG_LINE = line_row("Mg", 1, 501.0, 1e7)


# --- parameters by name ---------------------------------------------------------------

class TestParameters:
    def test_names_follow_the_byte_order_of_the_symbols(self):
        symbols = ["Zn", "b", "Ca", "C", "ü", "Fe"]
        model = lte(dict.fromkeys(symbols, 1.0))
        ordered = sorted(symbols, key=str.encode)
        assert ordered == ["C", "Ca", "Fe", "Zn", "b", "ü"]
        assert model.get_parameter_names() == ["temperature", "electron_density", "length",
                                               *ordered]
        assert model.keys() == ordered
        assert list(model.element_ratio) == ordered

    @pytest.mark.parametrize(("name", "value"), [
        ("temperature", 8000.0), ("electron_density", 2e22), ("length", 5e-4), ("Fe", 0.25)])
    def test_set_and_get_by_name(self, name, value):
        model = lte({"Ca": 0.5, "Fe": 0.5})
        model.set_parameter(name, value)
        assert model.get_parameter(name) == value
        read = model[name] if name == "Fe" else getattr(model, name)
        assert read == value
        assert model["Ca"] == 0.5

    def test_fixed_names_come_before_the_composition(self):
        model = lte({"temperature": 5.0, "Fe": 1.0})
        assert model.get_parameter("temperature") == 10000.0
        model.set_parameter("temperature", 7000.0)
        assert (model.temperature, model["temperature"]) == (7000.0, 5.0)

    @pytest.mark.parametrize("name", ["Cu", "Temperature", "temperature ", "", "fe"])
    def test_unknown_names(self, name):
        model = lte({"Fe": 1.0})
        with pytest.raises(ValueError) as err:
            model.set_parameter(name, 0.1)
        assert str(err.value) == SET_MESSAGE.format(name)
        with pytest.raises(ValueError, match=re.escape(f"'{name}'")):
            model.get_parameter(name)
        assert model.element_ratio == {"Fe": 1.0}
        assert model.temperature == 10000.0

    def test_empty_composition(self):
        model = lte({})
        assert model.get_parameter_names() == ["temperature", "electron_density", "length"]
        assert model.get_population_fractions() == {}
        assert model.calculate_element_fractions() == {}
        w = np.linspace(300.0, 400.0, 11)
        assert np.array_equal(model.calculate_irradiance(w), np.zeros(11))
        assert model.get_lines(w) == []


# --- the composition as a small mapping ---------------------------------------------

class TestElementRatio:
    def test_items_contains_and_missing_keys(self):
        model = lte({"Fe": 1.0})
        assert model["Fe"] == 1.0
        assert "Fe" in model and "Cu" not in model
        with pytest.raises(KeyError) as err:
            model["Xx"]
        assert err.value.args == ("Element 'Xx' not found",)

        model["Cu"] = 0.2
        assert model.keys() == ["Cu", "Fe"]
        assert model.items() == [("Cu", 0.2), ("Fe", 1.0)]
        assert model.get_parameter_names()[-2:] == ["Cu", "Fe"]
        model.set_element_ratio("Xx", 3)  # not an element: accepted here
        assert model["Xx"] == 3.0

    def test_property_copies_out_and_replaces_in(self):
        model = lte({"Fe": 1.0})
        ratios = model.element_ratio
        ratios["Fe"] = 0.1
        assert model["Fe"] == 1.0
        model.element_ratio = {"Ca": 1.0}
        assert "Fe" not in model and model.items() == [("Ca", 1.0)]
        with pytest.raises(TypeError):
            model.element_ratio = {"Fe": "much"}
        assert model.items() == [("Ca", 1.0)]

    def test_constructor_takes_any_mapping_and_no_keywords(self):
        model = pm.LTEModel(types.MappingProxyType({b"Fe": 1, "Ca": 2}), 1e4, 1e23, 1e-3)
        assert model.items() == [("Ca", 2.0), ("Fe", 1.0)]
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            pm.LTEModel({"Fe": 1.0}, temperature=1e4, electron_density=1e23, length=1e-3)

    @pytest.mark.parametrize("call", [
        lambda m: m[1],
        lambda m: m.__contains__(1),
        lambda m: m.__setitem__("Fe", "x"),
        lambda m: m.set_parameter(name="Fe", value=1.0),
        lambda m: m.calculate_irradiance(np.ones((2, 3))),
    ], ids=["int-key", "int-contains", "str-value", "keywords", "matrix"])
    def test_arguments_that_do_not_convert(self, call):
        model = lte({"Fe": 1.0})
        with pytest.raises(TypeError, match="incompatible function arguments"):
            call(model)
        assert model.items() == [("Fe", 1.0)]


@pytest.mark.parametrize(("ratios", "temperature", "density", "length", "text"), [
    ({"Fe": 1.0}, 10000.0, 1e23, 1e-3,
     "LTEModel(T = 10000, n_e = 1.00000e+23, L = 0.00100, elements = {Fe: 1.00000})"),
    ({"Fe": 0.7, "Ca": 0.3}, 1e6, 0.0, 1234.5,
     "LTEModel(T = 1e+06, n_e = 0.00000e+00, L = 1234.50000, elements = {Ca: 0.30000, Fe: 0.70000})"),
    ({}, 12345.678, 2.5e-7, -1e-7, "LTEModel(T = 12345.7, n_e = 2.50000e-07, L = -0.00000, elements = {})"),
    ({"Mg": 1e-7}, 0.0001, math.inf, math.nan,
     "LTEModel(T = 0.0001, n_e = inf, L = nan, elements = {Mg: 0.00000})"),
    ({"Al": 2}, 1e-5, 1.0, 1.0, "LTEModel(T = 1e-05, n_e = 1.00000e+00, L = 1.00000, elements = {Al: 2.00000})"),
], ids=["iron", "two-elements", "empty", "non-finite", "small-temperature"])
def test_text_form(ratios, temperature, density, length, text):
    assert repr(pm.LTEModel(ratios, temperature, density, length)) == text


# --- the fine wavelength grid -----------------------------------------------------------

# (wavelengths, f = narrowest FWHM / fine samples per FWHM, expected grid). The fine
# sampling is set to FWHM / f, which makes f exactly the value given.
GRID_CASES = {
    "five-points": ([500.0, 501.0, 502.0], 0.5, [500.0, 500.5, 501.0, 501.5, 502.0]),
    "spacing-below-f": ([500.0, 501.0, 502.0], 2.0, [500.0, 501.0, 502.0]),
    "f-covers-the-span": ([500.0, 501.5], 2.0, [500.0, 501.5]),
    "non-uniform": ([500.0, 501.0, 520.0], 2.0, [500.0 + i for i in range(21)]),
    "descending": ([502.0, 501.0, 500.0], 2.0, [502.0, 501.0, 500.0]),
    "duplicate-first": ([500.0, 500.0, 502.0], 0.5, [500.0, 500.0]),
    "zero-sampling": ([500.0, 501.0, 502.0], math.inf, [500.0, 501.0, 502.0]),
    "negative-sampling": ([500.0, 501.0, 502.0], -0.5, [500.0, 499.5]),
    "one-wavelength": ([501.0], 0.5, [501.0, 501.5]),
    "one-wavelength-zero-sampling": ([501.0], math.inf, [501.0, math.inf]),
}


class TestFineGrid:
    @pytest.mark.parametrize(("wavelengths", "f", "expected"), GRID_CASES.values(),
                             ids=GRID_CASES.keys())
    def test_grid_rule(self, load_tiny_db, wavelengths, f, expected):
        load_plasma(load_tiny_db, [MG_LINE])
        model = lte({"Mg": 1.0})
        fwhm = model.get_minimum_voigt_fwhm(wavelengths)
        pm.set_fine_samples_per_fwhm(fwhm / f)
        assert model.get_fine_grid_spacing(wavelengths) == f
        grid = model.build_fine_wavelength_grid(wavelengths)
        assert grid.dtype == np.float64 and grid.tolist() == expected

    def test_model_without_lines_in_range_takes_the_input_spacing(self, load_tiny_db):
        load_plasma(load_tiny_db, [MG_LINE])
        model = lte({"Mg": 1.0})
        assert model.get_minimum_voigt_fwhm([400.0, 401.0]) == DBL_MAX
        assert model.get_fine_grid_spacing([400.0, 401.0]) == DBL_MAX / 5.0
        assert model.build_fine_wavelength_grid([400.0, 401.0, 402.5]).tolist() == [
            400.0, 401.0, 402.0, 403.0]

    def test_spacing_ignores_the_input_spacing(self, load_tiny_db):
        load_plasma(load_tiny_db, [MG_LINE])
        model = lte({"Mg": 1.0})
        w = [500.0, 500.1, 501.5]
        pm.set_fine_samples_per_fwhm(model.get_minimum_voigt_fwhm(w) / 0.5)
        assert model.get_fine_grid_spacing(w) == 0.5
        grid = model.build_fine_wavelength_grid(w)
        assert grid[0] == 500.0 and grid[1] - grid[0] == w[1] - w[0]

    def test_no_wavelength_is_refused(self, load_tiny_db):
        load_plasma(load_tiny_db, [MG_LINE])
        with pytest.raises(ValueError, match="at least one wavelength is required"):
            lte({"Mg": 1.0}).build_fine_wavelength_grid([])

    def test_grid_beyond_memory_raises_memory_error(self, load_tiny_db):
        load_plasma(load_tiny_db, [MG_LINE])
        with pytest.raises(MemoryError, match=r"^the fine wavelength grid would need 3\.9\de\+14 "
                                              r"points of 8 bytes .* it covers 400 nm at a step of "
                                              r"1\.0\d*e-12 nm \(the spacing of the first two "
                                              r"wavelengths\)$"):
            lte({"Mg": 1.0}).build_fine_wavelength_grid([500.0, 500.0 + 1e-12, 900.0])


# --- populations, densities, irradiance -------------------------------------------------

def test_single_line_thin_and_thick_limits(load_tiny_db):
    load_plasma(load_tiny_db, [MG_LINE])
    w = np.round(np.arange(499.0, 503.0 + 1e-9, 0.0002), 4)  # contains 501.0 exactly
    model = lte({"Mg": 1.0}, electron_density=1e21, length=1e-6)
    (ion, wavelength, eps, fwhm, acc), = model.get_lines(w)
    assert (ion, wavelength, acc) == ("Mg I", 501.0, 0.1)

    # Optically thin: the slab gives eps·L, spread over the line profile, and the
    # spectral irradiance per length does not depend on the length.
    thin = model.calculate_irradiance(w)
    area = np.trapezoid(thin, w) * 1e-9  # nm of wavelength to m
    # Short of 1 by the Lorentzian wings cut at the accuracy threshold (about 1e-3).
    assert area / (eps * model.length) == pytest.approx(1.0, abs=3e-3)
    model.length = 2e-6
    # Short of 2 by τ/2, below 1e-6 at the centre and less in the wings.
    assert model.calculate_irradiance(w) / 2 == pytest.approx(thin, rel=1e-6)

    # Far out in the wing the emission is cut: exactly nothing.
    model.length = 1e-3
    far = model.calculate_irradiance(np.array([499.0, 499.5, 501.0]))
    assert far[0] == 0.0 and far[2] > 0.0

    # Optically thick: the line centre saturates at the blackbody.
    model.length = 1e3
    centre = model.calculate_irradiance(np.array([500.9, 501.0, 501.1]))[1]
    assert centre == pytest.approx(pm.blackbody_irradiance(501.0, model.temperature), rel=1e-13)


# Optical depths at the line centre: from far below the rounding of 1 − e^(−τ)
# (which from exp would be 0 below 1e-16) to opaque.
CENTRE_DEPTHS = [1e-18, 1e-16, 1e-14, 1e-12, 1e-9, 1e-6, 1.0, 30.0]


@pytest.fixture
def mg_slab(load_tiny_db):
    """A slab of one Mg line, its grid, the blackbody on it, and a length function:
    the length that gives the line centre a given optical depth."""
    load_plasma(load_tiny_db, [MG_LINE])
    model = lte({"Mg": 1.0}, electron_density=1e21, length=1e-6)
    w = np.round(np.arange(500.0, 502.0 + 1e-9, 0.001), 3)
    planck = np.array([pm.blackbody_irradiance(x, model.temperature) for x in w])
    centre = np.searchsorted(w, 501.0)
    depth_per_metre = -math.log1p(-model.calculate_irradiance(w)[centre] / planck[centre]) / 1e-6
    return model, w, planck, lambda depth: depth / depth_per_metre


@pytest.mark.parametrize("depth", CENTRE_DEPTHS, ids=[f"tau={d:g}" for d in CENTRE_DEPTHS])
def test_doubling_a_slab_puts_a_second_one_behind_it(mg_slab, depth):
    # Two equal slabs in a row: the near one passes e^(−τ) = 1 − I/B of the far
    # one's radiance and adds its own, so I(2L) = I(L)·(2 − I(L)/B) at every depth;
    # an optically thin slab's radiance is proportional to its length.
    model, w, planck, length_for = mg_slab
    model.length = length_for(depth)
    one = model.calculate_irradiance(w)
    model.length *= 2
    two = model.calculate_irradiance(w)
    drawn = one > 0
    assert drawn.sum() > 100
    np.testing.assert_allclose(two[drawn], one[drawn] * (2 - one[drawn] / planck[drawn]),
                               rtol=1e-12, atol=0)
    if depth <= 1e-6:
        # Thin, the lines and their wings are cut alike whatever the length.
        model.length = length_for(1e-9)
        assert np.array_equal(drawn, model.calculate_irradiance(w) > 0)
        assert np.array_equal(drawn, two > 0)


BOLTZMANN_LINES = [(1e7, 0.0, 3.0, 3.0), (4e6, 1.0, 4.2, 5.0), (2e7, 0.5, 5.1, 1.0),
                   (8e6, 2.0, 6.0, 7.0)]  # A, E_i, E_k, g_k


def test_boltzmann_plot_recovers_the_temperature(load_tiny_db):
    # Lines of one ion: eps / (g_k · A · ΔE) falls as exp(−E_k / kT).
    rows = [line_row("Mg", 1, 500.0 + i, aki, ei=ei, ek=ek, g_k=g)
            for i, (aki, ei, ek, g) in enumerate(BOLTZMANN_LINES)]
    load_plasma(load_tiny_db, rows)
    pm.set_accuracy(0.0)
    temperature = 9000.0
    model = lte({"Mg": 1.0}, temperature=temperature)
    lines = model.get_lines(np.array([499.0, 504.0]))
    assert [r[1] for r in lines] == [500.0, 501.0, 502.0, 503.0]
    y = [math.log(r[2] / (g * aki * (ek - ei)))
         for r, (aki, ei, ek, g) in zip(lines, BOLTZMANN_LINES)]
    slope = np.polyfit([line[2] for line in BOLTZMANN_LINES], y, 1)[0]
    assert -1.0 / (slope * K_EV) == pytest.approx(temperature, rel=1e-9)

    # The absolute scale: stage population times element density, over the
    # partition function, times the photon energy over 4π.
    density = model.calculate_element_fractions()["Mg"]
    neutral = model.get_population_fractions()["Mg"][0]
    u = pm.calculate_partition_function("Mg I", temperature)
    expected = 3.0 / u * math.exp(-3.0 / (K_EV * temperature)) * neutral * density * (
        3.0 * sc.e / (4 * math.pi) * 1e7)
    assert lines[0][2] == pytest.approx(expected, rel=1e-12)


def test_hydrogen_beside_iron(real_db):
    model = lte({"H": 0.1, "Fe": 0.9})
    populations = model.get_population_fractions()
    assert populations["H"].size == 0 and populations["Fe"].size == 5
    densities = model.calculate_element_fractions()
    # Iron alone carries the electrons; both densities follow from the mass ratios.
    charge = np.dot(np.arange(5), populations["Fe"])
    assert densities["Fe"] * charge == pytest.approx(model.electron_density, rel=1e-12)
    assert densities["H"] / densities["Fe"] == pytest.approx((0.1 / 1.007) / (0.9 / 55.845),
                                                             rel=1e-12)
    w = np.linspace(380.0, 440.0, 3001)
    assert {r[0] for r in model.get_lines(w)} <= {f"Fe {s}" for s in ("I", "II", "III", "IV", "V")}
    # Without charge or lines of its own, hydrogen changes nothing in the spectrum.
    assert model.calculate_irradiance(w) == pytest.approx(
        lte({"Fe": 1.0}).calculate_irradiance(w), rel=1e-12, abs=0.0)


def test_helium_alone_has_no_charge(load_tiny_db):
    rows = [line_row("He", 1, 501.0, 1e7), line_row("He", 2, 502.0, 1e7),
            line_row("Mg", 1, 503.0, 1e7)]
    load_plasma(load_tiny_db, rows, elements=("He", "Mg"))
    assert lte({"He": 1.0}).calculate_element_fractions() == {"He": math.inf}
    assert math.isnan(lte({"He": 0.0}).calculate_element_fractions()["He"])
    assert lte({"He": 1.0}).get_population_fractions()["He"].size == 1
    # Beside magnesium, helium draws only the lines of its neutral ion.
    pm.set_accuracy(0.0)
    lines = lte({"He": 0.5, "Mg": 0.5}).get_lines(np.array([500.0, 504.0]))
    assert [(r[0], r[1]) for r in lines] == [("He I", 501.0), ("Mg I", 503.0)]


def test_scaling_every_ratio_changes_nothing(real_db):
    w = np.linspace(320.0, 330.0, 2001)
    base = lte({"Fe": 0.5, "Cu": 0.3, "Al": 0.2})
    scaled = lte({"Fe": 3.5, "Cu": 2.1, "Al": 1.4})
    assert scaled.calculate_irradiance(w) == pytest.approx(base.calculate_irradiance(w), rel=1e-12)
    for symbol, density in base.calculate_element_fractions().items():
        assert scaled.calculate_element_fractions()[symbol] == pytest.approx(density, rel=1e-12)
    assert [r[:2] for r in scaled.get_lines(w)] == [r[:2] for r in base.get_lines(w)]


def test_wavelength_arrays_convert(load_tiny_db):
    load_plasma(load_tiny_db, [MG_LINE])
    model = lte({"Mg": 1.0})
    w = np.linspace(500.5, 501.5, 11)
    expected = model.calculate_irradiance(w)
    assert np.array_equal(model.calculate_irradiance(w.tolist()), expected)
    assert np.array_equal(model.calculate_irradiance(w[::-1].copy())[::-1],
                          model.calculate_irradiance(w[::-1])[::-1])
    assert np.array_equal(model.calculate_irradiance(w.reshape(-1, 1)), expected)
    assert model.calculate_irradiance([]).shape == (0,)


# --- continuum --------------------------------------------------------------------------

class TestContinuum:
    def test_flag_adds_free_free_and_free_bound(self, load_tiny_db):
        load_plasma(load_tiny_db, [MG_LINE])
        model = lte({"Mg": 1.0}, length=1e-5)
        assert model.include_continuum is False
        w = np.linspace(600.0, 700.0, 11)  # no line here
        assert np.array_equal(model.calculate_irradiance(w), np.zeros(11))
        free_free, free_bound = model.calculate_continuum_emission(wavelengths=w)
        assert np.all(free_free > 0) and np.all(free_bound > 0)
        model.include_continuum = True
        # Thin slab: irradiance = emission coefficient × length to about τ/2 ≈ 1e-6.
        assert model.calculate_irradiance(w) / model.length == pytest.approx(
            free_free + free_bound, rel=1e-5)

    def test_ions_without_charge_radiate_no_continuum(self, load_tiny_db):
        load_plasma(load_tiny_db, [], elements=("H", "He"))
        free_free, free_bound = lte({"H": 0.5, "He": 0.5}).calculate_continuum_emission(
            [300.0, 500.0, 900.0])
        assert free_free.tolist() == [0.0] * 3 and free_bound.tolist() == [0.0] * 3

    def test_free_bound_ends_where_photons_reach_no_level(self, load_tiny_db):
        # Beyond 900 hc/Ry (82.0 µm) a photon's energy is below Ry/30² for every
        # ion: recombination into levels up to 30 cannot emit it.
        load_plasma(load_tiny_db, [MG_LINE])
        free_free, free_bound = lte({"Mg": 1.0}).calculate_continuum_emission(
            [81000.0, 83000.0])
        assert free_free[0] > 0 and free_free[1] > 0
        assert free_bound[0] > 0 and free_bound[1] == 0.0

    def test_positional_keyword_and_empty_input(self, load_tiny_db):
        load_plasma(load_tiny_db, [MG_LINE])
        model = lte({"Mg": 1.0})
        w = [400.0, 500.0]
        by_position, by_keyword = model.calculate_continuum_emission(w), \
            model.calculate_continuum_emission(wavelengths=w)
        assert all(np.array_equal(a, b) for a, b in zip(by_position, by_keyword))
        empty = model.calculate_continuum_emission([])
        assert isinstance(empty, tuple) and [a.shape for a in empty] == [(0,), (0,)]

    def test_missing_ions_fail_only_with_the_continuum(self, load_tiny_db):
        load_plasma(load_tiny_db, [MG_LINE], skip_ions=("Mg III",))
        model = lte({"Mg": 1.0})
        assert model.calculate_irradiance([500.0, 501.0]).shape == (2,)
        model.include_continuum = True
        with pytest.raises(IndexError, match="^unordered_map::at$"):
            model.calculate_irradiance([500.0, 501.0])


# --- line list and widths ---------------------------------------------------------------

class TestLineList:
    def test_ions_in_byte_order_of_their_names(self, load_tiny_db):
        rows = [line_row("Fe", 2, 503.0, 1e7), line_row("Fe", 1, 502.0, 1e7),
                line_row("Ca", 2, 501.0, 1e7), line_row("Ca", 1, 500.0, 1e7)]
        load_plasma(load_tiny_db, rows, elements=("Ca", "Fe"))
        pm.set_accuracy(0.0)
        lines = lte({"Fe": 0.5, "Ca": 0.5}).get_lines([499.0, 504.0])
        assert [r[0] for r in lines] == ["Ca I", "Ca II", "Fe I", "Fe II"]
        assert all(type(v) is float for r in lines for v in r[1:])

    def test_accuracy_zero_lists_the_lines_of_a_very_thin_slab(self, load_tiny_db):
        # Optical depths of about 1e-19 and 1e-21 at the centres: tiny peaks, but
        # positive ones, above the threshold 0.
        load_plasma(load_tiny_db, [MG_LINE, line_row("Mg", 1, 501.5, 1e5)])
        pm.set_accuracy(0.0)
        model = lte({"Mg": 1.0}, electron_density=1e21, length=1e-19)
        assert [r[1] for r in model.get_lines(np.linspace(500.0, 502.0, 401))] == [501.0, 501.5]

    def test_accuracy_one_lists_nothing_but_the_irradiance_keeps_the_strongest(self, load_tiny_db):
        load_plasma(load_tiny_db, [MG_LINE, line_row("Mg", 1, 501.5, 1e5)])
        model = lte({"Mg": 1.0})
        w = np.linspace(500.0, 502.0, 401)
        assert [r[1] for r in model.get_lines(w)] == [501.0, 501.5]
        pm.set_accuracy(1.0)
        assert model.get_lines(w) == []
        assert model.get_minimum_voigt_fwhm(w) == DBL_MAX
        assert model.calculate_irradiance(w).max() > 0.0

    @pytest.mark.parametrize(("wavelengths", "listed"), [
        ([500.0, 502.0], [500.0, 501.0, 502.0]),
        ([500.0 + 1e-9, 502.0 - 1e-9], [501.0]),
        ([500.5, 503.0, 501.5], [501.0]),  # the last wavelength ends the range
        ([400.0, 450.0], []),
        ([], []),
    ], ids=["edges-included", "edges-excluded", "last-is-the-bound", "no-line", "no-wavelength"])
    def test_range(self, load_tiny_db, wavelengths, listed):
        load_plasma(load_tiny_db, [line_row("Mg", 1, x, 1e7) for x in (500.0, 501.0, 502.0)])
        pm.set_accuracy(0.0)
        model = lte({"Mg": 1.0})
        assert [r[1] for r in model.get_lines(wavelengths)] == listed
        assert (model.get_minimum_voigt_fwhm(wavelengths) == DBL_MAX) == (not listed)

    def test_first_line_beyond_the_range_ends_its_ion(self, load_tiny_db):
        rows = [line_row("Mg", 1, x, 1e7) for x in (501.0, 503.0, 501.5)]  # not ascending
        load_plasma(load_tiny_db, rows)
        pm.set_accuracy(0.0)
        assert [r[1] for r in lte({"Mg": 1.0}).get_lines([500.0, 502.0])] == [501.0]

    def test_stark_multipliers_do_not_change_the_list(self, load_tiny_db):
        load_plasma(load_tiny_db, [MG_LINE])
        model = lte({"Mg": 1.0})
        w = np.linspace(500.0, 502.0, 401)
        lines, fwhm, before = model.get_lines(w), model.get_minimum_voigt_fwhm(w), \
            model.calculate_irradiance(w)
        pm.set_stark_multipliers({"Mg I": [2.0]})
        assert model.get_lines(w) == lines and model.get_minimum_voigt_fwhm(w) == fwhm
        assert not np.array_equal(model.calculate_irradiance(w), before)

    def test_width_at_low_density_is_the_doppler_width(self, load_tiny_db):
        load_plasma(load_tiny_db, [MG_LINE])
        temperature = 3000.0
        (_, wavelength, _, fwhm, _), = lte({"Mg": 1.0}, temperature, 1e14).get_lines([500.0, 502.0])
        doppler = wavelength / sc.c * math.sqrt(8 * math.log(2) * sc.k * temperature /
                                                (24.305 * sc.atomic_mass))
        assert fwhm == pytest.approx(doppler, rel=1e-7)
        # The Stark width grows linearly with the electron density and dominates.
        wide = lte({"Mg": 1.0}, 10000.0, 1e25).get_lines([500.0, 502.0])[0][3]
        assert wide == pytest.approx(1.00003 * 0.01 * 1e25 / 1e22, rel=1e-3)

    def test_missing_atomic_data(self, load_tiny_db):
        load_plasma(load_tiny_db, [MG_LINE], skip_ions=("Mg II",))
        for call in (lambda m: m.get_lines([500.0, 502.0]),
                     lambda m: m.get_minimum_voigt_fwhm([500.0, 502.0]),
                     lambda m: m.build_fine_wavelength_grid([500.0, 502.0]),
                     lambda m: m.calculate_element_fractions()):
            with pytest.raises(IndexError, match="^unordered_map::at$"):
                call(lte({"Mg": 1.0}))
        with pytest.raises(IndexError, match="^unordered_map::at$"):
            lte({"Xx": 1.0}).get_lines([500.0, 502.0])

    def test_hydrogen_alone_lists_nothing(self, load_tiny_db):
        load_plasma(load_tiny_db, [line_row("H", 1, 501.0, 1e7)], elements=("H",))
        model = lte({"H": 1.0})
        assert model.get_lines([500.0, 502.0]) == []
        assert model.get_minimum_voigt_fwhm([500.0, 502.0]) == DBL_MAX


# --- the real database -------------------------------------------------------------------

CU_I_LINES = (324.84769, 327.49006)  # vacuum wavelengths, nm


def test_iron_copper_aluminium_plasma(real_db):
    model = lte({"Fe": 0.5, "Cu": 0.3, "Al": 0.2})
    w = np.round(np.arange(320.0, 330.0 + 1e-9, 0.002), 3)
    irradiance = model.calculate_irradiance(w)
    assert np.all(np.isfinite(irradiance)) and np.all(irradiance >= 0) and irradiance.max() > 0
    # The two Cu I resonance lines are the two strongest peaks of the window.
    peaks = [i for i in range(1, w.size - 1)
             if irradiance[i - 1] < irradiance[i] >= irradiance[i + 1]]
    strongest = sorted(peaks, key=lambda i: irradiance[i])[-2:]
    # (Both are optically thick: their tops are flat to within about 0.01 nm.)
    assert sorted(w[strongest]) == pytest.approx(CU_I_LINES, abs=0.01)

    model.include_continuum = True
    with_continuum = model.calculate_irradiance(w)
    assert np.all(with_continuum > 0) and np.all(with_continuum >= irradiance)

    fwhm = model.get_minimum_voigt_fwhm(w)
    assert 0 < fwhm < 1 and math.isfinite(fwhm)
    assert fwhm == min(r[3] for r in model.get_lines(w))

    # The fine grid: from the first wavelength, the smaller of the first spacing
    # and FWHM / samples, covering the last wavelength, each point i·step + w[0].
    coarse = np.linspace(320.0, 330.0, 101)
    grid = model.build_fine_wavelength_grid(coarse)
    step = min(coarse[1] - coarse[0], fwhm / pm.get_fine_samples_per_fwhm())
    assert step < coarse[1] - coarse[0]
    count = math.ceil((coarse[-1] - coarse[0]) / step) + 1
    assert np.array_equal(grid, np.arange(count) * step + coarse[0])
    assert grid[-1] >= coarse[-1] > grid[-2]


def test_line_list_names_the_lines_the_irradiance_draws(real_db):
    # A line is drawn when switching it off (A = 0) changes the irradiance. With
    # this database (no Stark shifts, multipliers 1, ascending levels) the kernel
    # and the list select alike but for peaks exactly at the threshold.
    pm.set_accuracy(1e-3)  # so that the window holds lines on both sides of the threshold
    model = lte({"Fe": 0.5, "Cu": 0.3, "Al": 0.2})
    w = np.round(np.arange(323.0, 326.0 + 1e-9, 0.001), 3)
    reference = model.calculate_irradiance(w)
    counts = {ion: len(values) for ion, values in pm.get_aki_values().items()
              if ion.split()[0] in ("Fe", "Cu", "Al")}
    wavelengths = _file_wavelengths(real_db, counts)
    assert {ion: len(values) for ion, values in wavelengths.items()} == counts

    drawn, in_range = set(), 0
    for ion, values in wavelengths.items():
        for i, wavelength in enumerate(values):
            if not w[0] <= wavelength <= w[-1]:
                continue
            in_range += 1
            factors = [1.0] * len(values)
            factors[i] = 0.0
            pm.set_aki_multipliers({ion: factors})
            if not np.array_equal(model.calculate_irradiance(w), reference):
                drawn.add((ion, i))
            pm.reset_aki()

    def position(ion, wavelength):
        i = int(np.argmin(np.abs(np.array(wavelengths[ion]) - wavelength)))
        assert wavelengths[ion][i] == pytest.approx(wavelength, abs=1e-9)
        return ion, i

    listed = {position(r[0], r[1]) for r in model.get_lines(w)}
    assert len(listed) > 5 and in_range > len(listed)
    assert drawn == listed


def _file_wavelengths(directory, ions):
    """The wavelengths of each ion's lines in file order, read from the lines file."""
    stage = {f"{symbol} {roman}": (symbol, str(n)) for symbol in ("Fe", "Cu", "Al")
             for n, roman in enumerate(("I", "II", "III", "IV", "V"), start=1)}
    wavelengths = {ion: [] for ion in ions}
    key = {stage[ion]: ion for ion in ions}
    with open(directory / "lines_processed_all.csv", newline="") as f:
        for row in csv.DictReader(f):
            ion = key.get((row["element"].strip(), row["sp_num"].strip()))
            if ion is not None:
                wavelengths[ion].append(float(row["ritz_wl_vac(nm)"]))
    return wavelengths


def test_experiment_holds_a_clone_and_a_spectrometer_sees_the_lines(real_db):
    model = lte({"Fe": 0.5, "Cu": 0.3, "Al": 0.2})
    model.include_continuum = True
    w = np.linspace(320.0, 330.0, 501)
    instrument = pm.GenericSpectrometer(0.02, 0.005)
    spectrum = instrument.calculate_spectrum(w, model)
    assert np.all(np.isfinite(spectrum)) and np.all(spectrum > 0)
    assert w[np.argmax(spectrum)] == pytest.approx(CU_I_LINES[0], abs=0.02)

    experiment = pm.Experiment(pm.LossType.L2Loss, model, instrument, pm.Spectrum(w, spectrum))
    held = experiment.plasma_model
    assert type(held) is pm.LTEModel and held is not model
    assert held.include_continuum is True and repr(held) == repr(model)
    model["Cu"] = 0.0
    assert held["Cu"] == 0.3
    assert np.array_equal(instrument.calculate_spectrum(w, held), spectrum)
    held.include_continuum = False
    assert experiment.plasma_model.include_continuum is False


# --- registration --------------------------------------------------------------------------

def test_classes_and_registration_order():
    names = list(vars(pm._plasmetra))
    assert names.index("OptimizedScaleNorm") < names.index("PlasmaModel") \
        < names.index("LTEModel") < names.index("Experiment")
    assert issubclass(pm.LTEModel, pm.PlasmaModel)
    assert isinstance(lte({}), pm.PlasmaModel)
    with pytest.raises(TypeError, match=r"\.PlasmaModel: No constructor defined!$"):
        pm.PlasmaModel()


@pytest.mark.parametrize(("owner", "member", "first_sentence"), [
    (pm.PlasmaModel, "get_fine_grid_spacing",
     "Get the fine grid spacing determined by the narrowest emission line."),
    (pm.PlasmaModel, "build_fine_wavelength_grid",
     "Build a uniform fine wavelength grid for accurate spectral computation."),
    (pm.PlasmaModel, "get_minimum_voigt_fwhm",
     "Get the minimum Voigt FWHM across all emission lines in the range."),
    (pm.LTEModel, "set_element_ratio", "Set the ratio for a specific element"),
    (pm.LTEModel, "calculate_continuum_emission",
     "Calculate free-free and free-bound continuum emission separately."),
    (pm.LTEModel, "get_lines",
     "Get emission lines with ion, wavelength, peak emission, FWHM, and accuracy fraction"),
    (pm.LTEModel, "get_parameter_names",
     "Get list of all parameter names (temperature, electron_density, length, elements)"),
    (pm.LTEModel, "get_parameter", "Get a parameter value by name"),
    (pm.LTEModel, "set_parameter", "Set a parameter value by name"),
])
def test_method_docstrings(owner, member, first_sentence):
    signature, rest = getattr(owner, member).__doc__.split("\n", 1)
    assert signature.startswith(member + "(")
    assert rest.startswith("\n\n    " + first_sentence + "\n")


@pytest.mark.parametrize(("text", "first_sentence"), [
    (pm.PlasmaModel.__doc__, "Abstract base class for plasma models."),
    (pm.LTEModel.__doc__, "Local Thermodynamic Equilibrium (LTE) plasma model."),
    (pm.LTEModel.include_continuum.__doc__,
     "Whether to include continuum emission (bremsstrahlung + recombination)."),
], ids=["PlasmaModel", "LTEModel", "include_continuum"])
def test_class_and_property_docstrings(text, first_sentence):
    assert text.startswith("\n    " + first_sentence + "\n")
