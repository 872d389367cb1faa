"""A tour of plasmetra on a real atomic database.

Run with `make demo` (which builds everything first) or
`python examples/demo.py --database DIR`.
"""

import argparse
import pathlib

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


if __name__ == "__main__":
    main()
