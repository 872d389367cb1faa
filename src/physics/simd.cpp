#include "physics/simd.hpp"

#include <algorithm>
#include <atomic>

namespace plasmetra::physics {

namespace {

VectorIsa widest_supported() {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    // These tests also check that the operating system saves the wider registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return VectorIsa::Avx512;
    if (__builtin_cpu_supports("avx2")) return VectorIsa::Avx2;
#endif
    return VectorIsa::Scalar;
}

std::atomic<VectorIsa> isa_cap{VectorIsa::Avx512};

}  // namespace

VectorIsa vector_isa() {
    static const VectorIsa widest = widest_supported();
    return std::min(widest, isa_cap.load(std::memory_order_relaxed));
}

void cap_vector_isa(VectorIsa cap) { isa_cap.store(cap, std::memory_order_relaxed); }

}  // namespace plasmetra::physics
