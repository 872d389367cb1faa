#pragma once
/// Sizes of the working buffers of the spectrometers, refused before allocation
/// when they could not exist.

#include <cstddef>

namespace plasmetra {

/// `count` (a non-negative whole number held in a double) as a length, after
/// checking that `count` elements of `element_bytes` bytes each fit in this
/// machine's physical memory. Throws std::bad_alloc otherwise (also for NaN,
/// infinite or negative counts): touching an over-committed allocation would get
/// the process killed instead of raising.
std::size_t checked_buffer_length(double count, std::size_t element_bytes);

/// The smallest power of two at least `n` (1 for n <= 1), checked as above for
/// `buffers` buffers of that length and `element_bytes` bytes per element (a
/// convolution holds signal, kernel and twiddles at once).
std::size_t checked_power_of_two(std::size_t n, std::size_t element_bytes, std::size_t buffers);

}  // namespace plasmetra
