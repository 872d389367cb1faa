// Module functions of the atomic data store: database directory and loading,
// per-line multipliers and the numerical settings.

#include "pybind.hpp"

#include "atomic/database.hpp"
#include "atomic/multipliers.hpp"
#include "atomic/settings.hpp"

namespace pm = plasmetra;
using plasmetra::bindings::FsPath;

// Registers the database, path and multiplier functions on m. Apart from the path pair, each is
// bound by function pointer, so its Python parameters and argument conversions follow the native
// declaration.
void bind_atomic_database_functions(py::module_& m) {
    // The lambda passes only the bytes member of the converted FsPath to the native setter, so the
    // store keeps the operating system's byte form, never a decoded str.
    m.def("set_database_path", [](const FsPath& path) { pm::set_database_path(path.bytes); }, R"doc(
    Set the path to the atomic databases directory.

    The directory must hold lines_processed_all.csv,
    ionization_energies_processed.csv and levels_processed.csv. Nothing is read
    now; the next load_databases() reads from the new directory. The path is
    kept as the operating system's bytes: bytes as given, a str encoded as
    os.fsencode does.
    )doc");
    // Wrapping the stored bytes in FsPath sends the return value through the same bindings type
    // the setter takes, so getter and setter use one conversion in both directions.
    m.def("get_database_path", []() { return FsPath{pm::get_database_path()}; }, R"doc(
    Get the current path to the atomic databases directory.

    Decoded from the stored bytes as os.fsdecode does, so that any path set
    before comes back, and can be set again, unchanged.
    )doc");
    // The default of 1 is declared in the binding, so a Python call without verbose passes 1
    // whatever default the native declaration may carry.
    m.def("load_databases", &pm::load_databases, py::arg("verbose") = 1, R"doc(
    Manually trigger loading of atomic databases.

    Does nothing once the databases are loaded.

    Args:
        verbose: Verbosity level (0=silent, 1=normal). Default: 1
    )doc");
    m.def("reload_databases", &pm::reload_databases, R"doc(
    Force reload of atomic databases from current database path.

    Discards every Einstein A and Stark multiplier applied since the last load.
    )doc");
    // pybind11 turns a std::runtime_error thrown by the native function into Python's
    // RuntimeError; other exception types follow pybind11's own translation table.
    m.def("set_aki_multipliers", &pm::set_aki_multipliers, R"doc(
    Multiply each emission line's Einstein A coefficient by a factor.

    Args:
        multipliers: dict mapping an ion name ("Fe I") to one factor per line of
            that ion, in database order. Factors multiply the current values.

    Raises:
        RuntimeError: a factor is NaN or infinite (nothing changes then), an ion
            is not in the database, or an ion's factor count differs from its
            line count.
    )doc");
    m.def("reset_aki", &pm::reset_aki, R"doc(
    Restore all Einstein A coefficients to their original database values.
    )doc");
    m.def("get_aki_accuracies", &pm::get_aki_accuracies, R"doc(
    Get NIST accuracy fractions for all Einstein A coefficients.

    Returns:
        dict mapping each ion name to the fractional accuracy of every line.
    )doc");
    m.def("get_aki_values", &pm::get_aki_values, R"doc(
    Get the current in-memory A_ji values for every emission line.

    Returns:
        dict mapping each ion name to the Einstein A coefficient (s^-1) of every
        line, multipliers included.
    )doc");
    // The dict argument is converted to the native parameter type before the call. If that
    // conversion fails, pybind11 raises TypeError and the native function never runs.
    m.def("set_stark_multipliers", &pm::set_stark_multipliers, R"doc(
    Set per-line multipliers on the Stark FWHM (Lorentzian width in
    the Voigt profile).

    Args:
        multipliers: dict mapping an ion name to one multiplier per line of that
            ion, in database order. A new call replaces earlier multipliers.

    Raises:
        RuntimeError: a multiplier is NaN or infinite (nothing changes then), an
            ion is not in the database, or an ion's multiplier count differs
            from its line count.
    )doc");
    m.def("reset_stark", &pm::reset_stark, R"doc(
    Restore all Stark FWHM multipliers to 1.0.
    )doc");
    m.def("get_stark_multipliers", &pm::get_stark_multipliers, R"doc(
    Get the current per-line Stark FWHM multipliers, keyed by ion.
    )doc");
}

// Registers the two settings pairs on m. They sit apart from the database functions, so the caller
// chooses the module and the order of registration.
void bind_atomic_settings_functions(py::module_& m) {
    // Each setter and getter is bound by pointer, and this binding does no range check on the
    // value. Any rule on its range lives in the native setter.
    m.def("set_accuracy", &pm::set_accuracy, R"doc(
    Set the accuracy threshold as a fraction of the maximum peak height.

    Lines whose peak falls below this fraction of the strongest line's peak are
    dropped and line wings are cut where they fall below it.
    )doc");
    m.def("get_accuracy", &pm::get_accuracy, R"doc(
    Get the current accuracy threshold.
    )doc");
    m.def("set_fine_samples_per_fwhm", &pm::set_fine_samples_per_fwhm, R"doc(
    Set the number of fine grid samples per narrowest line FWHM.
    )doc");
    m.def("get_fine_samples_per_fwhm", &pm::get_fine_samples_per_fwhm, R"doc(
    Get the current number of fine grid samples per narrowest line FWHM.
    )doc");
}
