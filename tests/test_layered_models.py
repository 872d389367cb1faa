"""The layered models: LTELayers (a stack of single-zone models seen along one line
of sight, whose layers Python reads and changes as LTEModel views) and
LTESharedLayers (layers that share one composition)."""

import gc
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from numpy.testing import assert_allclose, assert_array_equal

import plasmetra as pm
from helpers import ion_rows, line_row

DBL_MAX = sys.float_info.max
W = np.linspace(500.5, 502.5, 81)  # around the tiny database's two Mg lines


@pytest.fixture
def mg_db(load_tiny_db):
    """Magnesium with a strong neutral line at 501 nm and an ion line at 502 nm;
    calcium without lines."""
    mg, ca = ion_rows("Mg", 6), ion_rows("Ca", 6)
    directory = load_tiny_db([line_row("Mg", 1, 501.0, 1e8), line_row("Mg", 2, 502.0, 5e7, ek=4.0)],
                             mg[0] + ca[0], mg[1] + ca[1])
    return str(directory)


def two_layers(t0=12000.0, t1=8000.0, ne=(1e23, 1e22), lengths=(1e-3, 2e-3), ratios=None):
    ratios = ratios or [{"Mg": 1.0}, {"Mg": 1.0}]
    return pm.LTELayers(ratios, [t0, t1], list(ne), list(lengths))


# --- radiative transfer through the stack -------------------------------------------

class TestTransfer:
    def test_one_layer_is_the_model_it_holds(self, mg_db):
        layered = pm.LTELayers([{"Mg": 1.0}], [11000.0], [5e22], [1e-3])
        single = pm.LTEModel({"Mg": 1.0}, 11000.0, 5e22, 1e-3)
        assert_array_equal(layered.calculate_irradiance(W), single.calculate_irradiance(W))
        assert_array_equal(layered[0].calculate_irradiance(W), single.calculate_irradiance(W))

    def test_two_identical_layers_are_one_layer_twice_as_long(self, mg_db):
        # exp(-τ) · (1 - exp(-τ)) · B + (1 - exp(-τ)) · B = (1 - exp(-2τ)) · B
        layered = two_layers(10000.0, 10000.0, (1e23, 1e23), (1e-3, 1e-3))
        double = pm.LTEModel({"Mg": 1.0}, 10000.0, 1e23, 2e-3)
        thick = layered.calculate_irradiance(W)
        assert_allclose(thick, double.calculate_irradiance(W), rtol=1e-12)  # rounding only
        # Self-absorption: twice the plasma gives less than twice the light at the line.
        single = layered[0].calculate_irradiance(W)
        centre = np.argmin(np.abs(W - 501.0))
        assert single[centre] < thick[centre] < 2 * single[centre]

    @pytest.mark.parametrize("continuum", [None, 0, 1], ids=["lines", "continuum-0", "continuum-1"])
    def test_the_near_layer_absorbs_the_far_one(self, mg_db, continuum):
        # Each layer alone gives S = (1 - c)·B, so c = 1 - S/B: the stack must give
        # c1 · S0 + S1 with layer 0 behind layer 1, each layer with its own continuum
        # switch.
        layered = two_layers()
        lines_only = layered.calculate_irradiance(W)
        if continuum is not None:
            layered[continuum].include_continuum = True
        s0, s1 = (layer.calculate_irradiance(W) for layer in layered)
        c1 = 1.0 - s1 / np.array([pm.blackbody_irradiance(w, 8000.0) for w in W])
        expected = c1 * s0 + s1
        irradiance = layered.calculate_irradiance(W)
        assert_allclose(irradiance, expected, rtol=1e-9)
        assert np.array_equal(irradiance, lines_only) == (continuum is None)
        swapped = pm.LTELayers([{"Mg": 1.0}] * 2, [8000.0, 12000.0], [1e22, 1e23], [2e-3, 1e-3])
        assert not np.allclose(swapped.calculate_irradiance(W), lines_only, rtol=1e-3)

    @pytest.mark.parametrize("make", [
        lambda lengths: two_layers(lengths=lengths),
        lambda lengths: pm.LTESharedLayers({"Mg": 1.0}, [12000.0, 8000.0], [1e23, 1e22], lengths),
    ], ids=["layers", "shared"])
    def test_thin_stack_radiance_is_proportional_to_the_lengths(self, mg_db, make):
        # Optical depths near 1e-14 at the line centres, where 1 - exp(-τ) from exp
        # keeps two or three digits: doubling every length must double the radiance.
        one = make([1e-19, 3e-19]).calculate_irradiance(W)
        assert np.count_nonzero(one) > 40
        assert_allclose(make([2e-19, 6e-19]).calculate_irradiance(W), 2 * one, rtol=1e-12, atol=0)

    def test_narrowest_line_of_any_layer(self, mg_db):
        layered = two_layers(ne=(1e23, 1e21))  # lower density: narrower Stark width
        widths = [layer.get_minimum_voigt_fwhm(W) for layer in layered]
        assert widths[1] < widths[0]
        assert layered.get_minimum_voigt_fwhm(W) == widths[1]
        assert layered.get_minimum_voigt_fwhm([400.0, 401.0]) == DBL_MAX
        assert layered.build_fine_wavelength_grid(W)[1] - W[0] == pytest.approx(widths[1] / 5)

    def test_a_layer_error_surfaces_even_without_wavelengths(self, mg_db):
        layered = two_layers(ratios=[{"Mg": 1.0}, {"Xx": 1.0}])
        with pytest.raises(IndexError, match="unordered_map::at"):
            layered.calculate_irradiance(np.array([]))


