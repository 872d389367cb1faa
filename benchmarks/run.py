#!/usr/bin/env python3
"""Runs every benchmark program of a build (benchmarks/*.cpp, built with
-DPLASMETRA_BENCHMARKS=ON), then every Python benchmark script beside this one,
and prints their figures."""

import argparse
import pathlib
import subprocess
import sys

REPO = pathlib.Path(__file__).resolve().parent.parent


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--database", required=True, help="atomic database directory")
    parser.add_argument("--build", default=str(REPO / "build" / "release"),
                        help="build directory (default: build/release)")
    parser.add_argument("--repeat", type=int, default=20, help="timed calls per figure")
    args = parser.parse_args()

    programs = sorted((pathlib.Path(args.build) / "benchmarks").glob("bench_*"))
    if not programs:
        sys.exit(f"no benchmark programs under {args.build}/benchmarks: "
                 "configure with -DPLASMETRA_BENCHMARKS=ON")
    for program in programs:
        print(f"== {program.name}", flush=True)
        subprocess.run([str(program), "--database", args.database, "--repeat", str(args.repeat)],
                       check=True)
    # Python scripts time calls through the module (the package must be importable).
    for script in sorted(REPO.joinpath("benchmarks").glob("*.py")):
        if script.name == pathlib.Path(__file__).name:
            continue
        print(f"== {script.name}", flush=True)
        subprocess.run([sys.executable, str(script), "--database", args.database,
                        "--repeat", str(args.repeat)], check=True)


if __name__ == "__main__":
    main()
