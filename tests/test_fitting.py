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


# Every registered name in registration order; the members of each enumeration are
# exported to module scope right after it.
REGISTRATION_ORDER = [
    "Spectrum", "Instrument", "GenericSpectrometer", "Aryelle", "ChemCam",
    "SlopingSpectrometer",
    "LossType", "L2Loss", "IntensityWeightedLoss", "L1Loss", "LogL2Loss", "WeightedL2Loss",
    "NormalizationType", "MaxNorm", "AnalyticNorm", "OptimizedScaleNorm",
    "PlasmaModel", "LTEModel", "LTELayers", "LTESharedLayers", "LTETimeIntegrated",
    "LTETwoTime", "Experiment",
    "calculate_irradiance_test", "optimal_scale_factor", "get_gradients", "compute_loss",
    "get_jacobian", "get_aki_gradient", "spectrum_vjp_aki", "ENZYME_ENABLED", "loss",
    "blackbody_irradiance", "calculate_partition_function", "calculate_saha_function",
    "set_database_path", "get_database_path", "load_databases", "reload_databases",
    "set_aki_multipliers", "reset_aki", "get_aki_accuracies", "get_aki_values",
    "set_stark_multipliers", "reset_stark", "get_stark_multipliers",
    "get_stark_gradient", "spectrum_vjp_stark",
    "set_accuracy", "get_accuracy", "set_fine_samples_per_fwhm", "get_fine_samples_per_fwhm",
    "__version__",
]


def test_registration_order():
    names = list(vars(pm._plasmetra))
    assert [n for n in names if n in REGISTRATION_ORDER] == REGISTRATION_ORDER
    # Nothing else is registered, and the version comes last.
    assert {n for n in names if not n.startswith("__")} == set(REGISTRATION_ORDER[:-1])
    assert names[-1] == "__version__"
    assert pm._plasmetra.ENZYME_ENABLED is True
