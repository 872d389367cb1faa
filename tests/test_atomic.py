"""Atomic data store: loading the three database files, the console report, the
CSV format rules and their errors, the per-line multipliers and the settings."""

import os
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import plasmetra as pm
from helpers import IONIZATION_HEADER, LEVELS_HEADER, LINES_HEADER, line_row, write_db

FE_I = [line_row("Fe", 1, 400.0 + i, 1e7 * (i + 1)) for i in range(3)]
CA_II = [line_row("Ca", 2, 393.4, 1.5e8), line_row("Ca", 2, 396.8, 1.4e8)]
IONIZATION = [("Fe I", 7.9), ("Fe II", 16.2), ("Ca II", 11.9)]
LEVELS = [(9, 0.0, "Fe I"), (7, 0.05, "Fe I"), (2, 0.0, "Ca II")]


def run_python(code):
    """Runs code in a fresh interpreter (fresh process-wide state) and returns stdout."""
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)],
                            capture_output=True, text=True, check=True)
    return result.stdout


class TestLoading:
    def test_tables_follow_the_files(self, load_tiny_db):
        load_tiny_db(FE_I + CA_II, IONIZATION, LEVELS)
        values = pm.get_aki_values()
        assert values == {"Fe I": [1e7, 2e7, 3e7], "Ca II": [1.5e8, 1.4e8]}
        assert pm.get_aki_accuracies() == {"Fe I": [0.1] * 3, "Ca II": [0.1] * 2}
        assert pm.get_stark_multipliers() == {"Fe I": [1.0] * 3, "Ca II": [1.0] * 2}

    def test_report_at_each_verbosity(self, tmp_path, capfd):
        db = write_db(tmp_path / "db", FE_I + CA_II, IONIZATION, LEVELS)
        pm.set_database_path(str(db))
        pm.load_databases(0)
        assert capfd.readouterr() == ("", "")

        summary = ["  Lines: 5 lines across 2 ions", "  Ionization energies: 3 entries",
                   "  Levels: 2 ions"]
        pm.set_database_path(str(db))
        pm.load_databases(1)
        out = capfd.readouterr().out.splitlines()
        assert out == [f"Loading databases from: {db}", "✓ Databases loaded successfully!", *summary]

        pm.set_database_path(str(db))
        pm.load_databases(verbose=2)
        out = capfd.readouterr().out.splitlines()
        assert out == [f"Loading databases from: {db}", "✓ Databases loaded successfully!",
                       "  Ca II: 2 lines", "  Fe I: 3 lines", *summary]

    def test_loaded_databases_are_not_read_again(self, load_tiny_db, capfd):
        directory = load_tiny_db(FE_I, IONIZATION, LEVELS)
        (directory / "lines_processed_all.csv").unlink()
        pm.load_databases(2)
        assert capfd.readouterr() == ("", "")
        with pytest.raises(RuntimeError, match="Can not open file"):
            pm.reload_databases()

    def test_reload_reads_again_with_the_normal_report(self, load_tiny_db, capfd):
        directory = load_tiny_db(FE_I, IONIZATION, LEVELS)
        write_db(directory, CA_II, IONIZATION, LEVELS)
        capfd.readouterr()
        pm.reload_databases()
        out = capfd.readouterr().out.splitlines()
        assert out[:2] == [f"Loading databases from: {directory}", "✓ Databases loaded successfully!"]
        assert out[2] == "  Lines: 2 lines across 1 ions"
        assert list(pm.get_aki_values()) == ["Ca II"]

    def test_missing_directory_fails_and_keeps_the_tables(self, load_tiny_db, tmp_path, capfd):
        load_tiny_db(FE_I, IONIZATION, LEVELS)
        missing = tmp_path / "nowhere"
        pm.set_database_path(str(missing))
        capfd.readouterr()
        message = (f'Can not open file "{missing}/lines_processed_all.csv" '
                   'because "No such file or directory".')
        with pytest.raises(RuntimeError) as err:
            pm.load_databases(0)
        assert str(err.value) == message
        out, errtext = capfd.readouterr()
        assert out == ""
        assert errtext == f"❌ Error loading databases: {message}\n"
        assert list(pm.get_aki_values()) == ["Fe I"]

    def test_failed_load_leaves_the_flag_cleared(self, tmp_path, capfd):
        db = write_db(tmp_path / "db", FE_I, IONIZATION, LEVELS)
        (db / "levels_processed.csv").unlink()
        pm.set_database_path(str(db))
        with pytest.raises(RuntimeError, match="levels_processed.csv"):
            pm.load_databases(1)
        write_db(db, FE_I, IONIZATION, LEVELS)
        capfd.readouterr()
        pm.load_databases(1)  # not marked loaded: reads all three files again
        assert "✓ Databases loaded successfully!" in capfd.readouterr().out

    def test_header_only_file(self, load_tiny_db, capfd):
        load_tiny_db()
        assert pm.get_aki_values() == {}
        pm.reload_databases()
        assert "  Lines: 0 lines across 0 ions" in capfd.readouterr().out.splitlines()

    def test_repeated_rows(self, load_tiny_db):
        load_tiny_db([FE_I[0], FE_I[0]], [("Ca I", 6.1), ("Ca I", 6.2)], [LEVELS[0], LEVELS[0]])
        assert pm.get_aki_values() == {"Fe I": [1e7, 1e7]}

    def test_block_boundaries_of_a_large_file(self, load_tiny_db):
        # Several blocks of the read-ahead reader, with lines crossing their edges.
        rows = [line_row("Fe", 1, 200.0 + i * 1e-3, float(i)) for i in range(40000)]
        load_tiny_db(rows, IONIZATION, LEVELS)
        assert pm.get_aki_values()["Fe I"] == [float(i) for i in range(40000)]


