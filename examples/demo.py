"""Fit a LIBS spectrum with exact derivatives, then a short tour of the forward model.

Run with `make demo` (which builds everything first) or
`python examples/demo.py --database DIR` (needs scipy; matplotlib for the plots).

The fit: a "measured" spectrum of Fe, Cu, Al and Ca is simulated at a known
temperature, electron density and composition, recorded by a generic spectrometer and
given a little noise. L-BFGS-B then recovers those values from wrong ones, with the
loss from compute_loss and its exact gradient from get_gradients. The demo exits
non-zero when the temperature is off by more than 2%, the electron density by more
than 10% or a mass fraction by more than 5%.
"""

import argparse
import contextlib
import dataclasses
import math
import pathlib
import sys
import time

import numpy as np
import scipy.optimize

import plasmetra as pm

DEFAULT_DB = pathlib.Path(__file__).resolve().parent.parent.parent / "shared" / "atomic-db"
DEFAULT_PLOT_DIR = pathlib.Path(__file__).resolve().parent.parent / "build"


@dataclasses.dataclass
class Plasma:
    """What the fit looks for: one LTE slab of known length."""

    temperature: float  # K
    electron_density: float  # m^-3
    ratios: dict  # mass ratios by element; only their proportions matter

    LENGTH = 1e-3  # m; known (the size of the plume) and held fixed

    def model(self):
        return pm.LTEModel(self.ratios, self.temperature, self.electron_density, self.LENGTH)

    def fractions(self):
        total = sum(self.ratios.values())
        return {element: ratio / total for element, ratio in self.ratios.items()}


TRUTH = Plasma(9000.0, 8e22, {"Fe": 0.4, "Cu": 0.3, "Al": 0.2, "Ca": 0.1})
START = Plasma(11000.0, 2e23, {"Fe": 0.25, "Cu": 0.25, "Al": 0.25, "Ca": 0.25})

# 300-430 nm holds strong lines of all four elements (Fe I and II throughout, Al I
# 308.3, 309.4, 394.5 and 396.3, Cu I 324.8 and 327.5, Ca II 393.5 and 397.0, Ca I
# 422.8 nm, as the database lists them). The 0.02 nm spacing resolves both the
# instrument (sigma 0.05 nm, gamma 0.01 nm: a line-spread FWHM of about 0.13 nm, six
# samples) and the narrowest Stark-broadened line at the true electron density (FWHM
# 0.08 nm, four samples), so the fine grid may be the output grid itself (below).
WAVELENGTHS = np.linspace(300.0, 430.0, 6501)  # nm
SIGMA, GAMMA = 0.05, 0.01  # nm
NOISE = 0.005  # standard deviation, as a fraction of the spectrum's peak
SEED = 1

# Why the fine grid is pinned to the output spacing. Each simulation draws its lines
# on a uniform fine grid whose step follows the narrowest line width in range (by
# default a fifth of it, unless the output spacing is finer). That width is set by
# Stark broadening and Doppler width, so it moves with n_e and T, and the grid moves
# with it: between two calls the loss is evaluated on two different grids, and along
# n_e it is a sawtooth with one tooth per grid point gained or lost. The derivatives
# rightly hold the grid fixed (it is a numerical choice, not physics), so they give
# the slope within one tooth, not the slope across many that a line search sees, and
# the search ends wherever the teeth stop it: on a moving grid the fit below needs
# about twice the calls, can end in a line-search failure, and stops at a point that
# depends on where it started. The step is the smaller of the output spacing and
# (narrowest FWHM) / (samples per FWHM): any setting below FWHM / spacing (about 4
# here; 0.1 for the narrowest lines anywhere within the fit's bounds) makes it the
# output spacing, and 1e-6 does so for any plasma. Then the grid is the same for every
# T and n_e, the loss is smooth in every parameter and its gradient is the one
# get_gradients returns; every start reaches the same minimum. The measured spectrum is
# made under the same setting, so the model reproduces it exactly at the truth (apart
# from the noise). What remains is the cut of line wings where they fall below the
# accuracy threshold (set_accuracy, 1e-5 of the strongest peak): it leaves steps of that
# relative size in the loss, far below the noise, and the fit does not feel them.
PINNED_SAMPLES_PER_FWHM = 1e-6


