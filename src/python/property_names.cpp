// Names every property of the module's classes after the attribute that holds it.
//
// pybind11 builds a property from nameless getter and setter functions and puts it
// on its class by setattr after the class exists, so Python never calls the
// property's __set_name__. Python then takes the property's name from the getter,
// and its own messages read "property '' of 'LTETimeIntegrated' object has no
// setter". Since Python 3.13 a property's __name__ can be set, which fixes them.

#include "pybind.hpp"

#include <string>

void name_properties(py::module_& m) {
    for (const auto& [_, value] : m.attr("__dict__").cast<py::dict>()) {
        if (!PyType_Check(value.ptr())) continue;
        const py::dict members(value.attr("__dict__"));
        for (const auto& [name, member] : members) {
            if (!PyObject_TypeCheck(member.ptr(), &PyProperty_Type)) continue;
            if (!py::getattr(member, "__name__", py::str()).cast<std::string>().empty())
                continue;
            member.attr("__name__") = name;
        }
    }
}