class TestIonNames:
    @pytest.mark.parametrize(("sp_num", "ion"), [("1", "Fe I"), ("2", "Fe II"), ("6", "Fe VI"),
                                                 ("0", "Fe "), ("", "Fe "), ("+3", "Fe III")])
    def test_spectrum_number_names_the_ion(self, load_tiny_db, sp_num, ion):
        load_tiny_db([line_row("Fe", sp_num, 400.0, 1.0)])
        assert list(pm.get_aki_values()) == [ion]

    def test_negative_spectrum_number_is_refused(self, load_tiny_db, tmp_path):
        with pytest.raises(RuntimeError) as err:
            load_tiny_db([FE_I[0], line_row("Fe", -1, 400.0, 1.0)])
        assert str(err.value) == (
            f'The integer "-1" must be positive or 0 in column "sp_num" in file '
            f'"{tmp_path}/db/lines_processed_all.csv" on line "3".')


class TestFormat:
    def test_columns_by_name_in_any_order_with_extras(self, load_tiny_db):
        names = LINES_HEADER.split(",")
        header = ",".join(["comment", *reversed(names), "comment"])
        row = ",".join(["x", *reversed(line_row("Fe", 1, 400.0, 5.0).split(",")), "y"])
        load_tiny_db([row], lines_header=header)
        assert pm.get_aki_values() == {"Fe I": [5.0]}

    def test_trimming_crlf_and_byte_order_mark(self, tmp_path):
        db = write_db(tmp_path / "db", [], IONIZATION, LEVELS)
        cells = line_row("Fe", 1, 400.0, 5.0).split(",")
        row = ",".join(f" \t{c}\t " for c in cells)
        header = ",".join(f" {c}\t" for c in LINES_HEADER.split(","))
        (db / "lines_processed_all.csv").write_bytes(
            b"\xef\xbb\xbf" + f"{header}\r\n{row}\r\n".encode())
        pm.set_database_path(str(db))
        pm.load_databases(0)
        assert pm.get_aki_values() == {"Fe I": [5.0]}

    def test_empty_cells_read_as_zero(self, load_tiny_db):
        row = line_row("Fe", 1, 400.0, "", acc="")
        load_tiny_db([row])
        assert pm.get_aki_values() == {"Fe I": [0.0]}
        assert pm.get_aki_accuracies() == {"Fe I": [0.0]}

    @pytest.mark.parametrize(("text", "value"), [
        ("5", 5.0), ("-1.5", -1.5), ("+2", 2.0), ("1e3", 1e3), ("1.5E-2", 0.015),
        ("3.", 3.0), (".5", 0.5), ("2.5e+1", 25.0), ("0.1", 0.1), ("1e400", float("inf")),
    ])
    def test_valid_numbers(self, load_tiny_db, text, value):
        load_tiny_db([line_row("Fe", 1, 400.0, text)])
        assert pm.get_aki_values()["Fe I"] == [value]

    @pytest.mark.parametrize("text", ["nan", "inf", "1 2", "1e", "abc", "--1", "1.2.3", "0x10",
                                      "-", ".", "1e+"])
    def test_invalid_numbers(self, load_tiny_db, tmp_path, text):
        with pytest.raises(RuntimeError) as err:
            load_tiny_db([line_row("Fe", 1, 400.0, text)])
        assert str(err.value) == (
            f'The integer "{text}" contains an invalid digit in column "Aki(s^-1)" in file '
            f'"{tmp_path}/db/lines_processed_all.csv" on line "2".')

    @pytest.mark.parametrize(("text", "what"), [
        ("2147483648", "overflows"), ("-2147483649", "underflows"), ("1.0", "contains an invalid digit"),
        ("x", "contains an invalid digit"),
    ])
    def test_invalid_spectrum_numbers(self, load_tiny_db, text, what):
        with pytest.raises(RuntimeError, match=f'The integer "{text}" {what} in column "sp_num"'):
            load_tiny_db([line_row("Fe", text, 400.0, 1.0)])

    @pytest.mark.parametrize(("header", "message"), [
        (LINES_HEADER.replace(",Acc", ""), 'Missing column "Acc" in header of file'),
        (LINES_HEADER + ",Acc", 'Duplicated column "Acc" in header of file'),
    ])
    def test_header_errors(self, load_tiny_db, tmp_path, header, message):
        with pytest.raises(RuntimeError) as err:
            load_tiny_db(lines_header=header)
        assert str(err.value) == f'{message} "{tmp_path}/db/lines_processed_all.csv".'

    def test_file_without_any_line(self, tmp_path):
        db = write_db(tmp_path / "db")
        (db / "ionization_energies_processed.csv").write_text("")
        pm.set_database_path(str(db))
        with pytest.raises(RuntimeError) as err:
            pm.load_databases(0)
        assert str(err.value) == f'Header missing in file "{db}/ionization_energies_processed.csv".'

    @pytest.mark.parametrize(("rows", "message"), [
        (["Fe I"], "Too few columns in line 2"),
        (["Fe I,7.9,extra"], "Too many columns in line 2"),
        (["Fe I,7.9", "", "Ca I,6.1"], "Too few columns in line 3"),
    ], ids=["few", "many", "empty-line"])
    def test_cell_count_errors(self, load_tiny_db, tmp_path, rows, message):
        with pytest.raises(RuntimeError) as err:
            load_tiny_db(ionization=rows)
        assert str(err.value) == f'{message} in file "{tmp_path}/db/ionization_energies_processed.csv".'


