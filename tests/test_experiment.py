"""Experiments over real models and instruments: the forward loss, views of the
held model and instrument, and their lifetimes."""

import gc
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import plasmetra as pm
from helpers import ion_rows, line_row

WAVELENGTHS = np.linspace(320.0, 330.0, 400)


def fe_cu_al(temperature=10000.0):
    return pm.LTEModel({"Al": 0.2, "Cu": 0.3, "Fe": 0.5}, temperature, 1e23, 1e-3)


def measured(model, instrument, wavelengths=WAVELENGTHS):
    return pm.Spectrum(wavelengths, instrument.calculate_spectrum(wavelengths, model))


@pytest.fixture
def tiny_copper(load_tiny_db):
    """Copper with two lines: enough for losses that are quick to compute."""
    lines = [line_row("Cu", 1, 324.85, 1.4e8, ek=3.82, g_k=4),
             line_row("Cu", 1, 327.49, 1.4e8, ek=3.79, g_k=2)]
    load_tiny_db(lines, *ion_rows("Cu", 6))


class TestForwardLoss:
    def test_real_database_loss(self, real_db):
        instrument = pm.GenericSpectrometer(0.02, 0.005)
        truth = measured(fe_cu_al(10000.0), instrument)
        experiment = pm.Experiment(pm.L2Loss, fe_cu_al(9500.0), instrument, truth)
        value = pm.loss(experiment)
        assert np.isfinite(value) and value > 0.0
        own = pm.Experiment(pm.L2Loss, fe_cu_al(9500.0), instrument,
                            measured(fe_cu_al(9500.0), instrument))
        assert pm.loss(own) == 0.0

    @pytest.mark.parametrize("loss_type", list(pm.LossType.__members__.values()))
    @pytest.mark.parametrize("normalization", list(pm.NormalizationType.__members__.values()))
    def test_every_loss_vanishes_on_its_own_spectrum(self, tiny_copper, loss_type, normalization):
        instrument = pm.GenericSpectrometer(0.02, 0.0)
        model = pm.LTEModel({"Cu": 1.0}, 9000.0, 1e23, 1e-3)
        experiment = pm.Experiment(loss_type, model, instrument, measured(model, instrument),
                                   normalization)
        # AnalyticNorm divides by the least-squares scale plus 1e-30: zero to rounding.
        assert pm.loss(experiment) == pytest.approx(0.0, abs=1e-20)
        experiment.plasma_model.temperature = 8000.0
        assert pm.loss(experiment) > 0.0

    def test_loss_follows_the_scale_only_under_optimized_scale(self, tiny_copper):
        instrument = pm.GenericSpectrometer(0.02, 0.0)
        model = pm.LTEModel({"Cu": 1.0}, 9000.0, 1e23, 1e-3)
        truth = measured(model, instrument)
        for normalization in (pm.MaxNorm, pm.AnalyticNorm, pm.OptimizedScaleNorm):
            experiment = pm.Experiment(pm.L2Loss, model, instrument, truth, normalization)
            before = pm.loss(experiment)
            experiment.scale_factor = 2.0
            changed = pm.loss(experiment) != before
            assert changed == (normalization == pm.OptimizedScaleNorm)

    def test_irradiance_test_is_the_model_irradiance(self, tiny_copper):
        model = pm.LTEModel({"Cu": 1.0}, 9000.0, 1e23, 1e-3)
        np.testing.assert_array_equal(pm.calculate_irradiance_test(model, WAVELENGTHS),
                                      model.calculate_irradiance(WAVELENGTHS))

    @pytest.mark.parametrize(("mutate", "message"), [
        (lambda e: setattr(e, "loss_weights", [1.0, 2.0]),
         r"Experiment.loss_weights length \(2\) must match true_spectrum length \(400\)"),
        (lambda e: setattr(e.true_spectrum, "irradiance", [1.0]),
         r"irradiance length \(1\) must match its wavelengths length \(400\)"),
        (lambda e: setattr(e, "true_spectrum", pm.Spectrum([], [])), "has no wavelengths"),
    ], ids=["weights", "irradiance", "empty"])
    def test_inconsistent_experiments_raise(self, tiny_copper, mutate, message):
        instrument = pm.GenericSpectrometer(0.02, 0.0)
        model = pm.LTEModel({"Cu": 1.0}, 9000.0, 1e23, 1e-3)
        experiment = pm.Experiment(pm.WeightedL2Loss, model, instrument, measured(model, instrument))
        mutate(experiment)
        with pytest.raises(RuntimeError, match=message):
            pm.loss(experiment)


