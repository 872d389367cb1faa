#include "physics/interrupt.hpp"

#include <atomic>

namespace plasmetra {

namespace {
// Installed once, normally before any computation; atomic so that a computation
// running on another thread meanwhile reads either the old or the new check.
std::atomic<InterruptPoll> installed_poll{nullptr};
}  // namespace

void set_interrupt_poll(InterruptPoll poll) { installed_poll.store(poll, std::memory_order_relaxed); }

void poll_interrupt() {
    if (const InterruptPoll poll = installed_poll.load(std::memory_order_relaxed)) poll();
}

}  // namespace plasmetra