class TestUndecodableBytes:
    """Bytes that are not UTF-8, in database cells or in the path, never surface as
    UnicodeDecodeError: messages show them escaped, names holding them are refused
    at load, and paths round-trip as the operating system's bytes."""

    @staticmethod
    def write(path, header, rows):
        # '\udcXX' in a row stands for the raw byte 0xXX.
        text = "\n".join([header, *rows]) + "\n"
        path.write_bytes(text.encode("utf-8", "surrogateescape"))

    @pytest.mark.parametrize(("cell", "shown"), [
        ("\udcff", r"\xff"), ("1\udce9", r"1\xe9"), ("1\udce2\udc82", r"1\xe2\x82"),
        ("1\udced\udca0\udc80", r"1\xed\xa0\x80"), ("\udcc0\udcaf", r"\xc0\xaf"),
        ("\udcf4\udc90\udc80\udc80", r"\xf4\x90\x80\x80"), ("1é€\U0010ffff", "1é€\U0010ffff"),
    ], ids=["ff", "latin-1", "cut-sequence", "surrogate", "overlong", "beyond-unicode", "utf-8"])
    def test_numeric_cell_message_escapes_only_what_is_not_utf8(self, tmp_path, capfd, cell,
                                                                 shown):
        db = write_db(tmp_path / "db", [], IONIZATION, LEVELS)
        self.write(db / "lines_processed_all.csv", LINES_HEADER,
                   [FE_I[0], line_row("Fe", 1, 401.0, cell)])
        pm.set_database_path(str(db))
        with pytest.raises(RuntimeError) as err:
            pm.load_databases(0)
        message = (f'The integer "{shown}" contains an invalid digit in column "Aki(s^-1)" in '
                   f'file "{db}/lines_processed_all.csv" on line "3".')
        assert str(err.value) == message
        assert capfd.readouterr().err == f"❌ Error loading databases: {message}\n"

    @pytest.mark.parametrize(("file", "header", "rows", "column", "shown", "lines_after"), [
        ("lines_processed_all.csv", LINES_HEADER, [CA_II[0], line_row("F\udcffe", 1, 400.0, 1.0)],
         "element", r"F\xffe", ["Fe I"]),
        ("ionization_energies_processed.csv", IONIZATION_HEADER, ["Ca II,11.9", "F\udcffe I,7.9"],
         "Sp. Name", r"F\xffe I", ["Ca II"]),
        ("levels_processed.csv", LEVELS_HEADER, ["2,0.0,Ca II", "9,0.0,F\udcffe I"],
         "Sp. Name", r"F\xffe I", ["Ca II"]),
    ], ids=["lines", "ionization", "levels"])
    def test_name_that_is_not_utf8_is_refused_at_load(self, load_tiny_db, tmp_path, file, header,
                                                       rows, column, shown, lines_after):
        load_tiny_db(FE_I, IONIZATION, LEVELS)
        db = write_db(tmp_path / "new", CA_II, IONIZATION, LEVELS)
        self.write(db / file, header, rows)
        pm.set_database_path(str(db))
        with pytest.raises(RuntimeError) as err:
            pm.load_databases(0)
        assert str(err.value) == (f'The text "{shown}" in column "{column}" in file '
                                  f'"{db}/{file}" on line "3" is not valid UTF-8.')
        # A failed load replaces the tables of the files read before the failing
        # one, and only those; every name in them stays readable.
        for getter in (pm.get_aki_values, pm.get_stark_multipliers, pm.get_aki_accuracies):
            assert list(getter()) == lines_after

    def test_names_in_utf8_load(self, load_tiny_db):
        load_tiny_db([line_row("Fé", 1, 400.0, 1.0)], [("Fé I", 7.0)], [(1, 0.0, "Fé I")])
        assert pm.get_aki_values() == {"Fé I": [1.0]}

    @pytest.mark.parametrize(("call", "error", "message"), [
        (lambda: pm.set_aki_multipliers({b"F\xffe I": [1.0]}), RuntimeError,
         r"set_aki_multipliers: unknown ion 'F\xffe I'"),
        (lambda: pm.LTEModel({"Fe": 1.0}, 1e4, 1e23, 1e-3).get_parameter(b"\xff"), ValueError,
         r"LTEModel::get_parameter: unknown parameter name '\xff'. Valid names are"),
        (lambda: pm.LTELayers([{"Fe": 1.0}], [1e4], [1e23], [1e-3]).set_parameter(
            b"layer_0_\xff", 1.0), ValueError, r"LTEModel::set_parameter: unknown parameter name '\xff'"),
        (lambda: pm.LTESharedLayers({"Fe": 1.0}, [1e4], [1e23], [1e-3]).get_parameter(b"\xff"),
         ValueError, r"LTESharedLayers::get_parameter: unknown parameter '\xff'"),
        (lambda: pm.LTESharedLayers({"Fe": 1.0}, [1e4], [1e23], [1e-3]).get_parameter(
            b"layer_0_\xff"), ValueError,
         r"LTESharedLayers::get_parameter: unknown per-layer parameter '\xff'"),
        (lambda: pm.LTEModel({"Fe": 1.0}, 1e4, 1e23, 1e-3)[b"\xff"], KeyError,
         r"Element '\xff' not found"),
    ], ids=["multipliers", "model", "layers", "shared", "shared-layer", "element"])
    def test_names_given_as_bytes_appear_escaped_in_messages(self, load_tiny_db, call, error,
                                                             message):
        load_tiny_db(FE_I, IONIZATION, LEVELS)
        with pytest.raises(error) as err:
            call()
        assert err.value.args[0].startswith(message)

    def test_paths_round_trip_as_the_systems_bytes(self, tmp_path, capfd):
        raw = os.fsencode(tmp_path) + b"/atomic-db-\xff"
        write_db(pathlib.Path(os.fsdecode(raw)), FE_I, IONIZATION, LEVELS)
        for given in (raw, bytearray(raw), os.fsdecode(raw)):
            pm.set_database_path(given)
            assert pm.get_database_path() == os.fsdecode(raw)
            pm.load_databases(0)
            assert list(pm.get_aki_values()) == ["Fe I"]
        pm.set_database_path(raw + b"-missing")
        with pytest.raises(RuntimeError) as err:
            pm.load_databases(0)
        assert str(err.value) == (f'Can not open file "{tmp_path}/atomic-db-\\xff-missing/'
                                  'lines_processed_all.csv" because "No such file or directory".')


