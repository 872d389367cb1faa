"""The demo's fit on the real database: the pinned fine grid it relies on, its scaled
gradient against finite differences of its scaled loss, and the fit itself reaching
the true plasma, and one minimum from different starts. Without a database the demo
says so in one line."""

import importlib.util
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import plasmetra as pm
from helpers import write_db

DEMO_PATH = pathlib.Path(__file__).resolve().parent.parent / "examples" / "demo.py"


@pytest.fixture(scope="module")
def demo():
    found = importlib.util.spec_from_file_location("plasmetra_demo", DEMO_PATH)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


@pytest.fixture
def instrument(demo):
    return pm.GenericSpectrometer(demo.SIGMA, demo.GAMMA)


def test_pinned_setting_makes_the_output_grid_the_fine_grid(real_db, demo):
    w = demo.WAVELENGTHS
    spacing = w[1] - w[0]
    ratios = demo.TRUTH.ratios
    # The narrowest lines lie at the low-temperature, low-density corner of the bounds.
    corners = [demo.Plasma(t, ne, ratios) for t in (3000.0, 30000.0) for ne in (1e21, 1e24)]
    before = pm.get_fine_samples_per_fwhm()
    with demo.fine_sampling(demo.PINNED_SAMPLES_PER_FWHM):
        for plasma in corners + [demo.TRUTH, demo.START]:
            fine = plasma.model().build_fine_wavelength_grid(w)
            # The output grid's first step, repeated until the last wavelength is
            # covered (rounding may add one point past it).
            assert fine[1] - fine[0] == spacing
            assert fine.size in (w.size, w.size + 1)
            np.testing.assert_allclose(fine[:w.size], w, rtol=0, atol=1e-9)
    assert pm.get_fine_samples_per_fwhm() == before
    # Without the pin the grid at the truth is finer than the output grid: the demo's
    # grid really would move there.
    assert demo.TRUTH.model().build_fine_wavelength_grid(w).size > w.size

    with pytest.raises(ZeroDivisionError):
        with demo.fine_sampling(demo.PINNED_SAMPLES_PER_FWHM):
            1 / 0
    assert pm.get_fine_samples_per_fwhm() == before


def test_scaled_gradient_matches_central_differences_of_the_scaled_loss(real_db, demo, instrument):
    # Wings are cut where they fall below the accuracy threshold, which leaves small
    # steps in the loss; with a tiny threshold no wing is cut and the loss is smooth.
    pm.set_accuracy(1e-10)
    with demo.fine_sampling(demo.PINNED_SAMPLES_PER_FWHM):
        measured = demo.measure(demo.TRUTH, instrument)
        experiment = pm.Experiment(pm.L2Loss, demo.START.model(), instrument, measured,
                                   pm.AnalyticNorm)
        problem = demo.ScaledProblem(experiment)
        # Where the default grid would move (narrowest FWHM / 5 below the spacing).
        x = problem.coordinates(demo.Plasma(10000.0, 6e22, {"Fe": 0.3, "Cu": 0.35, "Al": 0.25,
                                                             "Ca": 0.1}))
        gradient = problem.gradient(x)
        h = 1e-4
        differences = np.array([(problem.loss(x + h * e) - problem.loss(x - h * e)) / (2 * h)
                                for e in np.eye(x.size)])
    assert problem.elements == ["Al", "Ca", "Cu"]
    assert np.all(np.abs(gradient) > 0)
    np.testing.assert_allclose(gradient, differences, rtol=1e-4)


def test_fit_recovers_the_plasma_and_one_minimum_from_two_starts(real_db, demo, instrument):
    with demo.fine_sampling(demo.PINNED_SAMPLES_PER_FWHM):
        measured = demo.measure(demo.TRUTH, instrument)
        runs = [demo.fit(measured, start, instrument)
                for start in (demo.START, demo.Plasma(6000.0, 1e22, {"Fe": 0.7, "Cu": 0.1,
                                                                    "Al": 0.1, "Ca": 0.1}))]
    for run in runs:
        assert run.converged, run.message
        assert demo.misses(run.plasma, demo.TRUTH) == []
        assert run.loss_calls == run.gradient_calls > 0
        # The plotted spectrum is the fitted plasma's, scaled onto the measurement.
        assert np.abs(run.fitted - measured.irradiance).max() < 5 * demo.NOISE * measured.irradiance.max()
    a, b = (run.plasma for run in runs)
    assert b.temperature == pytest.approx(a.temperature, rel=1e-4)
    assert b.electron_density == pytest.approx(a.electron_density, rel=1e-4)
    for element, share in a.fractions().items():
        assert b.fractions()[element] == pytest.approx(share, rel=1e-4)


def test_misses_names_each_parameter_beyond_its_tolerance(demo):
    truth = demo.TRUTH
    assert demo.misses(truth, truth) == []
    off = demo.Plasma(truth.temperature * 1.03, truth.electron_density * 0.85,
                      truth.ratios | {"Ca": truth.ratios["Ca"] * 1.2})
    # 20% more Ca is 18% more of the Ca fraction but only 2% less of each other one.
    found = demo.misses(off, truth)
    assert [m.split(" ")[0] for m in found] == ["temperature", "electron", "Ca"]
    within = demo.Plasma(truth.temperature * 1.019, truth.electron_density * 1.09, truth.ratios)
    assert demo.misses(within, truth) == []


@pytest.mark.parametrize("drop", [[], ["levels_processed.csv"]], ids=["no-directory", "no-levels"])
def test_without_a_database_the_demo_says_where_it_looked(tmp_path, drop):
    database = tmp_path / "atomic-db"
    if drop:
        write_db(database)
        for name in drop:
            (database / name).unlink()
    run = subprocess.run([sys.executable, str(DEMO_PATH), "--database", str(database)],
                         capture_output=True, text=True)
    assert run.returncode != 0 and run.stdout == ""
    line, = run.stderr.splitlines()
    assert line.startswith(f"demo: no atomic database at {database}: it needs "
                           "lines_processed_all.csv, ionization_energies_processed.csv and "
                           "levels_processed.csv there")
    assert "make demo DB=" in line
    assert all(f"{name} missing" in line for name in drop)
