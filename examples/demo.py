"""A tour of plasmetra on a real atomic database.

Run with `make demo` (which builds everything first) or
`python examples/demo.py --database DIR`.
"""

import argparse
import pathlib

import numpy as np

import plasmetra as pm

DEFAULT_DB = pathlib.Path(__file__).resolve().parent.parent.parent / "shared" / "atomic-db"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--database", default=str(DEFAULT_DB),
                        help="directory holding the three atomic database files")
    args = parser.parse_args()

    print("== Atomic database ==")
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


if __name__ == "__main__":
    main()
