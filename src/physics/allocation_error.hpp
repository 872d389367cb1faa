#pragma once
/// Buffers refused before allocation because they could not exist on this machine.

#include <cstddef>
#include <memory>
#include <new>
#include <string>

namespace plasmetra {

/// A std::bad_alloc that says what would have been allocated and why it cannot
/// be: Python shows it as MemoryError with this text.
class AllocationError : public std::bad_alloc {
public:
    explicit AllocationError(const std::string& message)
        : message_(std::make_shared<const std::string>(message)) {}
    const char* what() const noexcept override { return message_->c_str(); }

private:
    std::shared_ptr<const std::string> message_;  // shared: copying an exception cannot throw
};

/// Empty when `count` elements of `element_bytes` bytes each can be allocated
/// here. Otherwise the amount and the reason, for a message, e.g. "3e+12 samples
/// of 8 bytes (2.4e+13 bytes), more than this machine's memory (1.6e+10 bytes)":
/// a count that is no size (NaN, negative, infinite), more elements than 64-bit
/// addresses reach, or more bytes than this machine's physical memory (touching
/// an over-committed allocation would get the process killed instead of
/// raising). `unit` names the elements ("samples", "points").
std::string allocation_refusal(double count, std::size_t element_bytes, const char* unit);

}  // namespace plasmetra
