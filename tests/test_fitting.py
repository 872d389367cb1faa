"""Forward fitting functions and the parts of Experiment that need no plasma model:
argument checks, the optimal scale factor and the module's registration order."""

import numpy as np
import pytest

import plasmetra as pm


@pytest.mark.parametrize(
    ("y_sim", "y_ref", "expected"),
    [
        ([1.0, 2.0], [1.0, 2.0], 1.0),
        ([], [], 0.0),
        ([1.0, 2.0], [1.0], 5.0),  # the denominator runs over the reference only
        (np.array([3.0, 6.0, 9.0]), [1, 2, 3], 3.0),
        ([1.0, 0.0], [0.0, 1.0], 1e30),  # orthogonal: only the 1e-30 guard remains
    ],
    ids=["equal", "empty", "short-reference", "scaled", "orthogonal"],
)
def test_optimal_scale_factor(y_sim, y_ref, expected):
    assert pm.optimal_scale_factor(y_sim, y_ref) == pytest.approx(expected, rel=1e-15)


def test_optimal_scale_factor_rejects_a_longer_reference():
    with pytest.raises(RuntimeError, match=r"reference length \(3\) exceeds simulated length \(2\)"):
        pm.optimal_scale_factor([1.0, 2.0], [1.0, 2.0, 3.0])


def test_optimal_scale_factor_takes_no_matrix():
    with pytest.raises(TypeError):
        pm.optimal_scale_factor(np.ones((2, 3)), [1.0])


@pytest.mark.parametrize(
    "call",
    [
        lambda: pm.loss(None),
        lambda: pm.loss(pm.Spectrum([1.0], [1.0])),
        lambda: pm.calculate_irradiance_test(None, [500.0]),
        lambda: pm.Experiment(pm.L2Loss, None, None, pm.Spectrum([1.0], [1.0])),
        lambda: pm.Experiment(0, None, None, pm.Spectrum([1.0], [1.0])),
        # The view getters, which keep their experiment alive, on something else.
        lambda: pm.Experiment.plasma_model.fget(1),
        lambda: pm.Experiment.instrument.fget(pm.Spectrum([1.0], [1.0])),
        lambda: pm.Experiment.get_plasma_model(1),
        lambda: pm.Experiment.get_instrument("experiment"),
    ],
    ids=["loss-none", "loss-spectrum", "irradiance-none", "experiment-none", "experiment-int",
         "model-property", "instrument-property", "model-getter", "instrument-getter"],
)
def test_arguments_that_fit_no_signature(call):
    with pytest.raises(TypeError, match="incompatible"):
        call()


def test_experiment_signature_names_and_default():
    doc = pm.Experiment.__init__.__doc__
    for name in ("loss_type", "plasma_model", "instrument", "true_spectrum"):
        assert f"{name}: " in doc
    assert "normalization_type: " in doc
    assert doc.count("= <NormalizationType.MaxNorm: 0>") == 1


def test_registration_order_of_the_fitting_names():
    names = list(vars(pm._plasmetra))
    ours = ["Spectrum", "LossType", "L2Loss", "IntensityWeightedLoss", "L1Loss", "LogL2Loss",
            "WeightedL2Loss", "NormalizationType", "MaxNorm", "AnalyticNorm",
            "OptimizedScaleNorm", "Experiment", "calculate_irradiance_test",
            "optimal_scale_factor", "compute_loss", "ENZYME_ENABLED", "loss"]
    positions = [names.index(n) for n in ours]
    assert positions == sorted(positions)
    assert names.index("loss") == names.index("ENZYME_ENABLED") + 1
    assert pm._plasmetra.ENZYME_ENABLED is True
