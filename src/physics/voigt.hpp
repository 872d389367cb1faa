#pragma once
/// Normalised Voigt line shape in the four-term rational approximation of McLean,
/// Mitchell and Swanston, J. Electron Spectrosc. 69 (1994) 125. Only additions,
/// multiplications and four divisions per point: no exp, erf or complex numbers.

#include "physics/constants.hpp"

namespace plasmetra {

namespace voigt_detail {
inline constexpr double A[4] = {-1.2150, -1.3509, -1.2150, -1.3509};
inline constexpr double B[4] = {1.2359, 0.3786, -1.2359, -0.3786};
inline constexpr double C[4] = {-0.3085, 0.5906, -0.3085, 0.5906};
inline constexpr double D[4] = {0.0210, -1.1858, -0.0210, 1.1858};
}  // namespace voigt_detail

/// Everything of one line's profile that does not depend on the offset, so that a
/// line evaluated at many grid points pays for q, y and the y-terms once.
template <class T>
struct VoigtShape {
    T q;            ///< 1 / (sigma·√2), nm⁻¹
    T scale;        ///< (1/√(2π)) / sigma
    T ya[4];        ///< y − A_k
    T ya2[4];       ///< (y − A_k)²
    T cya[4];       ///< C_k·(y − A_k)

    VoigtShape(const T& sigma, const T& gamma) : q(1.0 / (sigma * physics::sqrt2)),
                                                 scale(physics::inv_sqrt_2pi / sigma) {
        const T y = gamma * q;
        for (int k = 0; k < 4; ++k) {
            ya[k] = y - voigt_detail::A[k];
            ya2[k] = ya[k] * ya[k];
            cya[k] = voigt_detail::C[k] * ya[k];
        }
    }

    /// Profile value (nm⁻¹) at `offset` nm from the centre.
    template <class X>
    T operator()(const X& offset) const {
        const T x = offset * q;
        return scale * sum(x);
    }

    /// The profile at a GCC vector of offsets (double shapes only): lane by lane
    /// the operations of operator(), in its order, so that a block of grid points
    /// gives the bits of point-by-point evaluation.
    template <class V>
    [[gnu::always_inline]] V block(const V& offset) const {
        const V x = offset * q;
        return scale * sum(x);
    }

private:
    // Always inlined: a vector instance must end up in its caller, which is
    // compiled for the vector unit (physics/simd.hpp).
    template <class X>
    [[gnu::always_inline]] X sum(const X& x) const {
        // Terms 1 and 3 (2 and 4) are mirror images in x: summing each mirror pair
        // first makes the profile symmetric to the last bit, not only in exact
        // arithmetic.
        return (term(x, 0) + term(x, 2)) + (term(x, 1) + term(x, 3));
    }

    template <class X>
    [[gnu::always_inline]] X term(const X& x, int k) const {
        const X xb = x - voigt_detail::B[k];
        return (cya[k] + voigt_detail::D[k] * xb) / (ya2[k] + xb * xb);
    }
};

/// Voigt profile (nm⁻¹) at `offset` (nm) for a Gaussian standard deviation `sigma`
/// and a Lorentzian half width `gamma` (both nm); integrates to about 1.
template <class T>
T voigt_profile(const T& offset, const T& sigma, const T& gamma) {
    return VoigtShape<T>(sigma, gamma)(offset);
}

inline double voigt_profile(double offset, double sigma, double gamma) {
    return VoigtShape<double>(sigma, gamma)(offset);
}

}  // namespace plasmetra
