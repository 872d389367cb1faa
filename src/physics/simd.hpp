#pragma once
/// The vector instruction set of the double wing loops (the emission kernel's wing
/// walks and the wing loops of its linearisation), chosen at run time, and GCC
/// vector types to write those loops once for every width.
///
/// Each loop is a template over the lane count W, always inlined into one small
/// function per instruction set that carries that set's target attribute; the
/// caller picks the function by vector_isa(). Vector arithmetic is lane by lane
/// the IEEE operation of the scalar code (the build forbids contraction into
/// fused multiply-adds), so a loop gives the same bits at every width.
///
/// The helpers take and return vectors, and GCC warns (-Wpsabi) that such calls
/// would pass them differently without the vector unit. No vector crosses a call
/// (every helper is always inlined), so a translation unit that instantiates them
/// silences that warning before its first include.

#include <cstring>

namespace plasmetra::physics {

/// The instruction sets the wing loops are compiled for, narrowest first.
enum class VectorIsa { Scalar, Avx2, Avx512 };

/// Whether this processor (and its operating system) can run `isa`; Scalar
/// always, the others only on x86-64 with GCC.
bool vector_isa_supported(VectorIsa isa);

/// The instruction set the wing loops run on: AVX2 wherever the processor has it
/// (AVX-512 processors included), Scalar elsewhere; or the one chosen by
/// use_vector_isa.
///
/// Why not AVX-512 where there is one: these loops are bound by their four
/// divisions per point, and the divider handles no more elements per cycle at 512
/// bits than at 256 (fewer here: a straight loop of the profile ran at 2.46 ns a
/// point with AVX-512 and 2.32 ns with AVX2), while a walk's block of 8 lanes
/// evaluates more points past its stop than one of 4 (the kernel ran about 5%
/// slower). The AVX-512 loops stay for comparison on other processors.
VectorIsa vector_isa();

/// Makes the wing loops run on `isa` process-wide, if the processor supports it
/// (returns whether it does; if not, nothing changes). With Scalar the double
/// kernel walks point by point as its dual instances do and the linearisation
/// runs its scalar loops. For the tests and benchmarks that compare the paths;
/// the library never calls it and does not offer it to Python. Not meant to
/// change while a kernel runs on another thread.
bool use_vector_isa(VectorIsa isa);

/// Back to the default choice of vector_isa.
void use_default_vector_isa();

/// The attributes of a function that runs a wing loop on one instruction set
/// (`isa` as GCC names it): compiled for that set, with every call in it inlined,
/// also calls of helpers that carry that set's target attribute (a template
/// compiled for no vector unit may not inline those itself). Elsewhere nothing:
/// vector_isa() then never picks the function.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PLASMETRA_SIMD_TARGET(isa) __attribute__((target(isa), flatten))
#else
#define PLASMETRA_SIMD_TARGET(isa)
#endif

namespace simd {

template <int W>
struct Types;
template <>
struct Types<4> {
    typedef double D __attribute__((vector_size(32)));
};
template <>
struct Types<8> {
    typedef double D __attribute__((vector_size(64)));
};

/// W doubles in one vector register (W = 4: AVX2, W = 8: AVX-512).
template <int W>
using Vd = typename Types<W>::D;

template <int W>
[[gnu::always_inline]] inline Vd<W> load(const double* p) {
    Vd<W> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <int W>
[[gnu::always_inline]] inline void store(double* p, const Vd<W>& v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace simd

}  // namespace plasmetra::physics
