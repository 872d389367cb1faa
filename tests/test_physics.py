"""Module functions of the basic physics: Planck's law, partition functions and the
Saha function, checked against independent computations from CODATA constants."""

import csv
import math
import subprocess
import sys

import numpy as np
import pytest
from scipy import constants as sc

import plasmetra as pm

K_EV = sc.k / sc.e  # Boltzmann constant in eV/K (the library rounds it to 10 digits)


def planck(wavelength_nm, temperature):
    lam = wavelength_nm * 1e-9
    return 2 * sc.h * sc.c**2 / lam**5 / math.expm1(sc.h * sc.c / (lam * sc.k * temperature))


def partition(levels, ionization_energy, temperature):
    """Table-road partition function: levels in order up to the first at or above IE."""
    u = 0.0
    for g, energy in levels:
        if energy >= ionization_energy:
            break
        u += g * math.exp(-energy / (K_EV * temperature))
    return u


def saha(chi, u_lower, u_upper, temperature):
    thermal = (2 * math.pi * sc.m_e * sc.k * temperature / sc.h**2) ** 1.5
    return 2 * thermal * u_upper / u_lower * math.exp(-chi / (K_EV * temperature))


# --- Planck's law -------------------------------------------------------------

@pytest.mark.parametrize(("wavelength", "temperature", "approx"),
                         [(500.0, 5000.0, 1.21e13), (500.0, 10000.0, 2.27e14),
                          (250.0, 20000.0, None), (900.0, 3000.0, None)])
def test_planck_values(wavelength, temperature, approx):
    value = pm.blackbody_irradiance(wavelength, temperature)
    assert value == pytest.approx(planck(wavelength, temperature), rel=1e-12)
    if approx is not None:
        assert value == pytest.approx(approx, rel=5e-3)


def test_planck_limits_and_argument_types():
    assert pm.blackbody_irradiance(500.0, 0.0) == 0.0  # the exponent overflows
    assert math.isnan(pm.blackbody_irradiance(0.0, 5000.0))
    reference = pm.blackbody_irradiance(500.0, 5000.0)
    assert pm.blackbody_irradiance(500, 5000) == reference
    assert pm.blackbody_irradiance(np.float32(500.0), np.int64(5000)) == reference
    assert pm.blackbody_irradiance(np.array(500.0), 5000.0) == reference


@pytest.mark.parametrize("call", [
    lambda: pm.blackbody_irradiance(np.array([500.0, 600.0]), 5000.0),
    lambda: pm.blackbody_irradiance("500", 5000.0),
    lambda: pm.blackbody_irradiance(500.0),
    lambda: pm.blackbody_irradiance(wavelength=500.0, T=5000.0),
    lambda: pm.calculate_partition_function(b"Ca I"[0], 1e4),
    lambda: pm.calculate_partition_function("Ca I", "1e4"),
    lambda: pm.calculate_saha_function("Ca", -1, 1e4),
    lambda: pm.calculate_saha_function("Ca", 0.0, 1e4),
    lambda: pm.calculate_saha_function("Ca", 2**32, 1e4),
    lambda: pm.calculate_saha_function("Ca", None, 1e4),
], ids=["array", "str-float", "missing-arg", "keywords", "int-for-str", "str-for-float",
        "negative-level", "float-level", "level-too-large", "none-level"])
