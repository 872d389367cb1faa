"""The time models: LTETimeIntegrated (the mean over a detector gate of a plasma
relaxing exponentially) and LTETwoTime (an early and a late plasma, weighted). Both
are PlasmaModels in Python, not LTEModels."""

import math

import numpy as np
import pytest
from numpy.testing import assert_allclose, assert_array_equal

import plasmetra as pm
from helpers import ion_rows, line_row

W = np.linspace(500.5, 502.5, 81)  # around the tiny database's two Mg lines
MG = {"Mg": 1.0}
SET_MESSAGE = ("LTEModel::set_parameter: unknown parameter name '{}'. Valid names are "
               "'temperature', 'electron_density', 'length', or any element symbol present "
               "in element_ratio.")


@pytest.fixture
def mg_db(load_tiny_db):
    """Magnesium with a strong neutral line at 501 nm and an ion line at 502 nm."""
    ionization, levels = ion_rows("Mg", 6)
    load_tiny_db([line_row("Mg", 1, 501.0, 1e8), line_row("Mg", 2, 502.0, 5e7, ek=4.0)],
                 ionization, levels)


def lte(temperature, density, length, ratios=MG):
    return pm.LTEModel(ratios, temperature, density, length).calculate_irradiance(W)


def gate(ratios=MG, start=(13000.0, 4e23, 1e-3), end=(6500.0, 8e22, 2e-3),
         tau=(1.95e-7, 9e-8, 5e-7), integration_time=1.99e-6, points=5):
    (t0, n0, l0), (t1, n1, l1), (tt, tn, tl) = start, end, tau
    return pm.LTETimeIntegrated(ratios, t0, t1, tt, n0, n1, tn, l0, l1, tl, integration_time,
                                points)


# --- time-integrated model --------------------------------------------------------------