# --- parameters by name -------------------------------------------------------------

# Index text between "layer_" and the separator, on a two-layer model: the layer it
# selects, or the exception and message it raises.
OUT_OF_RANGE = (IndexError, "Layer index out of range")
BAD_INDEX = (ValueError, "Invalid layer index in parameter name")
INDEX_TEXTS = {
    "0": 0, "1": 1, "01": 1, "1x": 1, " 1": 1, "\t\n 1": 1, "+1": 1, "-0": 0,
    "-1": OUT_OF_RANGE, "2": OUT_OF_RANGE, str(2**64 - 1): OUT_OF_RANGE,
    "": BAD_INDEX, "x": BAD_INDEX, "+": BAD_INDEX, "- 1": BAD_INDEX, "+-1": BAD_INDEX,
    "9" * 20: BAD_INDEX, str(2**64): BAD_INDEX,
}
FORMAT = (ValueError, "Invalid parameter name format. Expected: layer_X_parameter")
PREFIX = (ValueError, "Parameter name must start with 'layer_'")
NAMES = {"layer_": FORMAT, "layer_0": FORMAT, "layer_12": FORMAT, "temperature": PREFIX,
         "Layer_0_length": PREFIX, "xlayer_0_length": PREFIX, "layer": PREFIX, "": PREFIX}


class TestLayerParameters:
    @pytest.mark.parametrize(("text", "outcome"), INDEX_TEXTS.items(), ids=map(repr, INDEX_TEXTS))
    def test_index_texts(self, text, outcome):
        model = two_layers()
        name = f"layer_{text}_temperature"
        if isinstance(outcome, int):
            assert model.get_parameter(name) == model[outcome].temperature
            model.set_parameter(name, 5.0)
            assert model[outcome].temperature == 5.0
            assert model[1 - outcome].temperature in (12000.0, 8000.0)
        else:
            self.assert_refused(model, name, outcome)

    @pytest.mark.parametrize(("name", "outcome"), NAMES.items(), ids=map(repr, NAMES))
    def test_malformed_names(self, name, outcome):
        self.assert_refused(two_layers(), name, outcome)

    @staticmethod
    def assert_refused(model, name, outcome):
        kind, message = outcome
        with pytest.raises(kind) as err:
            model.get_parameter(name)
        assert str(err.value) == message
        with pytest.raises(kind) as err:
            model.set_parameter(name, 1.0)
        assert str(err.value) == message
        assert [layer.temperature for layer in model] == [12000.0, 8000.0]

    def test_the_rest_goes_to_the_layer_unchanged(self):
        model = two_layers(ratios=[{"Fe": 1.0}, {"Ca": 0.5, "Fe": 0.5}])
        model.set_parameter("layer_1_electron_density", 3e21)
        model.set_parameter("layer_1_Ca", 0.25)
        assert (model[1].electron_density, model[1]["Ca"]) == (3e21, 0.25)
        assert model[0].electron_density == 1e23
        for name in ("layer_0_Ca", "layer_0_", "layer_1_temperature_"):
            with pytest.raises(ValueError, match="LTEModel::set_parameter: unknown parameter"):
                model.set_parameter(name, 1.0)
        assert model[0].element_ratio == {"Fe": 1.0}

    def test_names_follow_the_layers(self):
        model = two_layers(ratios=[{"Fe": 1.0}, {"Fe": 1.0, "Ca": 1.0}])
        assert model.get_parameter_names() == [
            "layer_0_temperature", "layer_0_electron_density", "layer_0_length", "layer_0_Fe",
            "layer_1_temperature", "layer_1_electron_density", "layer_1_length", "layer_1_Ca",
            "layer_1_Fe"]
        eleven = pm.LTELayers([{}] * 11, [1.0] * 11, [1.0] * 11, [1.0] * 11)
        assert eleven.get_parameter_names()[-3:] == [
            "layer_10_temperature", "layer_10_electron_density", "layer_10_length"]
        for name in eleven.get_parameter_names():
            eleven.set_parameter(name, 2.0)
            assert eleven.get_parameter(name) == 2.0


