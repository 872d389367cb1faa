"""The flat loss (compute_loss) against the forward loss (loss): equal where the two
roads are defined alike, and different exactly as the flat road is defined where
they are not. Real database; Ca and Fe over short ranges keep every case quick."""

import numpy as np
import pytest

import plasmetra as pm

RATIOS = {"Ca": 0.3, "Fe": 0.7}
GENERIC_W = np.linspace(370.0, 380.0, 300)
# Each ChemCam detector gets a run of outputs: UV, VIO and VISNIR.
CHEMCAM_W = np.concatenate([np.linspace(300.0, 305.0, 120), np.linspace(400.0, 405.0, 120),
                            np.linspace(610.0, 617.0, 80)])
ARYELLE_W = np.linspace(370.0, 380.0, 200)


def lte(t, ratios=RATIOS):
    return pm.LTEModel(ratios, t, 1e23, 1e-3)


# Every model kind at a temperature scale t; the layers of LTELayers hold the same
# elements, so both roads compute the same plasma.
MODELS = {
    "LTEModel": lte,
    "LTELayers": lambda t: pm.LTELayers([RATIOS, {"Ca": 0.5, "Fe": 0.5}], [t, 0.8 * t],
                                        [1e23, 5e22], [1e-3, 2e-3]),
    "LTESharedLayers": lambda t: pm.LTESharedLayers(RATIOS, [t, 0.8 * t], [1e23, 5e22],
                                                    [1e-3, 2e-3]),
    "LTETimeIntegrated": lambda t: pm.LTETimeIntegrated(RATIOS, 1.3 * t, 0.7 * t, 1e-6, 2e23,
                                                        5e22, 1e-6, 1e-3, 2e-3, 2e-6, 3e-6, 4),
    "LTETwoTime": lambda t: pm.LTETwoTime(RATIOS, 1.2 * t, 2e23, 1e-3, 0.8 * t, 5e22, 2e-3, 0.4),
}

INSTRUMENTS = {
    "Generic": (lambda: pm.GenericSpectrometer(0.02, 0.005), GENERIC_W),
    "Sloping": (lambda: pm.SlopingSpectrometer(1e-4, 0.05), GENERIC_W),
    "ChemCam": (pm.ChemCam, CHEMCAM_W),
    "Aryelle": (pm.Aryelle, ARYELLE_W),
}


def experiment(loss_type, model, instrument, wavelengths, truth_model, normalization=pm.MaxNorm):
    """An experiment whose measured spectrum is the forward spectrum of truth_model."""
    truth = pm.Spectrum(wavelengths, instrument.calculate_spectrum(wavelengths, truth_model))
    return pm.Experiment(loss_type, model, instrument, truth, normalization)


def normalised_measured(e):
    y = e.true_spectrum.irradiance
    return y / max(0.0, y.max())


@pytest.mark.parametrize("instrument", INSTRUMENTS)
@pytest.mark.parametrize("model", MODELS)
def test_every_pair_is_finite_and_equals_the_forward_loss(real_db, model, instrument):
    # No continuum, L2 under MaxNorm, positive spectra: the roads differ only in
    # their transforms, about 1e-12 of the maximum apart.
    make, wavelengths = INSTRUMENTS[instrument]
    e = experiment(pm.L2Loss, MODELS[model](10000.0), make(), wavelengths, MODELS[model](10500.0))
    flat = pm.compute_loss(e)
    assert np.isfinite(flat) and flat > 0.0
    assert flat == pytest.approx(pm.loss(e), rel=1e-10)


@pytest.mark.parametrize("normalization", [pm.MaxNorm, pm.AnalyticNorm, pm.OptimizedScaleNorm])
@pytest.mark.parametrize("loss_type", [pm.L2Loss, pm.L1Loss, pm.LogL2Loss, pm.WeightedL2Loss])
def test_losses_and_normalizations_agree_with_scaled_detectors(real_db, loss_type, normalization):
    # Non-unit ChemCam scales and scale factor: the flat road must read each from
    # its own position of the parameter vector.
    chemcam = pm.ChemCam()
    chemcam.scale_vio, chemcam.scale_visnir = 1.7, 0.6
    e = experiment(loss_type, lte(10000.0), chemcam, CHEMCAM_W, lte(10500.0), normalization)
    e.scale_factor = 1.3
    e.loss_weights = np.random.default_rng(3).uniform(0.5, 2.0, CHEMCAM_W.size)
    assert pm.compute_loss(e) == pytest.approx(pm.loss(e), rel=1e-10)


def test_intensity_weighted_loss_divides_by_the_measured_value(real_db):
    instrument = pm.GenericSpectrometer(0.02, 0.005)
    model = lte(10000.0)
    e = experiment(pm.IntensityWeightedLoss, model, instrument, GENERIC_W, lte(10500.0))
    y = instrument.calculate_spectrum(GENERIC_W, model)
    s, t = y / y.max(), normalised_measured(e)
    flat = np.sum((s - t) ** 2 / (t * t + 0.05))
    forward = np.sum((s - t) ** 2 / (s * s + 0.05))
    assert pm.compute_loss(e) == pytest.approx(flat, rel=1e-10)
    assert pm.loss(e) == pytest.approx(forward, rel=1e-10)
    assert abs(flat - forward) > 1e-3 * flat


