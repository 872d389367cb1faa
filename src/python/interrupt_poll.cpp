// Ctrl-C during a long native computation. The core polls at coarse points of its
// long loops (physics/interrupt.hpp); the check installed here asks the
// interpreter whether a signal is pending and runs its handler. When the handler
// raises (KeyboardInterrupt for SIGINT), the Python error is carried out of the
// core as error_already_set and restored unchanged when the call returns to
// Python. The computations hold the interpreter lock throughout; a poll from a
// thread without it (none today) skips the check rather than touch the
// interpreter.

#include "pybind.hpp"

#include "physics/interrupt.hpp"

namespace {

void check_python_signals() {
    if (PyGILState_Check() && PyErr_CheckSignals() != 0) throw py::error_already_set();
}

}  // namespace

void install_interrupt_poll() { plasmetra::set_interrupt_poll(&check_python_signals); }
