#pragma once
/// Interruption of long computations (Ctrl-C in an interactive session).
///
/// Long loops call poll_interrupt() at coarse points, each at most a few
/// milliseconds of work apart. It runs the check that the embedding program has
/// installed, which throws to abandon the computation; the core itself knows
/// nothing of signals or of the interpreter. Every computation that polls only
/// reads its inputs and builds new values, so an abandoned one changes nothing.

namespace plasmetra {

/// A check for a pending interruption: returns when there is none, throws when
/// there is one.
using InterruptPoll = void (*)();

/// Installs `poll` for every later poll_interrupt(); nullptr removes the check.
void set_interrupt_poll(InterruptPoll poll);

/// Runs the installed check; does nothing when none is installed.
void poll_interrupt();

}  // namespace plasmetra