# --- construction and the sequence protocol ----------------------------------------

class TestLayersConstruction:
    @pytest.mark.parametrize(("args", "message"), [
        (([], [], [], []), "Input vectors cannot be empty"),
        (([{"Fe": 1.0}], [1.0, 2.0], [1.0], [1.0]), "All input vectors must have the same size"),
        (([{}] * 2, [1.0] * 2, [1.0] * 2, [1.0] * 3), "All input vectors must have the same size"),
        (([], [1.0], [], []), "All input vectors must have the same size"),
    ], ids=["empty", "two-temperatures", "2-2-2-3", "one-non-empty"])
    def test_checks(self, args, message):
        with pytest.raises(ValueError) as err:
            pm.LTELayers(*args)
        assert str(err.value) == message

    def test_conversions(self):
        class Items(list):
            pass

        model = pm.LTELayers(Items([{"Fe": 1}]), [np.float32(2.5)], [1], [True])
        assert (model[0].temperature, model[0].electron_density, model[0].length) == (2.5, 1, 1)
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            pm.LTELayers(({"Fe": 1.0},), [1.0], [1.0], [1.0])
        with pytest.raises(RuntimeError) as err:
            pm.LTELayers([{"Fe": 1.0}], ["hot"], [1.0], [1.0])
        assert str(err.value).startswith("Unable to cast Python instance of type <class 'str'>")
        # Every item converts before the sizes are compared.
        with pytest.raises(RuntimeError, match="Unable to cast"):
            pm.LTELayers([{"Fe": 1.0}], [1.0, 2.0], [1.0], [None])

    def test_text_length_and_indexing(self):
        model = two_layers()
        assert (repr(model), len(model)) == ("LTELayers(2 layers)", 2)
        assert repr(pm.LTELayers([{}], [1.0], [1.0], [1.0])) == "LTELayers(1 layers)"
        assert isinstance(model, pm.PlasmaModel) and type(model[0]) is pm.LTEModel
        assert model[0] is model[0]
        assert [layer.temperature for layer in model] == [12000.0, 8000.0]
        with pytest.raises(IndexError) as err:
            model[2]
        assert str(err.value) == "Layer index out of range"
        for index in (-1, 1.0, 2**64):
            with pytest.raises(TypeError, match="incompatible function arguments"):
                model[index]

    def test_views_change_their_owner(self, mg_db):
        model = two_layers()
        before = model.calculate_irradiance(W)
        layer = model[1]
        layer.temperature = 6000.0
        layer["Mg"] = 2.0
        assert model.get_parameter("layer_1_temperature") == 6000.0
        assert model.get_parameter("layer_1_Mg") == 2.0
        assert not np.allclose(model.calculate_irradiance(W), before, rtol=1e-6)
        model.set_parameter("layer_1_length", 5e-3)
        assert layer.length == 5e-3

    def test_an_experiment_holds_an_independent_copy(self):
        model = two_layers()
        spectrum = pm.Spectrum(np.array([500.0, 501.0]), np.array([1.0, 1.0]))
        experiment = pm.Experiment(pm.L2Loss, model, pm.GenericSpectrometer(0.05, 0.01), spectrum)
        held = experiment.plasma_model
        assert type(held) is pm.LTELayers and held is not model
        held[0].temperature = 1.0
        model[1].temperature = 2.0
        assert [layer.temperature for layer in held] == [1.0, 8000.0]
        assert [layer.temperature for layer in model] == [12000.0, 2.0]


