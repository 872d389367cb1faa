// The Spectrum class: wavelength-intensity pairs that always cross the boundary by
// copy.

#include "pybind.hpp"

#include <stdexcept>

#include "fitting/spectrum.hpp"

namespace pm = plasmetra;
using plasmetra::bindings::to_numpy;

namespace {

// Any array-like is cast to float64 whatever its shape; the dimension is checked
// here so that the messages can say what is wrong.
using ForcedArray = py::array_t<double, py::array::forcecast>;

std::vector<double> copy_values(const ForcedArray& a) {
    const auto view = a.unchecked<1>();  // follows the strides: views keep index order
    std::vector<double> values(static_cast<std::size_t>(view.shape(0)));
    for (py::ssize_t i = 0; i < view.shape(0); ++i) values[static_cast<std::size_t>(i)] = view(i);
    return values;
}

pm::Spectrum make_spectrum(const ForcedArray& wavelengths, const ForcedArray& irradiance) {
    if (wavelengths.ndim() != 1 || irradiance.ndim() != 1)
        throw std::runtime_error("Arrays must be 1-dimensional");
    if (wavelengths.shape(0) != irradiance.shape(0))
        throw std::runtime_error("Wavelength and irradiance arrays must have the same size");
    return pm::Spectrum{copy_values(wavelengths), copy_values(irradiance)};
}

void assign_values(std::vector<double>& field, const ForcedArray& a) {
    if (a.ndim() != 1) throw std::runtime_error("Array must be 1-dimensional");
    field = copy_values(a);
}

}  // namespace

void bind_spectrum(py::module_& m) {
    py::classh<pm::Spectrum>(m, "Spectrum", R"doc(
    Container for spectroscopic data with wavelength-intensity pairs.

    Spectrum(wavelengths, irradiance) takes two one-dimensional arrays of equal
    length (wavelengths in nm). Values are copied in and out: changing an array
    after handing it over, or an array read from a property, does not change the
    spectrum; assigning a whole array to a property does.
    )doc")
        .def(py::init(&make_spectrum))
        .def_property(
            "wavelengths", [](const pm::Spectrum& s) { return to_numpy(std::vector(s.wavelengths)); },
            [](pm::Spectrum& s, const ForcedArray& a) { assign_values(s.wavelengths, a); })
        .def_property(
            "irradiance", [](const pm::Spectrum& s) { return to_numpy(std::vector(s.irradiance)); },
            [](pm::Spectrum& s, const ForcedArray& a) { assign_values(s.irradiance, a); });
}