class TestMultipliers:
    def test_aki_factors_multiply_and_reset_restores(self, load_tiny_db):
        load_tiny_db(FE_I + CA_II, IONIZATION, LEVELS)
        loaded = pm.get_aki_values()
        pm.set_aki_multipliers({"Fe I": [2.0, 2.0, 2.0]})
        pm.set_aki_multipliers({"Fe I": (2.0, 2.0, 2.0)})
        values = pm.get_aki_values()
        assert values["Fe I"] == [4 * a for a in loaded["Fe I"]]
        assert values["Ca II"] == loaded["Ca II"]
        assert pm.get_aki_accuracies()["Fe I"] == [0.1] * 3
        pm.reset_aki()
        assert pm.get_aki_values() == loaded

    def test_stark_multipliers_replace_and_reset(self, load_tiny_db):
        load_tiny_db(FE_I + CA_II, IONIZATION, LEVELS)
        pm.set_stark_multipliers({"Ca II": np.array([2.0, 2.0])})
        pm.set_stark_multipliers({"Ca II": [3.0, 0.5]})
        assert pm.get_stark_multipliers() == {"Fe I": [1.0] * 3, "Ca II": [3.0, 0.5]}
        pm.reset_stark()
        assert pm.get_stark_multipliers() == {"Fe I": [1.0] * 3, "Ca II": [1.0, 1.0]}

    def test_reload_discards_multipliers(self, load_tiny_db):
        load_tiny_db(FE_I, IONIZATION, LEVELS)
        pm.set_aki_multipliers({"Fe I": [3.0, 3.0, 3.0]})
        pm.set_stark_multipliers({"Fe I": [3.0, 3.0, 3.0]})
        pm.reload_databases()
        assert pm.get_aki_values() == {"Fe I": [1e7, 2e7, 3e7]}
        assert pm.get_stark_multipliers() == {"Fe I": [1.0] * 3}

    @pytest.mark.parametrize("setter", [pm.set_aki_multipliers, pm.set_stark_multipliers],
                             ids=lambda f: f.__name__)
    def test_errors(self, load_tiny_db, setter):
        load_tiny_db(FE_I, IONIZATION, LEVELS)
        name = setter.__name__
        with pytest.raises(RuntimeError) as err:
            setter({"Fe I": [2.0, 2.0]})
        assert str(err.value) == f"{name}: expected 3 factors for 'Fe I', got 2"
        with pytest.raises(RuntimeError) as err:
            setter({"Xx I": [2.0]})
        assert str(err.value) == f"{name}: unknown ion 'Xx I'"
        assert pm.get_aki_values() == {"Fe I": [1e7, 2e7, 3e7]}
        assert pm.get_stark_multipliers() == {"Fe I": [1.0] * 3}

    # A NaN factor would make its line vanish from every spectrum without a word.
    # The valid Fe I entry shows that nothing changes, whichever ion the walk
    # meets first.
    @pytest.mark.parametrize("setter", [pm.set_aki_multipliers, pm.set_stark_multipliers],
                             ids=lambda f: f.__name__)
    @pytest.mark.parametrize(("bad", "shown"), [(np.nan, "nan"), (-np.nan, "nan"),
                                                (np.inf, "inf"), (-np.inf, "-inf")],
                             ids=["nan", "negative-nan", "inf", "-inf"])
    def test_factors_that_are_not_finite(self, load_tiny_db, setter, bad, shown):
        load_tiny_db(FE_I + CA_II, IONIZATION, LEVELS)
        before = (pm.get_aki_values(), pm.get_stark_multipliers())
        with pytest.raises(RuntimeError) as err:
            setter({"Fe I": [2.0, 2.0, 2.0], "Ca II": [1.0, bad]})
        assert str(err.value) == (f"{setter.__name__}: expected a finite factor at index 1 "
                                  f"for 'Ca II', got {shown}")
        assert (pm.get_aki_values(), pm.get_stark_multipliers()) == before

    @pytest.mark.parametrize("value", [2.0, "2", "22", None])
    def test_values_that_are_no_sequence_of_floats(self, load_tiny_db, value):
        load_tiny_db(FE_I, IONIZATION, LEVELS)
        with pytest.raises(TypeError):
            pm.set_aki_multipliers({"Fe I": value})

    def test_empty_argument_changes_nothing(self, load_tiny_db):
        load_tiny_db(FE_I, IONIZATION, LEVELS)
        assert pm.set_aki_multipliers({}) is None
        assert pm.set_stark_multipliers({}) is None
        assert pm.get_aki_values() == {"Fe I": [1e7, 2e7, 3e7]}