@contextlib.contextmanager
def fine_sampling(samples_per_fwhm):
    """Every simulation inside uses this fine-sampling setting (None: leave it)."""
    previous = pm.get_fine_samples_per_fwhm()
    if samples_per_fwhm is not None:
        pm.set_fine_samples_per_fwhm(samples_per_fwhm)
    try:
        yield
    finally:
        pm.set_fine_samples_per_fwhm(previous)


def measure(truth, instrument, wavelengths=WAVELENGTHS, noise=NOISE, seed=SEED):
    """The spectrum the instrument records from the true plasma, with Gaussian noise."""
    clean = instrument.calculate_spectrum(wavelengths, truth.model())
    rng = np.random.default_rng(seed)
    return pm.Spectrum(wavelengths, clean + noise * clean.max() * rng.standard_normal(clean.size))


class ScaledProblem:
    """The loss of an experiment in coordinates of order one:

        x = (T / 1e4 K, log10(n_e / 1e23 m^-3), Al/Fe, Ca/Fe, Cu/Fe).

    Only the proportions of the mass ratios matter, so Fe is held at 1 and the other
    elements are fitted as ratios to it. Parameters are set through the experiment's
    plasma_model, a live view of the model the experiment holds.
    """

    FIXED = "Fe"
    T_UNIT, NE_UNIT = 1e4, 1e23

    def __init__(self, experiment):
        self.experiment = experiment
        self.model = experiment.plasma_model
        self.elements = sorted(e for e in self.model.keys() if e != self.FIXED)
        # 3000-30000 K, 1e21-1e24 m^-3, ratios to Fe from 1e-3 to 100.
        self.bounds = [(0.3, 3.0), (-2.0, 1.0)] + [(1e-3, 100.0)] * len(self.elements)
        self.loss_calls = 0
        self.gradient_calls = 0

    def coordinates(self, plasma):
        fixed = plasma.ratios[self.FIXED]
        return np.array([plasma.temperature / self.T_UNIT,
                         math.log10(plasma.electron_density / self.NE_UNIT)]
                        + [plasma.ratios[e] / fixed for e in self.elements])

    def plasma(self, x):
        ratios = {self.FIXED: 1.0} | dict(zip(self.elements, map(float, x[2:])))
        return Plasma(x[0] * self.T_UNIT, self.NE_UNIT * 10.0 ** x[1], ratios)

    def apply(self, x):
        plasma = self.plasma(x)
        self.model.set_parameter("temperature", plasma.temperature)
        self.model.set_parameter("electron_density", plasma.electron_density)
        for element, ratio in plasma.ratios.items():
            self.model.set_parameter(element, ratio)
        return plasma

    def loss(self, x):
        self.apply(x)
        self.loss_calls += 1
        return pm.compute_loss(self.experiment)

    def gradient(self, x):
        plasma = self.apply(x)
        self.gradient_calls += 1
        d = pm.get_gradients(self.experiment)
        # Chain rule: dT/dx0 = 1e4 K, dn_e/dx1 = n_e ln 10; the ratios to Fe are the
        # model's own parameters.
        return np.array([d["temperature"] * self.T_UNIT,
                         d["electron_density"] * plasma.electron_density * math.log(10.0)]
                        + [d[e] for e in self.elements])


@dataclasses.dataclass
class FitResult:
    plasma: Plasma
    converged: bool
    message: str
    iterations: int
    loss_calls: int
    gradient_calls: int
    seconds: float
    fitted: np.ndarray  # the fitted plasma's spectrum on the measured scale


def fit(measured, start, instrument):
    """L-BFGS-B from start towards the plasma that the measured spectrum shows.

    The loss is the squared difference of the spectra after the least-squares scale
    (AnalyticNorm): the absolute intensity of a LIBS spectrum is not known.
    """
    experiment = pm.Experiment(pm.L2Loss, start.model(), instrument, measured, pm.AnalyticNorm)
    problem = ScaledProblem(experiment)
    began = time.perf_counter()
    # The loss is far below 1, where scipy's ftol acts as an absolute tolerance: a small
    # one lets the fit run down to the noise floor.
    result = scipy.optimize.minimize(problem.loss, problem.coordinates(start), jac=problem.gradient,
                                     method="L-BFGS-B", bounds=problem.bounds,
                                     options={"ftol": 1e-14, "gtol": 1e-9, "maxiter": 500})
    seconds = time.perf_counter() - began
    plasma = problem.apply(result.x)
    simulated = instrument.calculate_spectrum(measured.wavelengths, experiment.plasma_model)
    fitted = simulated / pm.optimal_scale_factor(simulated, measured.irradiance)
    return FitResult(plasma, bool(result.success), str(result.message).rstrip(": "),
                     int(result.nit), problem.loss_calls,
                     problem.gradient_calls, seconds, fitted)


