#pragma once
/// Forward-mode dual number with a fixed number of derivative directions.
///
/// The physics kernels are templates over their scalar type; instantiated with
/// `Dual<N>` they carry, next to every value, its derivatives along N input
/// directions (one pass gives N columns of a Jacobian). The value part of every
/// operation is computed exactly as the double code computes it, so a dual run
/// takes the same branches and produces the same values bit for bit.
/// Comparisons look at values only: decisions pass no derivative.

#include <array>
#include <cmath>

#include "physics/fast_exp.hpp"

namespace plasmetra::physics {

template <int N>
struct Dual {
    static_assert(N >= 1, "a dual number needs at least one direction");

    double v = 0.0;                ///< value
    std::array<double, N> d{};     ///< derivative along each direction

    constexpr Dual() = default;
    // Implicit from double: constants enter the templated code as plain doubles.
    constexpr Dual(double value) : v(value) {}  // NOLINT(google-explicit-constructor)

    /// A value that is input direction `i`: derivative 1 there, 0 elsewhere.
    static Dual variable(double value, int i) {
        Dual x(value);
        x.d[static_cast<std::size_t>(i)] = 1.0;
        return x;
    }

    Dual& operator+=(const Dual& b) { return *this = *this + b; }
    Dual& operator-=(const Dual& b) { return *this = *this - b; }
    Dual& operator*=(const Dual& b) { return *this = *this * b; }
    Dual& operator/=(const Dual& b) { return *this = *this / b; }

    friend Dual operator-(const Dual& a) {
        Dual r(-a.v);
        for (int i = 0; i < N; ++i) r.d[i] = -a.d[i];
        return r;
    }

    friend Dual operator+(const Dual& a, const Dual& b) {
        Dual r(a.v + b.v);
        for (int i = 0; i < N; ++i) r.d[i] = a.d[i] + b.d[i];
        return r;
    }
    friend Dual operator+(const Dual& a, double b) {
        Dual r(a);
        r.v = a.v + b;
        return r;
    }
    friend Dual operator+(double a, const Dual& b) {
        Dual r(b);
        r.v = a + b.v;
        return r;
    }

    friend Dual operator-(const Dual& a, const Dual& b) {
        Dual r(a.v - b.v);
        for (int i = 0; i < N; ++i) r.d[i] = a.d[i] - b.d[i];
        return r;
    }
    friend Dual operator-(const Dual& a, double b) {
        Dual r(a);
        r.v = a.v - b;
        return r;
    }
    friend Dual operator-(double a, const Dual& b) {
        Dual r(a - b.v);
        for (int i = 0; i < N; ++i) r.d[i] = -b.d[i];
        return r;
    }

    friend Dual operator*(const Dual& a, const Dual& b) {
        Dual r(a.v * b.v);
        for (int i = 0; i < N; ++i) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
        return r;
    }
    friend Dual operator*(const Dual& a, double b) {
        Dual r(a.v * b);
        for (int i = 0; i < N; ++i) r.d[i] = a.d[i] * b;
        return r;
    }
    friend Dual operator*(double a, const Dual& b) {
        Dual r(a * b.v);
        for (int i = 0; i < N; ++i) r.d[i] = a * b.d[i];
        return r;
    }

    friend Dual operator/(const Dual& a, const Dual& b) {
        Dual r(a.v / b.v);
        const double inv = 1.0 / b.v;
        for (int i = 0; i < N; ++i) r.d[i] = (a.d[i] - r.v * b.d[i]) * inv;
        return r;
    }
    friend Dual operator/(const Dual& a, double b) {
        Dual r(a.v / b);
        const double inv = 1.0 / b;
        for (int i = 0; i < N; ++i) r.d[i] = a.d[i] * inv;
        return r;
    }
    friend Dual operator/(double a, const Dual& b) {
        Dual r(a / b.v);
        const double s = -r.v / b.v;
        for (int i = 0; i < N; ++i) r.d[i] = s * b.d[i];
        return r;
    }