class TestViews:
    def make(self):
        instrument = pm.ChemCam()
        model = pm.LTEModel({"Cu": 1.0}, 9000.0, 1e23, 1e-3)
        w = np.linspace(320.0, 330.0, 200)
        return pm.Experiment(pm.L2Loss, model, instrument, pm.Spectrum(w, np.ones_like(w))), model

    def test_views_are_the_held_objects(self, tiny_copper):
        experiment, model = self.make()
        view = experiment.plasma_model
        assert type(view) is pm.LTEModel and type(experiment.instrument) is pm.ChemCam
        assert view is experiment.get_plasma_model()
        assert view is not model
        model.temperature = 5000.0  # the experiment holds a copy
        assert view.temperature == 9000.0
        before = pm.loss(experiment)
        view.set_parameter("temperature", 7000.0)
        assert experiment.plasma_model.temperature == 7000.0
        assert pm.loss(experiment) != before

    def test_view_keeps_the_experiment_alive(self, tiny_copper):
        experiment, _ = self.make()
        view = experiment.get_instrument()
        spectrum = experiment.true_spectrum
        del experiment
        gc.collect()
        view.scale_vio = 2.0
        assert len(spectrum.wavelengths) == 200

    def test_old_view_outlives_reassignment(self, tiny_copper):
        experiment, model = self.make()
        old_model, old_instrument = experiment.plasma_model, experiment.instrument
        experiment.plasma_model = pm.LTEModel({"Cu": 1.0}, 6000.0, 1e22, 1e-3)
        experiment.instrument = pm.GenericSpectrometer(0.1, 0.0)
        gc.collect()
        assert old_model.temperature == 9000.0
        assert old_model.calculate_irradiance(WAVELENGTHS).shape == WAVELENGTHS.shape
        assert old_instrument.scale_visnir == 1.0
        assert experiment.plasma_model.temperature == 6000.0


def test_view_lifetimes_under_dev_mode(tiny_copper):
    """Views taken before reassignment and deletion stay usable, with the
    interpreter's debug checks on, in a fresh process."""
    from plasmetra import _plasmetra  # noqa: F401 - the module the child imports
    code = textwrap.dedent(f"""
        import gc
        import numpy as np
        import plasmetra as pm
        pm.set_database_path({pm.get_database_path()!r})
        pm.load_databases(0)
        w = np.linspace(320.0, 330.0, 100)
        views = []
        for k in range(50):
            model = pm.LTEModel({{"Cu": 1.0}}, 8000.0 + k, 1e23, 1e-3)
            e = pm.Experiment(pm.L2Loss, model, pm.GenericSpectrometer(0.02, 0.0),
                              pm.Spectrum(w, np.ones_like(w)))
            views += [e.plasma_model, e.instrument, e.true_spectrum, e.get_plasma_model()]
            e.plasma_model = pm.LTEModel({{"Cu": 1.0}}, 7000.0, 1e23, 1e-3)
            e.instrument = pm.ChemCam()
            e.true_spectrum = pm.Spectrum(w[:10], np.ones(10))
            del e
            gc.collect()
        total = sum(float(v.calculate_irradiance(w).sum()) for v in views[0::4])
        print("ok", len(views), total > 0)
    """)
    out = subprocess.run([sys.executable, "-X", "dev", "-c", code], capture_output=True,
                         text=True, check=True)
    assert out.stdout.strip() == "ok 200 True"