def outcome(result, detail=True):
    """How L-BFGS-B ended, in words."""
    if result.converged:
        what = "converged"
    elif result.message.startswith("ABNORMAL"):
        what = "line search failed"
    else:
        what = "stopped"
    return f"{what} ({result.message.lower()})" if detail else what


def misses(fitted, truth):
    """What the fit got wrong beyond its tolerances (empty when it succeeded)."""
    out = []
    for what, got, want, tolerance in [
            ("temperature", fitted.temperature, truth.temperature, 0.02),
            ("electron density", fitted.electron_density, truth.electron_density, 0.10)] + [
            (f"{e} fraction", fitted.fractions()[e], share, 0.05)
            for e, share in truth.fractions().items()]:
        if not abs(got / want - 1.0) <= tolerance:
            out.append(f"{what} {got:.4g} is not within {tolerance:.0%} of {want:.4g}")
    return out


def fit_demo(plot_dir):
    """Fits the measured spectrum; returns what the fit got wrong."""
    print("\n== Fitting a measured spectrum ==")
    instrument = pm.GenericSpectrometer(SIGMA, GAMMA)
    w = WAVELENGTHS
    with fine_sampling(PINNED_SAMPLES_PER_FWHM):
        step = np.diff(TRUTH.model().build_fine_wavelength_grid(w)[:2])[0]
        measured = measure(TRUTH, instrument)
        result = fit(measured, START, instrument)
    print(f"Measured: GenericSpectrometer({SIGMA}, {GAMMA}), {w.size} wavelengths "
          f"{w[0]:.0f}-{w[-1]:.0f} nm every {w[1] - w[0]:.2f} nm, noise {NOISE:.1%} of the peak "
          f"(seed {SEED});\nfine grid pinned to the output spacing (step {step:.4f} nm).")
    print("Fitted with L-BFGS-B on x = (T/1e4 K, log10(n_e/1e23 m^-3), Al/Fe, Ca/Fe, Cu/Fe), "
          "Fe held at 1\n(only proportions matter); mass fractions shown normalised to sum 1.")
    rows = [("T (K)", TRUTH.temperature, START.temperature, result.plasma.temperature, ".1f"),
            ("n_e (m^-3)", TRUTH.electron_density, START.electron_density,
             result.plasma.electron_density, ".4e")]
    for e in TRUTH.ratios:
        rows.append((f"{e} fraction", TRUTH.fractions()[e], START.fractions()[e],
                     result.plasma.fractions()[e], ".4f"))
    print(f"  {'':<12} {'true':>11} {'start':>11} {'fitted':>11} {'error':>8}")
    for name, true, start, fitted, form in rows:
        print(f"  {name:<12} {true:>11{form}} {start:>11{form}} {fitted:>11{form}} "
              f"{fitted / true - 1:>+8.3%}")
    print(f"{result.iterations} iterations, {result.loss_calls} loss calls (compute_loss), "
          f"{result.gradient_calls} gradient calls (get_gradients), {result.seconds:.2f} s: "
          f"{outcome(result)}.")
    plot_fit(measured, result, plot_dir)

    # The pinned grid against the default moving one, from the start above and another.
    other = Plasma(13000.0, 4e23, START.ratios)
    print(f"The same fit from two starts, on the pinned grid and with the default fine sampling "
          f"({pm.get_fine_samples_per_fwhm():g} samples\nper narrowest FWHM, a grid that moves "
          f"with T and n_e):")
    print(f"  {'grid':<7} {'start':<16} {'fitted T (K)':>12} {'fitted n_e':>11} {'loss+gradient calls':>20}  L-BFGS-B")
    for grid, samples in [("pinned", PINNED_SAMPLES_PER_FWHM), ("moving", None)]:
        for start in (START, other):
            if grid == "pinned" and start is START:
                run = result
            else:
                with fine_sampling(samples):
                    run = fit(measure(TRUTH, instrument), start, instrument)
            print(f"  {grid:<7} {start.temperature:5.0f} K, {start.electron_density:.1e}"
                  f"{run.plasma.temperature:>12.1f} {run.plasma.electron_density:>11.4e} "
                  f"{f"{run.loss_calls}+{run.gradient_calls}":>20}  {outcome(run, detail=False)}")
    return misses(result.plasma, TRUTH)


