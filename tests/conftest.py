"""Shared fixtures: the real atomic database, tiny databases written per test, and
restoration of the process-wide settings that tests change."""

import os
import pathlib

import pytest

import plasmetra as pm
from helpers import write_db

REPO = pathlib.Path(__file__).resolve().parent.parent
REAL_DB = pathlib.Path(os.environ.get("PLASMETRA_TEST_DB", REPO.parent / "shared" / "atomic-db"))


@pytest.fixture(autouse=True)
def _restore_settings():
    """Tests may change the process-wide settings; every test starts from the defaults."""
    accuracy, samples = pm.get_accuracy(), pm.get_fine_samples_per_fwhm()
    yield
    pm.set_accuracy(accuracy)
    pm.set_fine_samples_per_fwhm(samples)
    pm.reset_aki()
    pm.reset_stark()


@pytest.fixture
def real_db():
    """The real NIST-derived database, loaded (skips when it is not present)."""
    if not (REAL_DB / "lines_processed_all.csv").exists():
        pytest.skip(f"no atomic database at {REAL_DB}")
    if pm.get_database_path() != str(REAL_DB):
        pm.set_database_path(str(REAL_DB))
    pm.load_databases(0)
    return REAL_DB


@pytest.fixture
def load_tiny_db(tmp_path):
    """Writes a small database under tmp_path and loads it; returns its directory."""

    def load(lines=(), ionization=(), levels=(), **headers):
        directory = write_db(tmp_path / "db", lines, ionization, levels, **headers)
        pm.set_database_path(str(directory))
        pm.load_databases(0)
        return directory

    return load
