#!/usr/bin/env python3
"""Times whole calls through the Python module, as a user makes them: the native
benchmarks link the core alone, while these calls also run everything the
extension adds around the core (argument conversion, the interrupt check).

usage: python_calls.py --database DIR [--repeat N]   (the package importable)"""

import argparse
import time

import numpy as np

import plasmetra as pm

COMPOSITION = {"Al": 0.2, "Ca": 0.2, "Cu": 0.2, "Fe": 0.2, "Mg": 0.2}


def best_ms(call, repeat):
    call()  # warm-up
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - t0)
    return best * 1e3


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--database", required=True)
    parser.add_argument("--repeat", type=int, default=20)
    args = parser.parse_args()
    pm.set_database_path(args.database)
    pm.load_databases(0)

    model = pm.LTEModel(COMPOSITION, 10000.0, 1e23, 1e-3)
    wide = np.linspace(200.0, 900.0, 140001)
    outputs = np.linspace(200.0, 900.0, 5000)
    two_points = np.array([400.0, 400.001])
    gate = pm.LTETimeIntegrated(COMPOSITION, 13000.0, 6500.0, 2e-7, 2e23, 5e22, 1e-7,
                                1e-3, 2e-3, 5e-7, integration_time=1e-6,
                                integration_points=2000)
    layers = pm.LTELayers([COMPOSITION] * 8, [12000.0 - 800.0 * i for i in range(8)],
                          [1e23] * 8, [1e-4] * 8)
    generic = pm.GenericSpectrometer(0.05, 0.01)
    chemcam = pm.ChemCam()

    figures = [
        ("LTEModel.calculate_irradiance, 140001 points", lambda: model.calculate_irradiance(wide)),
        ("LTELayers (8 layers), 140001 points", lambda: layers.calculate_irradiance(wide)),
        ("LTETimeIntegrated, 2000 samples on 2 points", lambda: gate.calculate_irradiance(two_points)),
        ("GenericSpectrometer, 5000 outputs", lambda: generic.calculate_spectrum(outputs, model)),
        ("ChemCam, 5000 outputs", lambda: chemcam.calculate_spectrum(outputs, model)),
    ]
    print(f"Python calls, Al Ca Cu Fe Mg; best of {args.repeat}")
    for label, call in figures:
        print(f"  {label:48s} {best_ms(call, args.repeat):9.2f} ms", flush=True)
    pm.set_fine_samples_per_fwhm(40.0)
    print(f"  {'GenericSpectrometer, 40 samples per FWHM':48s} "
          f"{best_ms(lambda: generic.calculate_spectrum(outputs, model), args.repeat):9.2f} ms")


if __name__ == "__main__":
    main()