class TestTimeIntegrated:
    def test_one_point_samples_the_middle_of_the_gate(self, mg_db):
        # With τ = (t_int / 2) / ln 2 every quantity is halfway at t = t_int / 2.
        tau = 1e-6 / 2 / math.log(2)
        model = gate(start=(12000.0, 2e23, 1e-3), end=(8000.0, 6e22, 3e-3), tau=(tau,) * 3,
                     integration_time=1e-6, points=1)
        assert_allclose(model.calculate_irradiance(W), lte(10000.0, 1.3e23, 2e-3), rtol=1e-12)

    def test_points_are_midpoints_with_equal_weights(self, mg_db):
        model = gate(points=2, integration_time=1e-6, tau=(2e-7, 3e-7, 4e-7))
        samples = []
        for t in (0.25e-6, 0.75e-6):
            state = [e + (s - e) * math.exp(-t / tau) for s, e, tau in
                     zip((13000.0, 4e23, 1e-3), (6500.0, 8e22, 2e-3), (2e-7, 3e-7, 4e-7))]
            samples.append(lte(*state))
        assert_allclose(model.calculate_irradiance(W), (samples[0] + samples[1]) / 2, rtol=1e-12)

    @pytest.mark.parametrize("points", [1, 4, 7])
    def test_a_steady_plasma_is_its_own_mean(self, mg_db, points):
        steady = (9000.0, 1e23, 1e-3)
        model = gate(start=steady, end=steady, points=points)
        assert_allclose(model.calculate_irradiance(W), lte(*steady), rtol=1e-13)

    def test_a_zero_time_constant_gives_the_end_value(self, mg_db):
        model = gate(tau=(0.0, 0.0, 0.0), points=3)
        assert_allclose(model.calculate_irradiance(W), lte(6500.0, 8e22, 2e-3), rtol=1e-13)

    @pytest.mark.parametrize("points", [0, -1, -2**31])
    def test_no_sample_point_gives_zeros_without_computing(self, points):
        # An element the element table lacks would fail any LTE computation.
        model = gate(ratios={"Xx": 1.0}, points=points)
        result = model.calculate_irradiance(W)
        assert result.dtype == np.float64 and result.shape == W.shape and not result.any()
        with pytest.raises(IndexError, match="unordered_map::at"):
            gate(ratios={"Xx": 1.0}, points=1).calculate_irradiance(W)

    def test_a_zero_gate_gives_nan(self, mg_db):
        assert np.isnan(gate(integration_time=0.0, points=2).calculate_irradiance(W)).all()

    def test_start_values_are_also_the_base_state(self, mg_db):
        model = gate(points=2)
        before = model.calculate_irradiance(W)
        assert [model.get_parameter(n) for n in ("temperature", "electron_density", "length")] == [
            13000.0, 4e23, 1e-3]
        model.set_parameter("start_temperature", 11000.0)
        assert (model.start_temperature, model.get_parameter("temperature")) == (11000.0, 11000.0)
        changed = model.calculate_irradiance(W)
        assert not np.allclose(changed, before, rtol=1e-6)
        # The base state alone: the irradiance stays, the narrowest line follows it.
        model.set_parameter("temperature", 7000.0)
        model.set_parameter("electron_density", 1e21)
        assert model.start_temperature == 11000.0
        assert_array_equal(model.calculate_irradiance(W), changed)
        assert model.get_minimum_voigt_fwhm(W) == pm.LTEModel(
            MG, 7000.0, 1e21, 1e-3).get_minimum_voigt_fwhm(W)

    def test_parameter_names(self):
        model = gate(ratios={"Fe": 1.0, "Ca": 1.0})
        own = ["start_temperature", "end_temperature", "tau_temperature",
               "start_electron_density", "end_electron_density", "tau_electron_density",
               "start_length", "end_length", "tau_length", "integration_time"]
        assert model.get_parameter_names() == [
            "temperature", "electron_density", "length", "Ca", "Fe", *own]
        for i, name in enumerate(own):
            model.set_parameter(name, float(i))
            assert model.get_parameter(name) == getattr(model, name) == float(i)
        for name in ("integration_points", "Cu", "early_temperature"):
            with pytest.raises(ValueError) as err:
                model.set_parameter(name, 3.0)
            assert str(err.value) == SET_MESSAGE.format(name)
            with pytest.raises(ValueError):
                model.get_parameter(name)
        assert model.integration_points == 5

    def test_constructor_and_properties(self):
        args = [MG, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0]
        assert pm.LTETimeIntegrated(*args).integration_points == 5
        model = pm.LTETimeIntegrated(*args, integration_points=10)
        assert type(model.integration_points) is int and model.integration_points == 10
        names = ["element_ratio", "start_temperature", "end_temperature", "tau_temperature",
                 "start_electron_density", "end_electron_density", "tau_electron_density",
                 "start_length", "end_length", "tau_length", "integration_time"]
        model = pm.LTETimeIntegrated(**dict(zip(names, args)), integration_points=0)
        assert [getattr(model, n) for n in names[1:]] == args[1:]
        for bad in (2.0, 2**31, -2**31 - 1, "5"):
            with pytest.raises(TypeError, match="incompatible constructor arguments"):
                pm.LTETimeIntegrated(*args, bad)
        with pytest.raises(AttributeError):
            model.start_temperature = 1.0
        with pytest.raises(AttributeError):
            model.integration_points = 1
        model.set_parameter("start_temperature", 1.5)
        assert model.start_temperature == 1.5

    def test_text_form(self):
        text = repr(gate())
        assert text == ("LTETimeIntegrated(T₀: 13000K → 6500K, τ_T: 1.95e-07s, ne₀: 400000e18 → "
                        "80000e18 m⁻³, τ_ne: 9e-08s, t_int: 1.99e-06s)")


# --- two-time model ---------------------------------------------------------------------

def two_time(early=(10000.0, 1e23, 1e-3), late=(6000.0, 1e22, 2e-3), *weight, ratios=MG):
    return pm.LTETwoTime(ratios, *early, *late, *weight)