    // Comparisons on values only.
    friend bool operator<(const Dual& a, const Dual& b) { return a.v < b.v; }
    friend bool operator<(const Dual& a, double b) { return a.v < b; }
    friend bool operator<(double a, const Dual& b) { return a < b.v; }
    friend bool operator>(const Dual& a, const Dual& b) { return a.v > b.v; }
    friend bool operator>(const Dual& a, double b) { return a.v > b; }
    friend bool operator>(double a, const Dual& b) { return a > b.v; }
    friend bool operator<=(const Dual& a, const Dual& b) { return a.v <= b.v; }
    friend bool operator<=(const Dual& a, double b) { return a.v <= b; }
    friend bool operator<=(double a, const Dual& b) { return a <= b.v; }
    friend bool operator>=(const Dual& a, const Dual& b) { return a.v >= b.v; }
    friend bool operator>=(const Dual& a, double b) { return a.v >= b; }
    friend bool operator>=(double a, const Dual& b) { return a >= b.v; }
    friend bool operator==(const Dual& a, const Dual& b) { return a.v == b.v; }
    friend bool operator==(const Dual& a, double b) { return a.v == b; }
    friend bool operator!=(const Dual& a, const Dual& b) { return a.v != b.v; }
    friend bool operator!=(const Dual& a, double b) { return a.v != b; }

    // Elementary functions, found by argument-dependent lookup from templated code
    // that writes `using std::exp; exp(x)`.
    friend Dual exp(const Dual& a) {
        const double e = std::exp(a.v);
        return chain(a, e, e);
    }
    friend Dual exp_fast(const Dual& a) {
        const double e = physics::exp_fast(a.v);
        return chain(a, e, e);
    }
    friend Dual expm1(const Dual& a) { return chain(a, std::expm1(a.v), std::exp(a.v)); }
    friend Dual expm1_fast(const Dual& a) {
        const ExpAndExpm1 e = physics::exp_and_expm1_fast(a.v);
        return chain(a, e.expm1, e.exp);
    }
    friend Dual log(const Dual& a) { return chain(a, std::log(a.v), 1.0 / a.v); }
    friend Dual log10(const Dual& a) {
        // d/dx log10(x) = 1 / (x ln 10)
        return chain(a, std::log10(a.v), 1.0 / (a.v * 2.302585092994046));
    }
    friend Dual sqrt(const Dual& a) {
        const double s = std::sqrt(a.v);
        return chain(a, s, 0.5 / s);
    }
    friend Dual abs(const Dual& a) { return a.v < 0.0 ? -a : a; }
    friend Dual pow(const Dual& a, double p) {
        // p·a^(p−1) written as p·a^p/a would fail at a = 0 for p ≥ 1.
        return chain(a, std::pow(a.v, p), p * std::pow(a.v, p - 1.0));
    }
    friend Dual pow(double base, const Dual& p) {
        const double r = std::pow(base, p.v);
        return chain(p, r, r * std::log(base));
    }
    friend Dual pow(const Dual& a, const Dual& p) {
        const double r = std::pow(a.v, p.v);
        Dual out(r);
        const double da = p.v * std::pow(a.v, p.v - 1.0);
        const double dp = r * std::log(a.v);
        for (int i = 0; i < N; ++i) out.d[i] = da * a.d[i] + (p.d[i] != 0.0 ? dp * p.d[i] : 0.0);
        return out;
    }

private:
    /// f(a) with value `fv` and derivative `dfda`.
    static Dual chain(const Dual& a, double fv, double dfda) {
        Dual r(fv);
        for (int i = 0; i < N; ++i) r.d[i] = dfda * a.d[i];
        return r;
    }
};

/// Value of a scalar of any of the kernels' types.
inline double value_of(double x) { return x; }
template <int N>
double value_of(const Dual<N>& x) { return x.v; }

}  // namespace plasmetra::physics
