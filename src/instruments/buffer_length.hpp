#pragma once
/// Sizes of the working buffers of the spectrometers, refused before allocation
/// when they could not exist.

#include <cstddef>
#include <string>

#include "physics/allocation_error.hpp"

namespace plasmetra {

/// The smallest power of two at least `n` (1 for n <= 1), checked for buffers of
/// that length holding `element_bytes` bytes per element (a convolution holds
/// signal, kernel and twiddles at once). Otherwise AllocationError: its message is
/// `what()` (called only then: the buffers and why they have that length), then
/// the amount that cannot be allocated and why.
template <class What>
std::size_t checked_power_of_two(std::size_t n, std::size_t element_bytes, What&& what) {
    // n itself first: rounding up to a power of two cannot overflow once n fits.
    std::string refusal = allocation_refusal(static_cast<double>(n), element_bytes, "values");
    if (refusal.empty()) {
        std::size_t length = 1;
        while (length < n) length *= 2;
        refusal = allocation_refusal(static_cast<double>(length), element_bytes, "values");
        if (refusal.empty()) return length;
    }
    throw AllocationError(what() + " would need " + refusal);
}

}  // namespace plasmetra
