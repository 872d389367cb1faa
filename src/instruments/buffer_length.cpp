/*
 * Refuses buffer lengths with std::bad_alloc before allocation when they are negative, NaN, above
 * 2^61 - 1 elements, or more bytes than the reported physical memory.
 */
#include "instruments/buffer_length.hpp"

#include <unistd.h>

#include <new>

namespace plasmetra {

namespace {

double physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0.0;  // unknown: only the address space limits
    return static_cast<double>(pages) * static_cast<double>(page_size);
}

// 2^61 - 1: more elements than 64-bit pointers can address as doubles.
constexpr double max_elements = 2305843009213693951.0;

}  // namespace

std::size_t checked_buffer_length(double count, std::size_t element_bytes) {
    // The negated comparison also refuses NaN.
    if (!(count >= 0.0 && count <= max_elements)) throw std::bad_alloc();
    const double bytes = count * static_cast<double>(element_bytes);
    const double memory = physical_memory_bytes();
    if (memory > 0.0 && bytes > memory) throw std::bad_alloc();
    return static_cast<std::size_t>(count);
}

std::size_t checked_power_of_two(std::size_t n, std::size_t element_bytes, std::size_t buffers) {
    // Checking n first keeps the doubling below from overflowing; n = 1000 becomes 1024, and both
    // are checked at buffers times element_bytes bytes per element.
    checked_buffer_length(static_cast<double>(n), element_bytes * buffers);
    std::size_t length = 1;
    while (length < n) length *= 2;
    checked_buffer_length(static_cast<double>(length), element_bytes * buffers);
    return length;
}

}  // namespace plasmetra