class TestTwoTime:
    @pytest.mark.parametrize("weight", [1.0, 0.0, 0.3, 1.5, -0.5])
    def test_weighted_sum(self, mg_db, weight):
        early, late = lte(10000.0, 1e23, 1e-3), lte(6000.0, 1e22, 2e-3)
        result = two_time((10000.0, 1e23, 1e-3), (6000.0, 1e22, 2e-3), weight).calculate_irradiance(W)
        if weight in (0.0, 1.0):
            assert_array_equal(result, early if weight else late)
        else:
            assert_allclose(result, weight * early + (1 - weight) * late, rtol=1e-13)

    def test_equal_states_whatever_the_weight(self, mg_db):
        state = (9000.0, 5e22, 1e-3)
        for weight in (0.5, 2.0):
            assert_allclose(two_time(state, state, weight).calculate_irradiance(W), lte(*state),
                            rtol=1e-13)

    def test_early_values_are_also_the_base_state(self, mg_db):
        model = two_time()
        before = model.calculate_irradiance(W)
        width = model.get_minimum_voigt_fwhm(W)
        model.early_length = 5e-3  # the property writes one copy only
        assert (model.early_length, model.get_parameter("length")) == (5e-3, 1e-3)
        assert not np.allclose(model.calculate_irradiance(W), before, rtol=1e-6)
        model.early_electron_density = 1e21
        assert model.get_minimum_voigt_fwhm(W) == width
        model.set_parameter("early_electron_density", 2e21)
        assert model.get_parameter("electron_density") == 2e21
        assert model.get_minimum_voigt_fwhm(W) < width
        model.set_parameter("length", 7e-3)
        assert model.early_length == 5e-3

    def test_parameter_names(self):
        model = two_time()
        own = ["early_temperature", "early_electron_density", "early_length",
               "late_temperature", "late_electron_density", "late_length", "weight_early"]
        assert model.get_parameter_names() == ["temperature", "electron_density", "length", "Mg",
                                               *own]
        for i, name in enumerate(own):
            model.set_parameter(name, float(i))
            assert model.get_parameter(name) == getattr(model, name) == float(i)
        with pytest.raises(ValueError) as err:
            model.set_parameter("start_temperature", 1.0)
        assert str(err.value) == SET_MESSAGE.format("start_temperature")

    def test_constructor_and_text(self):
        assert two_time().weight_early == 0.5
        assert two_time((1.0, 1.0, 1.0), (1.0, 1.0, 1.0), 2.0).weight_early == 2.0
        model = pm.LTETwoTime(element_ratio=MG, early_temperature=1.0, early_electron_density=2.0,
                              early_length=3.0, late_temperature=4.0, late_electron_density=5.0,
                              late_length=6.0, weight_early=0.25)
        assert model.late_length == 6.0 and model.weight_early == 0.25
        assert repr(two_time()) == ("LTETwoTime(T: 10000K → 6000K, ne: 100000e18 → 10000e18 m⁻³, "
                                    "L: 0.001m → 0.002m, w_early: 0.5)")


# --- both, from Python --------------------------------------------------------------------

@pytest.mark.parametrize("model", [gate, two_time], ids=["time-integrated", "two-time"])
def test_python_classes(model):
    instance = model()
    assert isinstance(instance, pm.PlasmaModel) and not isinstance(instance, pm.LTEModel)
    assert issubclass(type(instance), pm.PlasmaModel)
    assert not issubclass(type(instance), pm.LTEModel)
    for attribute in ("element_ratio", "temperature", "include_continuum", "get_lines"):
        with pytest.raises(AttributeError):
            getattr(instance, attribute)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        instance.set_parameter(name="weight_early", value=1.0)
    spectrum = pm.Spectrum(np.array([500.0, 501.0]), np.array([1.0, 1.0]))
    held = pm.Experiment(pm.L2Loss, instance, pm.Aryelle(), spectrum).plasma_model
    assert type(held) is type(instance) and held is not instance


@pytest.mark.parametrize("make", [
    lambda lengths: gate(start=(13000.0, 4e23, lengths[0]), end=(6500.0, 8e22, lengths[1])),
    lambda lengths: two_time((10000.0, 1e23, lengths[0]), (7000.0, 3e22, lengths[1]), 0.6),
], ids=["time-integrated", "two-time"])
def test_thin_plasma_radiance_is_proportional_to_the_lengths(mg_db, make):
    # Optical depths near 1e-14 at the line centres, where 1 - exp(-τ) from exp keeps
    # two or three digits: doubling every length must double the radiance.
    one = make([1e-19, 2e-19]).calculate_irradiance(W)
    assert np.count_nonzero(one) > 40
    assert_allclose(make([2e-19, 4e-19]).calculate_irradiance(W), 2 * one, rtol=1e-12, atol=0)


def test_models_on_the_real_database(real_db):
    w = np.linspace(320.0, 330.0, 2001)
    composition = {"Al": 0.9, "Cu": 0.1}
    for model in (gate(composition), two_time(ratios=composition)):
        irradiance = model.calculate_irradiance(w)
        assert np.all(np.isfinite(irradiance)) and irradiance.max() > 0
        spectrum = pm.GenericSpectrometer(0.02, 0.005).calculate_spectrum(w, model)
        assert np.all(np.isfinite(spectrum))