class TestSettingsAndArguments:
    def test_settings_store_any_float(self):
        pm.set_accuracy(1)
        assert pm.get_accuracy() == 1.0 and isinstance(pm.get_accuracy(), float)
        pm.set_accuracy(-1.0)
        assert pm.get_accuracy() == -1.0
        pm.set_fine_samples_per_fwhm(np.float32(2.5))
        assert pm.get_fine_samples_per_fwhm() == 2.5

    @pytest.mark.parametrize(("function", "args", "kwargs"), [
        (pm.set_accuracy, ("0.1",), {}),
        (pm.load_databases, (1.0,), {}),
        (pm.load_databases, ("1",), {}),
        (pm.load_databases, (2**31,), {}),
        (pm.set_database_path, (), {"path": "db"}),
        (pm.set_aki_multipliers, ({1: [1.0]},), {}),
    ])
    def test_arguments_that_fit_no_signature(self, function, args, kwargs):
        with pytest.raises(TypeError, match=f"{function.__name__}\\(\\): incompatible function arguments"):
            function(*args, **kwargs)

    def test_boolean_verbosity_is_one(self, load_tiny_db, capfd):
        directory = load_tiny_db(FE_I, IONIZATION, LEVELS)
        pm.set_database_path(str(directory))
        capfd.readouterr()
        pm.load_databases(True)
        assert capfd.readouterr().out.splitlines()[-3] == "  Lines: 3 lines across 1 ions"

    def test_path_from_bytes(self):
        old = pm.get_database_path()
        pm.set_database_path(b"db")
        assert pm.get_database_path() == "db"
        pm.set_database_path(old)


def test_state_of_a_fresh_process():
    out = run_python("""
        import sys, plasmetra as pm
        from plasmetra import _plasmetra
        print(pm.get_database_path(), pm.get_aki_values(), pm.get_accuracy(),
              pm.get_fine_samples_per_fwhm(), pm.__version__, pm.ENZYME_ENABLED)
        del sys.modules["plasmetra._plasmetra"]
        import plasmetra._plasmetra as again
        print(again is _plasmetra)
        pm.set_aki_multipliers({})
        try:
            pm.set_aki_multipliers({"Fe I": [1.0]})
        except RuntimeError as e:
            print(e)
    """)
    assert out.splitlines() == ["databases {} 1e-05 5.0 dev True", "True",
                                "set_aki_multipliers: unknown ion 'Fe I'"]


def test_real_database_loads(real_db, capfd):
    pm.reload_databases()
    out = capfd.readouterr().out.splitlines()
    assert out[1:] == ["✓ Databases loaded successfully!", "  Lines: 11354 lines across 59 ions",
                       "  Ionization energies: 129 entries", "  Levels: 131 ions"]
    values = pm.get_aki_values()
    assert len(values["Fe I"]) > 100
    assert all(a > 0 for a in values["Fe I"])