# --- view lifetime ----------------------------------------------------------------

class TestViewLifetime:
    def test_a_view_outlives_its_layered_model(self, mg_db):
        model = two_layers()
        expected = model[1].calculate_irradiance(W)
        view = model[1]
        del model
        gc.collect()
        assert view.temperature == 8000.0
        assert_array_equal(view.calculate_irradiance(W), expected)

    def test_initialising_again_changes_nothing(self):
        model = two_layers()
        view = model[0]
        model.__init__([{"Cu": 1.0}], [1.0], [1.0], [1.0])  # ignored by the binding layer
        assert len(model) == 2 and view is model[0]
        view.temperature = 3.0
        assert model.get_parameter("layer_0_temperature") == 3.0

    def test_a_view_outlives_the_experiment_that_held_its_model(self):
        spectrum = pm.Spectrum(np.array([500.0, 501.0]), np.array([1.0, 1.0]))
        experiment = pm.Experiment(pm.L2Loss, two_layers(), pm.GenericSpectrometer(0.05, 0.01),
                                   spectrum)
        view = experiment.plasma_model[1]
        experiment.plasma_model = pm.LTEModel({"Fe": 1.0}, 1.0, 1.0, 1.0)
        del experiment
        gc.collect()
        view.temperature = 4.0
        assert view.get_parameter("temperature") == 4.0

    def test_an_instance_without_layers_cannot_be_made(self):
        with pytest.raises(TypeError, match="call the class"):
            pm.LTELayers.__new__(pm.LTELayers)

    def test_views_stay_valid_under_the_development_mode(self, mg_db):
        # Every route that drops the owner or tries to replace its layers, in a fresh
        # interpreter with the allocator's debug hooks on.
        code = textwrap.dedent("""
            import gc
            import numpy as np
            import plasmetra as pm

            pm.set_database_path(DATABASE)
            pm.load_databases(0)

            def stack():
                return pm.LTELayers([{"Mg": 1.0}] * 3, [9000.0, 8000.0, 7000.0],
                                    [1e23] * 3, [1e-3] * 3)

            views = [stack()[i] for i in range(3)]
            owner = stack()
            views += list(owner)
            owner.__init__([{"Fe": 1.0}], [1.0], [1.0], [1.0])
            del owner
            spectrum = pm.Spectrum(np.array([500.0, 501.0]), np.array([1.0, 1.0]))
            experiment = pm.Experiment(pm.L2Loss, stack(), pm.GenericSpectrometer(0.05, 0.01),
                                       spectrum)
            views.append(experiment.plasma_model[2])
            experiment.plasma_model = stack()
            views.append(experiment.get_plasma_model()[0])
            del experiment, spectrum
            gc.collect()
            w = np.linspace(500.5, 501.5, 5)
            for view in views:
                view.temperature += 1.0
                view.element_ratio = {"Mg": 2.0}
                view.calculate_irradiance(w)
            print(sorted(round(v.temperature) for v in views))
        """).replace("DATABASE", repr(mg_db))
        done = subprocess.run([sys.executable, "-X", "dev", "-c", code], capture_output=True,
                              text=True, env=os.environ, timeout=120)
        assert done.returncode == 0, done.stderr
        assert done.stdout.split("\n")[-2] == "[7001, 7001, 7001, 8001, 8001, 9001, 9001, 9001]"


# --- shared composition ------------------------------------------------------------

def shared(ratios=None, temperatures=(12000.0, 8000.0), densities=(1e23, 1e22),
           lengths=(1e-3, 2e-3)):
    return pm.LTESharedLayers(ratios or {"Mg": 1.0}, list(temperatures), list(densities),
                              list(lengths))


