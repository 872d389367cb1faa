// pybind11 creates every instance through the allocation slot of its common base
// type `pybind11_object`. For a type with no registered native type (the base
// itself, or a Python class derived only from it) that slot throws a C++
// exception straight through the interpreter, which aborts the process. Python
// reaches it without any effort: copyreg calls the base on the object when an
// instance of any class of this module is pickled with protocol 0 or 1. The guard
// raises TypeError for such types instead and leaves every other creation alone.

#include "pybind.hpp"

namespace {

newfunc pybind11_new = nullptr;

extern "C" PyObject* guarded_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    if (py::detail::all_type_info(type).empty()) {
        PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
        return nullptr;
    }
    return pybind11_new(type, args, kwargs);
}

}  // namespace

void guard_unregistered_instances() {
    auto* base = reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
    if (base->tp_new == &guarded_new) return;
    pybind11_new = base->tp_new;
    base->tp_new = &guarded_new;
}
