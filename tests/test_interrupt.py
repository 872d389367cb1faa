"""Ctrl-C during long computations: a process that gets SIGINT while computing
ends the call with KeyboardInterrupt within a second or two, and everything it
computed on is as it was."""

import select
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from helpers import ion_rows, line_row, write_db

# Runs in the child. `setup` defines `model`, `long_call` (the computation to
# interrupt) and `state()` (what the computation must leave as it was).
# The child first installs Python's own SIGINT handler: a test runner started from
# a background job, nohup or a service inherits SIGINT ignored, and the child
# would never see the signal, whatever the library does.
CHILD = """\
import signal
signal.signal(signal.SIGINT, signal.default_int_handler)
import numpy as np
import plasmetra as pm
{setup}
def full_state():
    probe = pm.LTEModel({{"Cu": 1.0}}, 10000.0, 1e23, 1e-3)
    return (state(), repr(model), [model.get_parameter(n) for n in model.get_parameter_names()],
            pm.get_aki_values(), pm.get_stark_multipliers(), pm.get_accuracy(),
            pm.get_fine_samples_per_fwhm(),
            probe.calculate_irradiance(np.linspace(320.0, 330.0, 101)).tobytes())
before = full_state()
print("computing", flush=True)
try:
    long_call()
except KeyboardInterrupt:
    print("interrupted", flush=True)
    print("unchanged" if full_state() == before else "changed", flush=True)
    raise
print("finished", flush=True)
"""

DEADLINE = 2.0  # seconds from SIGINT to KeyboardInterrupt


def interrupt_while_computing(setup, computing_for=1.0):
    """Runs the child, sends SIGINT once it has computed for `computing_for` seconds;
    returns (seconds until it reported KeyboardInterrupt, its stdout lines, stderr)."""
    script = CHILD.format(setup=textwrap.dedent(setup))
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    try:
        lines = [child.stdout.readline().decode().strip()]
        if lines == ["computing"]:
            time.sleep(computing_for)
            child.send_signal(signal.SIGINT)
            sent = time.monotonic()
            # Waits past the deadline, so that a late interruption is measured.
            ready, _, _ = select.select([child.stdout], [], [], DEADLINE + 10.0)
            reported = time.monotonic() - sent
            if not ready:
                child.kill()
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert lines == ["computing"], err.decode()
    return reported, lines + out.decode().split(), err.decode()


def check_interrupted(reported, lines, err):
    assert lines == ["computing", "interrupted", "unchanged"], err
    assert err.rstrip().splitlines()[-1] == "KeyboardInterrupt"
    assert reported < DEADLINE, f"KeyboardInterrupt came {reported:.2f} s after SIGINT"


# A time-integrated model with the most samples a model can have, on a grid of two
# points with a single line: every sample must poll, on the forward road and on
# the flat road of the derivatives alike.
TIME_INTEGRATED_SETUP = """
    pm.set_database_path({db!r})
    pm.load_databases(0)
    model = pm.LTETimeIntegrated({{"Cu": 1.0}}, 13000.0, 6500.0, 2e-7, 2e23, 5e22, 1e-7,
                                 1e-3, 2e-3, 5e-7, integration_time=1e-6,
                                 integration_points=2**31 - 1)
    wavelengths = np.array([324.7, 324.8])
    experiment = pm.Experiment(pm.L2Loss, model, pm.Aryelle(),
                               pm.Spectrum(wavelengths, np.array([1.0, 0.5])))
    state = lambda: (experiment.plasma_model.get_parameter("end_temperature"),
                     experiment.scale_factor)
"""


@pytest.mark.parametrize("long_call", ["model.calculate_irradiance(wavelengths)",
                                       "pm.get_gradients(experiment)"])
def test_time_integrated_model_with_most_samples(tmp_path, long_call):
    ionization, levels = ion_rows("Cu", 2)
    db = write_db(tmp_path / "db", [line_row("Cu", 1, 324.75, 1.4e8)], ionization, levels)
    setup = (textwrap.dedent(TIME_INTEGRATED_SETUP).format(db=str(db)) +
             f"long_call = lambda: {long_call}\n")
    check_interrupted(*interrupt_while_computing(setup))


def test_spectrometer_on_a_fine_grid(real_db):
    # A wide grid with wings cut only far out: about 1e7 fine points and a thousand
    # iron lines, each walking far along them (a minute of work, nearly all of it
    # within the two line groups of iron).
    setup = f"""
        pm.set_database_path({str(real_db)!r})
        pm.load_databases(0)
        model = pm.LTEModel({{"Fe": 1.0}}, 10000.0, 1e23, 1e-3)
        spectrometer = pm.GenericSpectrometer(0.05, 0.01)
        pm.set_fine_samples_per_fwhm(1e4)
        pm.set_accuracy(1e-9)
        state = lambda: (spectrometer.sigma, spectrometer.gamma)
        long_call = lambda: spectrometer.calculate_spectrum(np.linspace(300.0, 400.0, 5001), model)
    """
    check_interrupted(*interrupt_while_computing(setup))


def test_a_signal_handler_that_replaces_the_model_mid_call(tmp_path, load_tiny_db):
    # Polling runs Python signal handlers inside the call. One that gives the
    # experiment another model must not pull the model from under the running
    # loss: the call finishes on the model it started with.
    import os
    import threading

    import numpy as np
    import plasmetra as pm

    ionization, levels = ion_rows("Cu", 2)
    load_tiny_db([line_row("Cu", 1, 324.75, 1.4e8)], ionization, levels)
    slow = pm.LTETimeIntegrated({"Cu": 1.0}, 13000.0, 6500.0, 2e-7, 2e23, 5e22, 1e-7, 1e-3, 2e-3,
                                5e-7, integration_time=1e-6, integration_points=300_000)
    wavelengths = np.array([324.7, 324.8])
    experiment = pm.Experiment(pm.L2Loss, slow, pm.Aryelle(),
                               pm.Spectrum(wavelengths, np.array([1.0, 0.5])))
    replaced = []

    def handler(signum, frame):
        experiment.plasma_model = pm.LTEModel({"Cu": 1.0}, 9000.0, 1e23, 1e-3)
        experiment.true_spectrum = pm.Spectrum([1.0, 2.0, 3.0], [1.0, 1.0, 1.0])
        replaced.append(True)

    previous = signal.signal(signal.SIGINT, handler)
    try:
        for call in (pm.loss, pm.compute_loss):
            experiment.plasma_model = slow
            experiment.true_spectrum = pm.Spectrum(wavelengths, np.array([1.0, 0.5]))
            timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
            timer.start()
            call(experiment)
            timer.join()
    finally:
        signal.signal(signal.SIGINT, previous)
    assert replaced == [True, True]