def test_all_zero_simulated_spectrum_divides_by_one(real_db):
    # All ratios 0: no line emission at all. The forward maximum normalization
    # divides 0 by 0; the flat one divides by 1 and leaves Σ t².
    e = experiment(pm.L2Loss, lte(10000.0, {"Ca": 0.0, "Fe": 0.0}),
                   pm.GenericSpectrometer(0.02, 0.005), GENERIC_W, lte(10500.0))
    t = normalised_measured(e)
    assert pm.compute_loss(e) == pytest.approx(np.sum(t * t), rel=1e-12)
    assert np.isnan(pm.loss(e))


def test_layers_use_the_element_list_of_the_first_layer(real_db):
    # Mg in the second layer only: the flat road leaves it out, so its loss is the
    # forward loss of the same stack without Mg.
    def stack(second):
        return pm.LTELayers([RATIOS, second], [10000.0, 8000.0], [1e23, 5e22], [1e-3, 2e-3])

    with_mg, without = stack({"Ca": 0.3, "Fe": 0.5, "Mg": 0.2}), stack({"Ca": 0.3, "Fe": 0.5})
    # Same narrowest line, hence the same fine grid on both roads.
    assert with_mg.get_minimum_voigt_fwhm(GENERIC_W) == without.get_minimum_voigt_fwhm(GENERIC_W)
    instrument = pm.GenericSpectrometer(0.02, 0.005)
    e = experiment(pm.L2Loss, with_mg, instrument, GENERIC_W, lte(10500.0))
    reference = experiment(pm.L2Loss, without, instrument, GENERIC_W, lte(10500.0))
    assert pm.compute_loss(e) == pytest.approx(pm.loss(reference), rel=1e-10)
    assert abs(pm.loss(e) - pm.loss(reference)) > 1e-3 * pm.loss(reference)  # Mg matters

    swapped = pm.LTELayers([{"Ca": 0.3, "Fe": 0.5, "Mg": 0.2}, RATIOS], [10000.0, 8000.0],
                           [1e23, 5e22], [1e-3, 2e-3])
    e = experiment(pm.L2Loss, swapped, instrument, GENERIC_W, lte(10500.0))
    with pytest.raises(IndexError, match="map::at"):
        pm.compute_loss(e)


def test_continuum_is_ignored(real_db):
    instrument = pm.GenericSpectrometer(0.02, 0.005)
    with_continuum = lte(10000.0)
    with_continuum.include_continuum = True
    e = experiment(pm.L2Loss, with_continuum, instrument, GENERIC_W, lte(10500.0))
    lines_only = experiment(pm.L2Loss, lte(10000.0), instrument, GENERIC_W, lte(10500.0))
    assert pm.compute_loss(e) == pytest.approx(pm.loss(lines_only), rel=1e-10)
    assert abs(pm.loss(e) - pm.loss(lines_only)) > 1e-4 * pm.loss(lines_only)


def test_chemcam_detector_with_one_output_records_zero_on_both_roads(real_db):
    # 300 nm is the only UV output: no spacing to build that detector's grid from.
    w = np.concatenate([[300.0], np.linspace(400.0, 405.0, 120)])
    e = experiment(pm.L2Loss, lte(10000.0), pm.ChemCam(), w, lte(10500.0))
    e.true_spectrum.irradiance = np.concatenate([[1e13], e.true_spectrum.irradiance[1:]])
    assert pm.ChemCam().calculate_spectrum(w, lte(10000.0))[0] == 0.0
    assert pm.compute_loss(e) == pytest.approx(pm.loss(e), rel=1e-10)


class TestErrors:
    def make(self, n=5):
        w = np.linspace(370.0, 371.0, n)
        return pm.Experiment(pm.WeightedL2Loss, lte(10000.0), pm.GenericSpectrometer(0.02, 0.005),
                             pm.Spectrum(w, np.ones(n)))

    def test_weights_of_the_wrong_length(self, real_db):
        e = self.make()
        e.loss_weights = [1.0, 1.0, 1.0, 1.0]
        with pytest.raises(RuntimeError, match=r"^Experiment\.loss_weights length \(4\) must match "
                                               r"true_spectrum length \(5\)$"):
            pm.compute_loss(e)
        e.loss_weights = []  # empty weights suit any length
        assert np.isfinite(pm.compute_loss(e))

    @pytest.mark.parametrize("n", [0, 1])
    def test_fewer_than_two_wavelengths(self, real_db, n):
        with pytest.raises(RuntimeError, match="at least two wavelengths"):
            pm.compute_loss(self.make(n))

    def test_irradiance_shorter_than_wavelengths(self, real_db):
        e = self.make()
        e.true_spectrum.irradiance = [1.0, 1.0, 1.0]
        with pytest.raises(RuntimeError, match=r"irradiance length \(3\)"):
            pm.compute_loss(e)

    def test_no_experiment(self):
        with pytest.raises(TypeError):
            pm.compute_loss(None)