def test_arguments_that_do_not_convert(call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call()


@pytest.mark.parametrize(("name", "first_sentence"), [
    ("blackbody_irradiance", "Spectral radiance of a blackbody at temperature ``T``."),
    ("calculate_partition_function",
     "Calculate the partition function for a given ion and temperature."),
    ("calculate_saha_function",
     "Calculate the Saha function for a given element and ionization level."),
])
def test_docstrings(name, first_sentence):
    signature, rest = getattr(pm, name).__doc__.split("\n", 1)
    assert signature.startswith(name + "(")
    # The binding's blank line after the signature, then the docstring's own break.
    assert rest.startswith("\n\n    " + first_sentence)


# --- partition and Saha functions on tiny databases ----------------------------

CA_LEVELS = [
    ("Ca I", 1.0, 0.0), ("Ca I", 5.0, 7.0), ("Ca I", 3.0, 3.0),  # cut at the 7 eV level
    ("Ca II", 2.0, 0.0), ("Ca II", 4.0, 1.7), ("Ca II", 6.0, 1.75),
    ("Ca III", 1.0, 0.0),
]
CA_IONIZATION = [("Ca I", 6.0), ("Ca II", 11.87), ("Ca III", 50.9)]


def levels_of(ion):
    return [(g, e) for name, g, e in CA_LEVELS if name == ion]


def tiny_ca(load_tiny_db, levels=CA_LEVELS, ionization=CA_IONIZATION):
    load_tiny_db(levels=[(g, e, name) for name, g, e in levels], ionization=ionization)


@pytest.mark.parametrize("temperature", [3000.0, 10000.0, 40000.0])
def test_partition_function_stops_at_the_first_level_above_ionization(load_tiny_db, temperature):
    tiny_ca(load_tiny_db)
    assert pm.calculate_partition_function("Ca I", temperature) == 1.0
    expected = partition(levels_of("Ca II"), 11.87, temperature)
    assert pm.calculate_partition_function("Ca II", temperature) == pytest.approx(expected, rel=1e-9)


@pytest.mark.parametrize(("level", "lower", "upper", "chi"),
                         [(0, "Ca I", "Ca II", 6.0), (1, "Ca II", "Ca III", 11.87)])
@pytest.mark.parametrize("temperature", [5000.0, 12000.0])
def test_saha_function(load_tiny_db, level, lower, upper, chi, temperature):
    tiny_ca(load_tiny_db)
    u_lower = partition(levels_of(lower), chi, temperature)
    u_upper = partition(levels_of(upper), dict(CA_IONIZATION)[upper], temperature)
    expected = saha(chi, u_lower, u_upper, temperature)
    # CODATA 2018 electron mass against the library's m_e·k_B: agreement to 1e-9.
    assert pm.calculate_saha_function("Ca", level, temperature) == pytest.approx(expected, rel=1e-9)


@pytest.mark.parametrize(("levels", "ionization", "call"), [
    (CA_LEVELS, CA_IONIZATION[1:], lambda: pm.calculate_partition_function("Ca I", 1e4)),
    ([r for r in CA_LEVELS if r[0] != "Ca I"], CA_IONIZATION,
     lambda: pm.calculate_partition_function("Ca I", 1e4)),
    (CA_LEVELS, CA_IONIZATION, lambda: pm.calculate_partition_function("Ca IV", 1e4)),
    (CA_LEVELS, CA_IONIZATION, lambda: pm.calculate_partition_function("ca I", 1e4)),
    # Ca I complete, but the upper ion's level list is missing.
    ([r for r in CA_LEVELS if r[0] != "Ca II"], CA_IONIZATION,
     lambda: pm.calculate_saha_function("Ca", 0, 1e4)),
    # Level 2**32 - 1 converts; its ion names ("Ca " and "Ca I") do not exist.
    (CA_LEVELS, CA_IONIZATION, lambda: pm.calculate_saha_function("Ca", 2**32 - 1, 1e4)),
    (CA_LEVELS, CA_IONIZATION, lambda: pm.calculate_saha_function("Ca", 2, 1e4)),
], ids=["no-ionization-energy", "no-levels", "unknown-ion", "wrong-case",
        "saha-upper-levels", "saha-largest-level", "saha-top-ion"])
def test_missing_ions_raise_index_error(load_tiny_db, levels, ionization, call):
    tiny_ca(load_tiny_db, levels, ionization)
    with pytest.raises(IndexError, match="^unordered_map::at$"):
        call()


def test_before_loading_every_ion_is_missing():
    # A fresh interpreter: the tables are empty until load_databases.
    code = (
        "import plasmetra as pm\n"
        "for call in (lambda: pm.calculate_partition_function('Ca I', 1e4),\n"
        "             lambda: pm.calculate_saha_function('Ca', 0, 1e4)):\n"
        "    try:\n"
        "        call()\n"
        "    except IndexError as e:\n"
        "        assert str(e) == 'unordered_map::at', e\n"
        "    else:\n"
        "        raise SystemExit('no IndexError')\n"
    )
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


# --- the real database -----------------------------------------------------------

def real_tables(directory):
    levels, ionization = {}, {}
    with open(directory / "levels_processed.csv", newline="") as f:
        for row in csv.DictReader(f):
            levels.setdefault(row["Sp. Name"].strip(), []).append(
                (float(row["g"]), float(row["Level (eV)"])))
    with open(directory / "ionization_energies_processed.csv", newline="") as f:
        for row in csv.DictReader(f):
            ionization[row["Sp. Name"].strip()] = float(row["Ionization Energy (b) (eV)"])
    return levels, ionization


@pytest.mark.parametrize("temperature", [5000.0, 10000.0, 20000.0])
def test_real_database(real_db, temperature):
    levels, ionization = real_tables(real_db)
    for ion in ("Fe I", "Fe II", "Ca I", "Ca II", "Mg I", "Al III"):
        expected = partition(levels[ion], ionization[ion], temperature)
        assert pm.calculate_partition_function(ion, temperature) == pytest.approx(expected, rel=1e-9)
    for element, level in (("Fe", 0), ("Fe", 1), ("Ca", 0), ("Si", 2)):
        lower = f"{element} {['I', 'II', 'III', 'IV'][level]}"
        upper = f"{element} {['I', 'II', 'III', 'IV'][level + 1]}"
        expected = saha(ionization[lower],
                        partition(levels[lower], ionization[lower], temperature),
                        partition(levels[upper], ionization[upper], temperature), temperature)
        assert pm.calculate_saha_function(element, level, temperature) == pytest.approx(
            expected, rel=1e-9)
    # Neutral calcium near its ground level at 5000 K: U close to 1.
    if temperature == 5000.0:
        assert 1.0 <= pm.calculate_partition_function("Ca I", temperature) < 1.2
