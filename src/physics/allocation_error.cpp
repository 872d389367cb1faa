/*
 * Refuses impossible buffers before any allocation is tried. A count that is NaN, negative or
 * infinite, one above 2^61 − 1 elements, or one whose bytes exceed physical memory gets a reason;
 * otherwise the result is empty.
 */
#include "physics/allocation_error.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace plasmetra {

namespace {

double physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    // A page count or page size that sysconf cannot report gives 0, which turns off the memory
    // test below.
    if (pages <= 0 || page_size <= 0) return 0.0;  // unknown: only the address space limits
    return static_cast<double>(pages) * static_cast<double>(page_size);
}

// 2^61 - 1: more elements than 64-bit pointers can address as doubles.
constexpr double max_elements = 2305843009213693951.0;

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

}  // namespace

std::string allocation_refusal(double count, std::size_t element_bytes, const char* unit) {
    // NaN fails every comparison, so this one test catches NaN and negatives together.
    if (!(count >= 0.0) || std::isinf(count))
        return number(count) + " " + unit + ", which is no size";
    if (count > max_elements)
        return number(count) + " " + unit + ", more than 64-bit addresses reach";
    // The product is formed in double so it cannot wrap: 3e12 points × 8 bytes = 2.4e13.
    const double bytes = count * static_cast<double>(element_bytes);
    const double memory = physical_memory_bytes();
    if (memory > 0.0 && bytes > memory)
        return number(count) + " " + unit + " of " + std::to_string(element_bytes) + " bytes (" +
               number(bytes) + " bytes), more than this machine's memory (" + number(memory) +
               " bytes)";
    return {};
}

}  // namespace plasmetra