def plot_fit(measured, result, plot_dir):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("(matplotlib is not installed: no plot)")
        return
    w, y = measured.wavelengths, measured.irradiance
    figure = plt.figure(figsize=(11, 8), layout="constrained")
    grid = figure.add_gridspec(3, 2, height_ratios=[3, 1, 3])
    full = figure.add_subplot(grid[0, :])
    residual = figure.add_subplot(grid[1, :], sharex=full)
    panels = [(full, None), (figure.add_subplot(grid[2, 0]), (322.5, 329.0)),
              (figure.add_subplot(grid[2, 1]), (392.5, 398.0))]
    for ax, window in panels:
        keep = slice(None) if window is None else (w >= window[0]) & (w <= window[1])
        ax.plot(w[keep], y[keep], color="black", linewidth=0.5, label="measured")
        ax.plot(w[keep], result.fitted[keep], color="tab:red", linewidth=0.9, alpha=0.7,
                label="fitted")
        ax.set_ylabel("W m$^{-3}$ sr$^{-1}$")
        if window is not None:
            ax.set_xlabel("wavelength (nm)")
    residual.plot(w, y - result.fitted, color="0.4", linewidth=0.5)
    residual.set_ylabel("measured - fitted", fontsize=8)
    residual.set_xlabel("wavelength (nm)")
    full.tick_params(labelbottom=False)
    full.legend(loc="upper right")
    panels[1][0].set_title("Cu I 324.8 and 327.5 nm", fontsize=9)
    panels[2][0].set_title("Ca II 393.5 and 397.0 nm (self-absorbed), Al I 394.5 and 396.3 nm",
                           fontsize=9)
    p = result.plasma
    panels[0][0].set_title(
        f"Fe, Cu, Al, Ca through GenericSpectrometer({SIGMA}, {GAMMA}): "
        f"true {TRUTH.temperature:.0f} K, {TRUTH.electron_density:.1e} m$^{{-3}}$; "
        f"fitted {p.temperature:.1f} K, {p.electron_density:.3e} m$^{{-3}}$", fontsize=10)
    path = pathlib.Path(plot_dir) / "demo_fit.png"
    path.parent.mkdir(parents=True, exist_ok=True)
    figure.savefig(path, dpi=110)
    plt.close(figure)
    print(f"Plot saved to {path}")


def forward_tour(plot_dir):
    """The forward model: a plasma's lines, two spectrometers and a layered plasma."""
    print("\n== The forward model ==")
    model = pm.LTEModel({"Fe": 0.5, "Cu": 0.3, "Al": 0.2}, 10000.0, 1e23, 1e-3)
    print(model)
    wavelengths = np.linspace(250.0, 900.0, 130001)
    lines = sorted(model.get_lines(wavelengths), key=lambda line: line[2], reverse=True)
    print(f"{len(lines)} lines between 250 and 900 nm; the five strongest:")
    print(f"  {'ion':<7} {'λ (nm)':>10} {'ε (W m^-3 sr^-1)':>17} {'FWHM (nm)':>10}")
    for ion, wavelength, eps, fwhm, _ in lines[:5]:
        print(f"  {ion:<7} {wavelength:>10.3f} {eps:>17.3e} {fwhm:>10.4f}")
    instruments_demo(model, plot_dir)
    layers_demo()


