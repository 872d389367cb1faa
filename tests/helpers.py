"""Helpers for tests: writing small atomic databases in the library's file format."""

import pathlib

LINES_HEADER = (
    "element,sp_num,ritz_wl_vac(nm),Aki(s^-1),Ei(eV),Ek(eV),g_i,g_k,N (cm-3),"
    "electron a0,electron a1,electron a2,electron b0,electron b1,electron b2,Acc"
)
IONIZATION_HEADER = "Sp. Name,Ionization Energy (b) (eV)"
LEVELS_HEADER = "g,Level (eV),Sp. Name"


def line_row(element, sp_num, wavelength, aki, ei=0.0, ek=3.0, g_i=1.0, g_k=3.0,
             ref_density=1e16, a0=-1.0, a1=0.0, a2=0.0, b0=0.0, b1=0.0, b2=0.0, acc=0.1):
    """One row of the lines file (Stark width 0.01 nm at 1e16 cm^-3 by default)."""
    cells = (element, sp_num, wavelength, aki, ei, ek, g_i, g_k, ref_density,
             a0, a1, a2, b0, b1, b2, acc)
    return ",".join(str(c) for c in cells)


def write_db(directory, lines=(), ionization=(), levels=(), *, lines_header=LINES_HEADER,
             ionization_header=IONIZATION_HEADER, levels_header=LEVELS_HEADER):
    """Writes the three database files; rows are given as ready CSV lines or tuples."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)

    def text(header, rows):
        body = [r if isinstance(r, str) else ",".join(str(c) for c in r) for r in rows]
        return "\n".join([header, *body]) + "\n"

    (directory / "lines_processed_all.csv").write_text(text(lines_header, lines))
    (directory / "ionization_energies_processed.csv").write_text(text(ionization_header, ionization))
    (directory / "levels_processed.csv").write_text(text(levels_header, levels))
    return directory


ROMAN = ("I", "II", "III", "IV", "V", "VI", "VII")


def ion_rows(symbol, n_ions, ground_g=1.0):
    """Ionization energies and levels of the ions I .. n_ions of an element: a ground
    level and one excited level per ion, ionization energies rising by stage.
    Returns (ionization rows, level rows) for write_db."""
    ionization, levels = [], []
    for s in range(n_ions):
        ion = f"{symbol} {ROMAN[s]}"
        ionization.append((ion, 6.0 + 8.0 * s))
        levels += [(ground_g + s, 0.0, ion), (3.0, 2.0 + s, ion)]
    return ionization, levels
