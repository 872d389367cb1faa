#pragma once
// First include of every binding file: the pybind11 headers, the conversions that
// every binding shares, and nothing else. A caster that some files see and others
// do not would break the one-definition rule, so all of them live here.

#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Eigen/Core>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace plasmetra::bindings {

// Dense-vector arguments arrive as Eigen vectors: the Eigen caster accepts any
// array-like of one dimension, or two with one column, and copies the values
// (unsafe casting to float64) in index order whatever the strides.
using ArrayArg = Eigen::VectorXd;

// The core works on std::vector<double>.
inline std::vector<double> to_vector(const ArrayArg& a) {
    return std::vector<double>(a.data(), a.data() + a.size());
}

// Hands a native result to NumPy without copying: the array owns the vector.
inline py::array_t<double> to_numpy(std::vector<double>&& v) {
    auto* owned = new std::vector<double>(std::move(v));
    py::capsule free_when_done(owned, [](void* p) { delete static_cast<std::vector<double>*>(p); });
    return py::array_t<double>(static_cast<py::ssize_t>(owned->size()), owned->data(),
                               free_when_done);
}

// A model's get_parameter returns the stored double itself; Python gets a copy.
template <class Model>
double parameter_value(Model& model, const std::string& name) {
    return model.get_parameter(name);
}

// A model's calculate_irradiance with NumPy arrays in and out.
template <class Model>
py::array_t<double> irradiance(const Model& model, const ArrayArg& wavelengths) {
    return to_numpy(model.calculate_irradiance(to_vector(wavelengths)));
}

}  // namespace plasmetra::bindings

namespace plasmetra::bindings {

// Call policy for members that return a view: the result keeps argument `Patient`
// (1 is self) alive, as py::keep_alive<0, Patient> does. pybind11 3.1 runs the
// post-call hook of keep_alive<0, N> also when the arguments did not convert,
// handing it its "try the next overload" marker as the result, which it then
// dereferences: a call such as `LTELayers.__getitem__(model, -1)` would crash the
// interpreter instead of raising TypeError. This one skips that case.
template <std::size_t Patient>
struct result_keeps_alive {};

}  // namespace plasmetra::bindings

namespace pybind11::detail {

template <std::size_t Patient>
struct process_attribute<plasmetra::bindings::result_keeps_alive<Patient>>
    : process_attribute_default<plasmetra::bindings::result_keeps_alive<Patient>> {
    static void postcall(function_call& call, handle result) {
        if (!result || result.ptr() == PYBIND11_TRY_NEXT_OVERLOAD) return;
        keep_alive_impl(0, Patient, call, result);
    }
};

}  // namespace pybind11::detail

namespace plasmetra::bindings {

// A file-system path as the operating system's own bytes. Paths on POSIX are
// bytes, not text: from Python a str is encoded as os.fsencode does (the file
// system encoding with surrogateescape, so that a str from os.fsdecode gives the
// original bytes back), bytes and bytearray are taken byte for byte, and the
// result is decoded as os.fsdecode does. Any path therefore round-trips.
struct FsPath {
    std::string bytes;
};

}  // namespace plasmetra::bindings

namespace pybind11::detail {

template <>
struct type_caster<plasmetra::bindings::FsPath> {
    PYBIND11_TYPE_CASTER(plasmetra::bindings::FsPath, const_name("str"));

    bool load(handle src, bool) {
        PyObject* obj = src.ptr();
        if (PyBytes_Check(obj)) {
            value.bytes.assign(PyBytes_AS_STRING(obj), static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
            return true;
        }
        if (PyByteArray_Check(obj)) {
            value.bytes.assign(PyByteArray_AS_STRING(obj),
                               static_cast<std::size_t>(PyByteArray_GET_SIZE(obj)));
            return true;
        }
        if (!PyUnicode_Check(obj)) return false;
        PyObject* encoded = PyUnicode_EncodeFSDefault(obj);
        if (encoded == nullptr) {  // a str that no bytes stand for: fits no signature
            PyErr_Clear();
            return false;
        }
        value.bytes.assign(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
        Py_DECREF(encoded);
        return true;
    }

    static handle cast(const plasmetra::bindings::FsPath& path, return_value_policy, handle) {
        return PyUnicode_DecodeFSDefaultAndSize(path.bytes.data(),
                                                static_cast<Py_ssize_t>(path.bytes.size()));
    }
};

}  // namespace pybind11::detail
