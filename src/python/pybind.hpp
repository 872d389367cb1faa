#pragma once
// First include of every binding file: the pybind11 headers, the conversions that
// every binding shares, and nothing else. A caster that some files see and others
// do not would break the one-definition rule, so all of them live here.

#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Eigen/Core>

#include <memory>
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

}  // namespace plasmetra::bindings