def instruments_demo(model, plot_dir):
    """The plasma as a generic spectrometer and as ChemCam would record it."""
    wavelengths = np.linspace(240.0, 906.5, 13331)  # 0.05 nm apart
    generic = pm.GenericSpectrometer(0.05, 0.01)  # sigma, gamma in nm
    chemcam = pm.ChemCam()
    recorded_generic = generic.calculate_spectrum(wavelengths, model)
    recorded_chemcam = chemcam.calculate_spectrum(wavelengths, model)
    print(f"Recorded over 240-906.5 nm ({wavelengths.size} wavelengths), highest point within "
          "0.15 nm of:")
    print(f"  {'λ (nm)':>8}  {'generic':>10}  {'ChemCam':>10}")
    for probe, what in [(324.848, "Cu I, UV detector"), (396.264, "Al I, VIO detector"),
                        (521.960, "Cu I, VISNIR detector"), (360.0, "gap between UV and VIO")]:
        near = np.flatnonzero(np.abs(wavelengths - probe) <= 0.15)
        i = near[np.argmax(recorded_generic[near])]
        print(f"  {wavelengths[i]:8.2f}  {recorded_generic[i]:10.3e}  {recorded_chemcam[i]:10.3e}  ({what})")

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return
    figure, axes = plt.subplots(2, 1, figsize=(10, 6), sharex=True)
    for ax, y, title in [(axes[0], recorded_generic, "GenericSpectrometer(sigma 0.05 nm, gamma 0.01 nm)"),
                         (axes[1], recorded_chemcam, "ChemCam (UV, VIO, VISNIR)")]:
        ax.plot(wavelengths, y, linewidth=0.6)
        ax.set_title(f"Fe 0.5, Cu 0.3, Al 0.2 at 10000 K: {title}", fontsize=10)
        ax.set_ylabel("W m$^{-3}$ sr$^{-1}$")
    axes[1].set_xlabel("wavelength (nm)")
    figure.tight_layout()
    path = pathlib.Path(plot_dir) / "demo_instruments.png"
    path.parent.mkdir(parents=True, exist_ok=True)
    figure.savefig(path, dpi=120)
    plt.close(figure)
    print(f"Plot saved to {path}")


def layers_demo():
    """Self-absorption: a hot core seen through a cooler shell of the same plasma."""
    # The shell's neutral copper absorbs the centre of the core's resonance line,
    # whose wings (broadened by the core's higher electron density) pass it.
    composition = {"Al": 0.9, "Cu": 0.1}
    core = pm.LTEModel(composition, 12000.0, 1e23, 1e-3)
    stack = pm.LTELayers([composition, composition], [12000.0, 5000.0], [1e23, 1e21],
                         [1e-3, 1e-3])
    probes = 324.848 + np.array([-0.1, -0.03, 0.0, 0.03, 0.1])
    print("A 12000 K core alone and seen through a 5000 K shell, around Cu I 324.848 nm "
          "(W m^-3 sr^-1):")
    print(f"  {'λ (nm)':>10} {'core alone':>11} {'core + shell':>13}")
    for probe, alone, layered in zip(probes, core.calculate_irradiance(probes),
                                     stack.calculate_irradiance(probes)):
        print(f"  {probe:>10.3f} {alone:>11.3e} {layered:>13.3e}")


DATABASE_FILES = ("lines_processed_all.csv", "ionization_energies_processed.csv",
                  "levels_processed.csv")


def missing_database(directory):
    """One line saying what is missing, or None when the three files are there."""
    where = pathlib.Path(directory).absolute()
    missing = [name for name in DATABASE_FILES if not (where / name).is_file()]
    if not missing:
        return None
    needs = f"{', '.join(DATABASE_FILES[:-1])} and {DATABASE_FILES[-1]}"
    lacks = "" if len(missing) == len(DATABASE_FILES) else f" ({', '.join(missing)} missing)"
    return (f"demo: no atomic database at {where}: it needs {needs} there{lacks}; "
            f"run make demo DB=/path/to/database")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--database", default=str(DEFAULT_DB),
                        help="directory holding the three atomic database files")
    parser.add_argument("--plot-dir", default=str(DEFAULT_PLOT_DIR),
                        help="where plots are saved when matplotlib is installed")
    args = parser.parse_args()
    problem = missing_database(args.database)
    if problem:
        print(problem, file=sys.stderr)
        return 2

    began = time.perf_counter()
    print("== Atomic database ==", flush=True)  # before the library's own lines
    pm.set_database_path(args.database)
    pm.load_databases(1)

    failures = fit_demo(args.plot_dir)
    forward_tour(args.plot_dir)
    print(f"\nDemo finished in {time.perf_counter() - began:.1f} s.")
    if failures:
        print("FIT FAILED: " + "; ".join(failures), file=sys.stderr)
        return 1
    print("Fit recovered T within 2%, n_e within 10% and every mass fraction within 5%.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