UNKNOWN = "LTESharedLayers::{op}: unknown parameter '{name}'"
PER_LAYER = "LTESharedLayers::{op}: unknown per-layer parameter '{rest}'"
RANGE = "LTESharedLayers::{op}: layer index out of range"
# Names on two layers of Ca and Fe: the value they address, or the error.
SHARED_NAMES = {
    "layer_1_temperature": ("temperatures", 1), "layer_01_length": ("lengths", 1),
    "layer_1x_length": ("lengths", 1), "layer_0_electron_density": ("electron_densities", 0),
    "Fe": ("ratio", "Fe"),
    "layer_-1_length": (IndexError, RANGE), "layer_2_length": (IndexError, RANGE),
    "layer_2_Fe": (IndexError, RANGE),
    "layer_0_Fe": (ValueError, PER_LAYER), "layer_0_": (ValueError, PER_LAYER),
    "layer_1_length_": (ValueError, PER_LAYER),
    "Cu": (ValueError, UNKNOWN), "temperature": (ValueError, UNKNOWN),
    "layer_0": (ValueError, UNKNOWN), "layer_": (ValueError, UNKNOWN),
    "layer__length": (ValueError, UNKNOWN), "layer_x_length": (ValueError, UNKNOWN),
    "Layer_0_length": (ValueError, UNKNOWN),
}


class TestSharedLayers:
    @pytest.mark.parametrize(("name", "outcome"), SHARED_NAMES.items(), ids=SHARED_NAMES)
    def test_names(self, name, outcome):
        model = shared({"Ca": 0.25, "Fe": 0.75}, (1.0, 2.0), (3.0, 4.0), (5.0, 6.0))
        names = model.get_parameter_names()
        values = {"temperatures": (1.0, 2.0), "electron_densities": (3.0, 4.0),
                  "lengths": (5.0, 6.0), "ratio": {"Ca": 0.25, "Fe": 0.75}}
        kind, where = outcome
        if isinstance(kind, str):
            assert model.get_parameter(name) == values[kind][where]
            model.set_parameter(name, -1.0)
            assert model.get_parameter(name) == -1.0
            return
        rest = name.split("_", 2)[-1]
        calls = {"get_parameter": lambda: model.get_parameter(name),
                 "set_parameter": lambda: model.set_parameter(name, 9.0)}
        for op, call in calls.items():
            with pytest.raises(kind) as err:
                call()
            assert str(err.value) == where.format(op=op, name=name, rest=rest)
        assert model.get_parameter_names() == names
        assert [model.get_parameter(n) for n in names] == [1.0, 3.0, 5.0, 2.0, 4.0, 6.0, 0.25, 0.75]

    def test_names_in_order(self):
        assert shared({"Fe": 1.0, "Ca": 1.0}).get_parameter_names() == [
            "layer_0_temperature", "layer_0_electron_density", "layer_0_length",
            "layer_1_temperature", "layer_1_electron_density", "layer_1_length", "Ca", "Fe"]

    def test_same_transfer_as_layers_of_one_composition(self, mg_db):
        model = shared({"Mg": 1.0})
        assert_array_equal(model.calculate_irradiance(W), two_layers().calculate_irradiance(W))
        one = pm.LTESharedLayers({"Mg": 1.0}, [11000.0], [5e22], [1e-3])
        assert_array_equal(one.calculate_irradiance(W),
                           pm.LTEModel({"Mg": 1.0}, 11000.0, 5e22, 1e-3).calculate_irradiance(W))
        assert model.get_minimum_voigt_fwhm(W) == two_layers().get_minimum_voigt_fwhm(W)

    def test_a_ratio_is_shared_and_a_state_is_not(self, mg_db):
        ratios = {"Mg": 0.5, "Ca": 0.5}
        model = shared(ratios)
        model.set_parameter("Mg", 2.0)
        model.set_parameter("layer_0_length", 4e-3)
        expected = two_layers(lengths=(4e-3, 2e-3), ratios=[{"Mg": 2.0, "Ca": 0.5}] * 2)
        assert_array_equal(model.calculate_irradiance(W), expected.calculate_irradiance(W))

    @pytest.mark.parametrize(("args", "message"), [
        (({}, [1.0, 2.0], [1.0, 2.0], [1.0, 2.0, 3.0]),
         "LTESharedLayers: temperatures, electron_densities and lengths must have the same length"),
        (({"Fe": 1.0}, [1.0], [], [1.0]),
         "LTESharedLayers: temperatures, electron_densities and lengths must have the same length"),
        (({}, [], [], []), "LTESharedLayers: at least one layer required"),
        (({}, [1.0], [1.0], [1.0]), "LTESharedLayers: element_ratio must contain at least one element"),
    ], ids=["2-2-3", "missing-density", "no-layer", "no-element"])
    def test_checks(self, args, message):
        with pytest.raises(ValueError) as err:
            pm.LTESharedLayers(*args)
        assert str(err.value) == message

    def test_conversions_text_and_length(self):
        class Ratios(dict):
            pass

        model = pm.LTESharedLayers(Ratios(Fe=1), [1], [2], [3])
        assert (repr(model), len(model)) == ("LTESharedLayers(1 layers, 1 elements)", 1)
        assert repr(shared({"Ca": 1.0, "Fe": 1.0})) == "LTESharedLayers(2 layers, 2 elements)"
        assert isinstance(model, pm.PlasmaModel) and not hasattr(model, "__getitem__")
        import types
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            pm.LTESharedLayers(types.MappingProxyType({"Fe": 1.0}), [1.0], [1.0], [1.0])
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            pm.LTESharedLayers({"Fe": 1.0}, (1.0,), [1.0], [1.0])
        with pytest.raises(RuntimeError) as err:
            pm.LTESharedLayers({"Fe": "x"}, [1.0], [1.0], [1.0])
        assert str(err.value).startswith("Unable to cast Python instance of type <class 'dict'>")

    def test_an_experiment_holds_an_independent_copy(self):
        model = shared()
        spectrum = pm.Spectrum(np.array([500.0, 501.0]), np.array([1.0, 1.0]))
        held = pm.Experiment(pm.L2Loss, model, pm.Aryelle(), spectrum).plasma_model
        assert type(held) is pm.LTESharedLayers
        held.set_parameter("Mg", 3.0)
        assert model.get_parameter("Mg") == 1.0


