/*
 * Detects once the widest vector set the processor offers and keeps a process-wide override in an
 * atomic. vector_isa returns the override when one is set. Otherwise it returns AVX2 where the
 * widest set is AVX2 or AVX-512, and Scalar elsewhere.
 */
#include "physics/simd.hpp"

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

VectorIsa widest() {
    // Detected once, on the first call.
    static const VectorIsa isa = widest_supported();
    return isa;
}

VectorIsa default_isa() { return widest() == VectorIsa::Scalar ? VectorIsa::Scalar : VectorIsa::Avx2; }

std::atomic<int> chosen{-1};  // a VectorIsa, or −1 for the default

}  // namespace

// Relies on the enumerators' order, narrowest first: Avx2 passes when the widest is Avx2 or
// Avx512.
bool vector_isa_supported(VectorIsa isa) { return isa <= widest(); }

VectorIsa vector_isa() {
    const int isa = chosen.load(std::memory_order_relaxed);
    return isa < 0 ? default_isa() : static_cast<VectorIsa>(isa);
}

bool use_vector_isa(VectorIsa isa) {
    if (!vector_isa_supported(isa)) return false;
    chosen.store(static_cast<int>(isa), std::memory_order_relaxed);
    return true;
}

void use_default_vector_isa() { chosen.store(-1, std::memory_order_relaxed); }

}  // namespace plasmetra::physics
