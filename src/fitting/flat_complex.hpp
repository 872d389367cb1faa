#pragma once
/// Complex numbers of the flat pipeline: a pair of scalars, real part first, laid
/// out as two consecutive scalars. std::complex<T> is defined only for the
/// floating-point types, and the flat pipeline also runs on dual numbers.

#include <cmath>
#include <limits>

#include "physics/dual.hpp"

namespace plasmetra {

template <class T>
struct Complex {
    T re;
    T im;
};

namespace complex_detail {

inline bool is_nan(double x) { return std::isnan(x); }
inline bool is_inf(double x) { return std::isinf(x); }
template <int N>
bool is_nan(const physics::Dual<N>& x) { return std::isnan(x.v); }
template <int N>
bool is_inf(const physics::Dual<N>& x) { return std::isinf(x.v); }

/// ±1 or ±0 with the sign of x for an infinite x, 0 with the sign of x otherwise:
/// the box of the recovery rules, which keeps derivatives out of a direction that
/// has none (an infinite value has no finite derivative).
template <class T>
T boxed(const T& x, bool to_one) {
    return T(std::copysign(to_one ? 1.0 : 0.0, physics::value_of(x)));
}

/// NaN parts of an operand turned into signed zeros (recovery rules).
template <class T>
T nan_to_zero(const T& x) {
    return is_nan(x) ? T(std::copysign(0.0, physics::value_of(x))) : x;
}

}  // namespace complex_detail

/// The full complex product a·b: its plain formula, and where both parts come out
/// NaN, the product recomputed by the recovery rules for infinite operands (as
/// the C library multiplies complex numbers), so that inf·(1 + 0i) stays infinite
/// instead of becoming NaN + NaN·i.
template <class T, class U>
Complex<T> multiply(const Complex<T>& a, const Complex<U>& b) {
    using namespace complex_detail;
    const T ac = a.re * b.re;
    const T bd = a.im * b.im;
    const T ad = a.re * b.im;
    const T bc = a.im * b.re;
    Complex<T> r{ac - bd, ad + bc};
    if (!(is_nan(r.re) && is_nan(r.im))) [[likely]]
        return r;

    T ar = a.re, ai = a.im;
    U br = b.re, bi = b.im;
    bool recalc = false;
    if (is_inf(ar) || is_inf(ai)) {
        ar = boxed(ar, is_inf(ar));
        ai = boxed(ai, is_inf(ai));
        br = nan_to_zero(br);
        bi = nan_to_zero(bi);
        recalc = true;
    }
    if (is_inf(br) || is_inf(bi)) {
        br = boxed(br, is_inf(br));
        bi = boxed(bi, is_inf(bi));
        ar = nan_to_zero(ar);
        ai = nan_to_zero(ai);
        recalc = true;
    }
    if (!recalc && (is_inf(ac) || is_inf(bd) || is_inf(ad) || is_inf(bc))) {
        ar = nan_to_zero(ar);
        ai = nan_to_zero(ai);
        br = nan_to_zero(br);
        bi = nan_to_zero(bi);
        recalc = true;
    }
    if (recalc) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        r.re = T(inf) * (ar * br - ai * bi);
        r.im = T(inf) * (ar * bi + ai * br);
    }
    return r;
}

}  // namespace plasmetra
