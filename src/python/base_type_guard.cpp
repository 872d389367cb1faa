// Guards around pybind11's instance creation, for instances Python can make that
// pybind11 would give native code without a native object behind them.
//
// 1. pybind11 creates every instance through the allocation slot of its common
//    base type `pybind11_object`. For a type with no registered native type (the
//    base itself, or a Python class derived only from it) that slot throws a C++
//    exception straight through the interpreter, which aborts the process. Python
//    reaches it without any effort: copyreg calls the base on the object when an
//    instance of any class of this module is pickled with protocol 0 or 1.
// 2. `Cls.__new__(Cls)` without `__init__` gives an instance whose native object
//    was never constructed, yet pybind11 runs methods on it, over uninitialised
//    memory (a segmentation fault, or garbage read as values). The class call
//    checks that `__init__` constructed the object; `__new__` on its own does not.
//    So instances are created only inside a class call, or for classes that
//    restore their state by `__setstate__` (unpickling calls `__new__` and then
//    that, which constructs the object).
// 3. A Python subclass whose `__init__` never calls the base class's `__init__`
//    leaves the native object unconstructed as well. pybind11's class call refuses
//    that, but names the registered base in its message; the user wrote the
//    subclass, so the class call here names the subclass (its `__name__`).
// All raise TypeError instead and leave every other creation alone.

#include "pybind.hpp"

namespace {

newfunc pybind11_new = nullptr;
thread_local int class_calls_running = 0;

// pybind11's own class call (the metaclass's tp_call) with the subclass's name in
// the message: create and initialise through `type`, then require that every
// native part the instance holds was constructed.
extern "C" PyObject* guarded_class_call(PyObject* type, PyObject* args, PyObject* kwargs) {
    ++class_calls_running;
    PyObject* self = PyType_Type.tp_call(type, args, kwargs);
    --class_calls_running;
    if (self == nullptr) return nullptr;
    py::detail::values_and_holders parts(self);
    for (const auto& part : parts) {
        if (part.holder_constructed() || parts.is_redundant_value_and_holder(part)) continue;
        PyObject* name = PyType_GetName(reinterpret_cast<PyTypeObject*>(type));
        if (name != nullptr) {
            PyErr_Format(PyExc_TypeError,
                         "%.200U.__init__() must be called when overriding __init__", name);
            Py_DECREF(name);
        }
        Py_DECREF(self);
        return nullptr;
    }
    return self;
}

extern "C" PyObject* guarded_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    if (py::detail::all_type_info(type).empty()) {
        PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
        return nullptr;
    }
    if (class_calls_running == 0 &&
        !PyObject_HasAttrString(reinterpret_cast<PyObject*>(type), "__setstate__")) {
        PyErr_Format(PyExc_TypeError,
                     "cannot create '%s' instances with __new__ alone: call the class",
                     type->tp_name);
        return nullptr;
    }
    return pybind11_new(type, args, kwargs);
}

}  // namespace

void guard_unregistered_instances() {
    auto& internals = py::detail::get_internals();
    auto* base = reinterpret_cast<PyTypeObject*>(internals.instance_base);
    if (base->tp_new != &guarded_new) {
        pybind11_new = base->tp_new;
        base->tp_new = &guarded_new;
    }
    internals.default_metaclass->tp_call = &guarded_class_call;
}
