// Module functions of the basic physics: Planck's law, and the partition and
// Saha functions read from the loaded tables.

#include "pybind.hpp"

#include "physics/planck.hpp"
#include "physics/saha_balance.hpp"

namespace pm = plasmetra;

// Each function is bound straight to the core implementation without a wrapper. pybind11 converts
// the arguments, and exceptions from the core go through its standard translation, which maps
// std::out_of_range to IndexError.
void bind_physics_functions(py::module_& m) {
    // blackbody_irradiance is overloaded, so taking its address needs the target type spelled out.
    // The cast selects the version that takes two doubles and returns a double.
    m.def("blackbody_irradiance",
          static_cast<double (*)(double, double)>(&pm::blackbody_irradiance), R"doc(
    Spectral radiance of a blackbody at temperature ``T``.

    Planck's law per unit wavelength.

    Args:
        wavelength: Wavelength grid in nm.
        T: Temperature in K.

    Returns:
        Spectral radiance in W m^-3 sr^-1 (per metre of wavelength) at each
        wavelength.
    )doc");
    // No py::arg names are given here or for calculate_saha_function, so Python callers must pass
    // the arguments positionally.
    m.def("calculate_partition_function", &pm::calculate_partition_function, R"doc(
    Calculate the partition function for a given ion and temperature.

    Sums g exp(-E / kT) over the ion's levels in database order, up to the first
    level at or above its ionization energy. Needs loaded databases.

    Args:
        ion: Ion name, e.g. "Fe I" or "Ca II".
        temperature: Temperature in K.

    Returns:
        The partition function (dimensionless).

    Raises:
        IndexError: the ion has no ionization energy or no levels in the databases.
    )doc");
    m.def("calculate_saha_function", &pm::calculate_saha_function, R"doc(
    Calculate the Saha function for a given element and ionization level.

    S = n_(l+1) n_e / n_l for the ionization of stage l (0 = neutral) into
    stage l + 1. Needs loaded databases.

    Args:
        element: Element symbol, e.g. "Ca".
        ionization_level: Stage l, 0 for neutral to singly ionized.
        temperature: Temperature in K.

    Returns:
        The Saha function in m^-3.

    Raises:
        IndexError: an ion needed has no ionization energy or no levels.
    )doc");
}
