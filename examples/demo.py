"""A tour of plasmetra on a real atomic database.

Run with `make demo` (which builds everything first) or
`python examples/demo.py --database DIR`.
"""

import argparse
import pathlib
import time

import numpy as np

import plasmetra as pm

DEFAULT_DB = pathlib.Path(__file__).resolve().parent.parent.parent / "shared" / "atomic-db"
DEFAULT_PLOT_DIR = pathlib.Path(__file__).resolve().parent.parent / "build"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--database", default=str(DEFAULT_DB),
                        help="directory holding the three atomic database files")
    parser.add_argument("--plot-dir", default=str(DEFAULT_PLOT_DIR),
                        help="where plots are saved when matplotlib is installed")
    args = parser.parse_args()

    print("== Atomic database ==", flush=True)  # before the library's own lines
    pm.set_database_path(args.database)
    pm.load_databases(2)

    print("\n== An LTE plasma ==")
    model = pm.LTEModel({"Fe": 0.5, "Cu": 0.3, "Al": 0.2}, 10000.0, 1e23, 1e-3)
    print(model)
    wavelengths = np.linspace(250.0, 900.0, 130001)
    lines = sorted(model.get_lines(wavelengths), key=lambda line: line[2], reverse=True)
    print(f"{len(lines)} lines between 250 and 900 nm; the ten strongest:")
    print(f"  {'ion':<7} {'λ (nm)':>10} {'ε (W m^-3 sr^-1)':>17} {'FWHM (nm)':>10}")
    for ion, wavelength, eps, fwhm, _ in lines[:10]:
        print(f"  {ion:<7} {wavelength:>10.3f} {eps:>17.3e} {fwhm:>10.4f}")

    # The irradiance is drawn on a grid: evaluate it on the whole fine grid and
    # read it at a few wavelengths.
    irradiance = model.calculate_irradiance(wavelengths)
    print("Spectral irradiance (W m^-3 sr^-1) at the grid point nearest to:")
    for probe, what in [(324.848, "Cu I line"), (327.490, "Cu I line"), (396.264, "Al I line"),
                        (450.0, "between lines"), (850.0, "between lines")]:
        i = int(np.abs(wavelengths - probe).argmin())
        print(f"  {wavelengths[i]:8.3f} nm  {irradiance[i]:.3e}  ({what})")

    instruments_demo(model, args.plot_dir)
    layers_demo()


def instruments_demo(model, plot_dir):
    """The plasma as a generic spectrometer and as ChemCam would record it."""
    print("\n== Through two spectrometers ==")
    wavelengths = np.linspace(240.0, 906.5, 13331)  # 0.05 nm apart
    generic = pm.GenericSpectrometer(0.05, 0.01)  # sigma, gamma in nm
    chemcam = pm.ChemCam()
    timings, spectra = [], []
    for instrument in (generic, chemcam):
        start = time.perf_counter()
        spectra.append(instrument.calculate_spectrum(wavelengths, model))
        timings.append(1e3 * (time.perf_counter() - start))
    recorded_generic, recorded_chemcam = spectra
    print(f"{wavelengths.size} output wavelengths over 240-906.5 nm: GenericSpectrometer(0.05, 0.01) "
          f"in {timings[0]:.0f} ms, ChemCam in {timings[1]:.0f} ms")
    print("Recorded irradiance (W m^-3 sr^-1) at the highest point within 0.15 nm of:")
    print(f"  {'λ (nm)':>8}  {'generic':>10}  {'ChemCam':>10}")
    for probe, what in [(324.848, "Cu I line, UV detector"), (327.490, "Cu I line, UV detector"),
                        (396.264, "Al I line, VIO detector"), (521.960, "Cu I line, VISNIR detector"),
                        (360.0, "gap between UV and VIO"), (471.5, "gap between VIO and VISNIR")]:
        near = np.flatnonzero(np.abs(wavelengths - probe) <= 0.15)
        i = near[np.argmax(recorded_generic[near])]
        print(f"  {wavelengths[i]:8.2f}  {recorded_generic[i]:10.3e}  {recorded_chemcam[i]:10.3e}  ({what})")
    gaps = ((wavelengths > 342.2) & (wavelengths < 382.1)) | ((wavelengths > 469.3) & (wavelengths < 474.0))
    zeros = (recorded_chemcam[gaps] == 0.0).sum()
    print(f"ChemCam records 0 at {zeros} of the {gaps.sum()} wavelengths between its detectors "
          "(342.2-382.1 and 469.3-474.0 nm).")

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("(matplotlib is not installed: no plot)")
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
    print("\n== Self-absorption in a layered plasma ==")
    # The shell's neutral copper absorbs the centre of the core's resonance lines,
    # whose wings (broadened by the core's higher electron density) pass it.
    composition = {"Al": 0.9, "Cu": 0.1}
    core = pm.LTEModel(composition, 12000.0, 1e23, 1e-3)
    stack = pm.LTELayers([composition, composition], [12000.0, 5000.0], [1e23, 1e21],
                         [1e-3, 1e-3])
    print(f"core: {core}\nshell (nearer the observer): {stack[1]}")
    offsets = np.array([-0.1, -0.03, -0.01, 0.0, 0.01, 0.03, 0.1])
    print("Irradiance (W m^-3 sr^-1) around the Cu I lines:")
    print(f"  {'λ (nm)':>10} {'core alone':>11} {'core + shell':>13}")
    for centre in (324.848, 327.490):
        probes = centre + offsets
        for probe, alone, layered in zip(probes, core.calculate_irradiance(probes),
                                         stack.calculate_irradiance(probes)):
            print(f"  {probe:>10.3f} {alone:>11.3e} {layered:>13.3e}")


if __name__ == "__main__":
    main()