# --- on the real database ------------------------------------------------------------

def test_layered_models_on_the_real_database(real_db):
    w = np.linspace(320.0, 330.0, 2001)
    composition = {"Al": 0.9, "Cu": 0.1}
    layered = pm.LTELayers([composition, {"Fe": 1.0}], [12000.0, 6000.0], [1e23, 1e21],
                           [1e-3, 1e-3])
    common = pm.LTESharedLayers(composition, [12000.0, 5000.0], [1e23, 1e21], [1e-3, 1e-3])
    for model in (layered, common):
        irradiance = model.calculate_irradiance(w)
        assert np.all(np.isfinite(irradiance)) and irradiance.max() > 0
        spectrum = pm.GenericSpectrometer(0.02, 0.005).calculate_spectrum(w, model)
        assert np.all(np.isfinite(spectrum))
    # The cool outer shell absorbs the centre of the Cu I resonance line of the core.
    core = pm.LTEModel(composition, 12000.0, 1e23, 1e-3)
    around = np.array([324.838, 324.848, 324.858])  # lines are drawn within the grid's span
    assert common.calculate_irradiance(around)[1] < 0.1 * core.calculate_irradiance(around)[1]


# --- registration ---------------------------------------------------------------------

SUMMARIES = {
    "LTELayers": "Multi-layer plasma model for spatially varying plasmas.",
    "LTESharedLayers": "Multi-layer LTE plasma model with one shared elemental composition.",
    "LTETimeIntegrated": "Time-integrated plasma model.",
    "LTETwoTime": "Two-time surrogate plasma model.",
}


def test_model_classes_in_registration_order():
    names = list(vars(pm._plasmetra))
    order = ["PlasmaModel", "LTEModel", *SUMMARIES, "Experiment"]
    assert [names.index(n) for n in order] == sorted(names.index(n) for n in order)
    for name, summary in SUMMARIES.items():
        cls = getattr(pm, name)
        assert cls.__bases__ == (pm.PlasmaModel,)
        assert cls.__doc__.startswith("\n    " + summary)
