// No vector crosses a call here (see physics/simd.hpp).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "physics/emission_linearization.hpp"

#include <algorithm>

#include "physics/dual.hpp"
#include "physics/emission_coeff_impl.hpp"
#include "physics/interrupt.hpp"
#include "physics/simd.hpp"
#include "physics/chain_rule_terms.hpp"

namespace plasmetra::physics {

namespace {

using D1 = Dual<1>;
using D2 = Dual<2>;
using D6 = Dual<6>;

/// The four-term profile sum V at x = offset·q and its partials in x and in
/// y = γ·q; the profile value is scale·V. The terms are C_k(y − A_k) + D_k(x − B_k)
/// over (y − A_k)² + (x − B_k)², so ∂/∂x = (D_k − 2(x − B_k)·term)/den and
/// ∂/∂y = (C_k − 2(y − A_k)·term)/den. X is double or a vector of doubles (the
/// same operations lane by lane).
template <class X>
struct VoigtPoint {
    // x is offset·q, kept so the sigma partial can form x·∂V/∂x without recomputing it.
    X x;
    X v;
    X vx;
    X vy;
};

// Computes the four terms in one pass. From the divisor and numerator, shape.ya2[k], shape.cya[k]
// and shape.ya[k] take the places of (y − A_k)², C_k(y − A_k) and y − A_k in the formula above, so
// only x varies per call. B, C and D come from voigt_detail.
template <class X>
[[gnu::always_inline]] inline VoigtPoint<X> voigt_point(const VoigtShape<double>& shape,
                                                        const X& offset) {
    using namespace voigt_detail;
    const X x = offset * shape.q;
    // The sums start at zero (X{}) and x is stored before the loop; with a vector X every lane is
    // summed independently.
    VoigtPoint<X> p{x, X{}, X{}, X{}};
    for (int k = 0; k < 4; ++k) {
        const X xb = x - B[k];
        const X inv = 1.0 / (shape.ya2[k] + xb * xb);
        const X term = (shape.cya[k] + D[k] * xb) * inv;
        p.v += term;
        // Both partials reuse inv and term: the quotient rule on term = num·inv gives (∂num −
        // term·∂den)·inv, and ∂den is 2(x − B_k) or 2(y − A_k).
        p.vx += (D[k] - 2.0 * xb * term) * inv;
        p.vy += (C[k] - 2.0 * shape.ya[k] * term) * inv;
    }
    return p;
}

/// Polls for an interruption once the wing points handled since the last poll
/// reach 2^16: fine grids give lines of millions of points.
struct WingPoll {
    // Points seen since the last poll. Any excess over 2^16 is dropped at the reset rather than
    // carried over.
    std::int64_t points = 0;
    void after(std::int64_t more) {
        points += more;
        // Example: two lines of 40000 points reach 80000 ≥ 65536 after the second, so the poll
        // runs and the count restarts at 0.
        if (points >= (std::int64_t{1} << 16)) {
            poll_interrupt();
            points = 0;
        }
    }
};

// ---- the wing loops over recorded extents ---------------------------------------
// The sweep's hot path: straight loops over known bounds, run in blocks of the
// vector width. The adjoint's sums run in one accumulator per lane, added up at
// the end (a different rounding from the point-by-point sums, which a derivative
// may have); the tangent's values are those of the point-by-point loop.

/// The adjoint sums over points lo .. hi − 1 of g·V, g·∂V/∂x, g·x·∂V/∂x and
/// g·∂V/∂y into s[0 .. 3], point by point.
void wing_sums_scalar(const VoigtShape<double>& shape, double centre, const double* w,
                      const double* g, std::int64_t lo, std::int64_t hi, double* s) {
    // Local accumulators, written to s only at the end; s is assigned rather than added to, and
    // wing_sums_blocks relies on that.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (std::int64_t j = lo; j < hi; ++j) {
        const double gj = g[j];
        const VoigtPoint<double> p = voigt_point(shape, w[j] - centre);
        s0 += gj * p.v;
        s1 += gj * p.vx;
        s2 += gj * (p.x * p.vx);
        s3 += gj * p.vy;
    }
    s[0] = s0;
    s[1] = s1;
    s[2] = s2;
    s[3] = s3;
}

// W is the lane count (8 for AVX-512, 4 for AVX2). Covers whole blocks of W points from lo, then
// hands the leftover points to the scalar loop. Example: W = 4, lo = 0, hi = 10 runs blocks at 0
// and 4 and leaves 8 and 9 to the tail.
template <int W>
[[gnu::always_inline]] inline void wing_sums_blocks(const VoigtShape<double>& shape,
                                                    double centre, const double* w,
                                                    const double* g, std::int64_t lo,
                                                    std::int64_t hi, double* s) {
    using V = simd::Vd<W>;
    V a0{}, a1{}, a2{}, a3{};
    std::int64_t j = lo;
    // j + W ≤ hi keeps each load inside lo .. hi − 1. If hi − lo < W, no block runs and the whole
    // range goes to the tail.
    for (; j + W <= hi; j += W) {
        const V gj = simd::load<W>(g + j);
        const VoigtPoint<V> p = voigt_point(shape, simd::load<W>(w + j) - centre);
        a0 += gj * p.v;
        a1 += gj * p.vx;
        a2 += gj * (p.x * p.vx);
        a3 += gj * p.vy;
    }
    // Must come before the lane sums: wing_sums_scalar overwrites s[0 .. 3] with the tail's sums.
    // The lanes are then added on top, so calling it later would discard them.
    wing_sums_scalar(shape, centre, w, g, j, hi, s);
    for (int i = 0; i < W; ++i) {
        s[0] += a0[i];
        s[1] += a1[i];
        s[2] += a2[i];
        s[3] += a3[i];
    }
}

// Compiled for AVX-512 only in this function. It is reached only through wing_sums, when
// vector_isa() reports that set.
PLASMETRA_SIMD_TARGET("avx512f")
void wing_sums_avx512(const VoigtShape<double>& shape, double centre, const double* w,
                      const double* g, std::int64_t lo, std::int64_t hi, double* s) {
    wing_sums_blocks<8>(shape, centre, w, g, lo, hi, s);
}

PLASMETRA_SIMD_TARGET("avx2")
void wing_sums_avx2(const VoigtShape<double>& shape, double centre, const double* w,
                    const double* g, std::int64_t lo, std::int64_t hi, double* s) {
    wing_sums_blocks<4>(shape, centre, w, g, lo, hi, s);
}

// Picks the kernel by the ISA passed in. Any other value falls back to the point-by-point loop.
void wing_sums(VectorIsa isa, const VoigtShape<double>& shape, double centre, const double* w,
               const double* g, std::int64_t lo, std::int64_t hi, double* s) {
    switch (isa) {
        case VectorIsa::Avx512: return wing_sums_avx512(shape, centre, w, g, lo, hi, s);
        case VectorIsa::Avx2: return wing_sums_avx2(shape, centre, w, g, lo, hi, s);
        default: return wing_sums_scalar(shape, centre, w, g, lo, hi, s);
    }
}

/// Adds to column p of d_eps (P columns of n), at points lo .. hi − 1, the linear
/// form c[p] of V, ∂V/∂x, x·∂V/∂x and ∂V/∂y; point by point.
void wing_tangent_scalar(const VoigtShape<double>& shape, double centre, const double* w,
                         std::int64_t lo, std::int64_t hi, const std::array<double, 4>* c,
                         std::size_t P, std::size_t n, double* d_eps) {
    // Computes V and its partials once per point and applies them to all P directions. The P
    // columns are strided by n, so direction p of point j sits at p·n + j.
    for (std::int64_t j = lo; j < hi; ++j) {
        const VoigtPoint<double> v = voigt_point(shape, w[j] - centre);
        const double xvx = v.x * v.vx;
        for (std::size_t p = 0; p < P; ++p) {
            // Example: P = 2, n = 1000, p = 1, j = 5 gives d_eps[1005]. The value is added, so the
            // caller's prior contents persist.
            double& d = d_eps[p * n + static_cast<std::size_t>(j)];
            d += c[p][0] * v.v + c[p][1] * v.vx + c[p][2] * xvx + c[p][3] * v.vy;
        }
    }
}

// The vector form of wing_tangent_scalar. Each direction's W consecutive entries in its column are
// loaded, added to and stored back. The tail uses the scalar loop, and since both add, their order
// does not matter.
template <int W>
[[gnu::always_inline]] inline void wing_tangent_blocks(const VoigtShape<double>& shape,
                                                       double centre, const double* w,
                                                       std::int64_t lo, std::int64_t hi,
                                                       const std::array<double, 4>* c,
                                                       std::size_t P, std::size_t n,
                                                       double* d_eps) {
    using V = simd::Vd<W>;
    std::int64_t j = lo;
    for (; j + W <= hi; j += W) {
        const VoigtPoint<V> v = voigt_point(shape, simd::load<W>(w + j) - centre);
        const V xvx = v.x * v.vx;
        for (std::size_t p = 0; p < P; ++p) {
            double* d = d_eps + p * n + static_cast<std::size_t>(j);
            simd::store<W>(d, simd::load<W>(d) + (c[p][0] * v.v + c[p][1] * v.vx + c[p][2] * xvx +
                                                  c[p][3] * v.vy));
        }
    }
    // Points j .. hi − 1 were not covered by any block. The blocks and the tail never touch the
    // same entry.
    wing_tangent_scalar(shape, centre, w, j, hi, c, P, n, d_eps);
}

PLASMETRA_SIMD_TARGET("avx512f")
void wing_tangent_avx512(const VoigtShape<double>& shape, double centre, const double* w,
                         std::int64_t lo, std::int64_t hi, const std::array<double, 4>* c,
                         std::size_t P, std::size_t n, double* d_eps) {
    wing_tangent_blocks<8>(shape, centre, w, lo, hi, c, P, n, d_eps);
}

PLASMETRA_SIMD_TARGET("avx2")
void wing_tangent_avx2(const VoigtShape<double>& shape, double centre, const double* w,
                       std::int64_t lo, std::int64_t hi, const std::array<double, 4>* c,
                       std::size_t P, std::size_t n, double* d_eps) {
    wing_tangent_blocks<4>(shape, centre, w, lo, hi, c, P, n, d_eps);
}

// Dispatches like wing_sums. The same shape, centre and coefficients go to whichever kernel runs.
void wing_tangent(VectorIsa isa, const VoigtShape<double>& shape, double centre, const double* w,
                  std::int64_t lo, std::int64_t hi, const std::array<double, 4>* c, std::size_t P,
                  std::size_t n, double* d_eps) {
    switch (isa) {
        case VectorIsa::Avx512: return wing_tangent_avx512(shape, centre, w, lo, hi, c, P, n, d_eps);
        case VectorIsa::Avx2: return wing_tangent_avx2(shape, centre, w, lo, hi, c, P, n, d_eps);
        default: return wing_tangent_scalar(shape, centre, w, lo, hi, c, P, n, d_eps);
    }
}

}  // namespace

// Runs the plain emission computation once, filling emission and recording per line whether it was
// kept and its point range lo .. hi. Then, for each kept line with a non-empty range, it stores
// the line's value, shape and partials of amplitude, centre, sigma and gamma. Ion records hold
// density and partition partials over the inputs, for adjoint and tangent to reuse. Input slots
// used here: 0 temperature, 1 electron density, 2 + e element e's ratio.
EmissionLinearization::EmissionLinearization(double temperature, double electron_density,
                                             double length, const double* ratios,
                                             std::int32_t n_elements, const PlasmaData* data,
                                             const double* wavelengths, std::int64_t n,
                                             const double* aki_values,
                                             const double* stark_multipliers,
                                             std::vector<double>& emission)
    : n_elements_(n_elements), w_(wavelengths), n_(n) {
    WalkRecord record;
    WalkRecorder recorder(record);
    compute_emission_coeff<double, double, WalkRecorder>(
        temperature, electron_density, length, ratios, n_elements, data, wavelengths, n, emission,
        aki_values, stark_multipliers, recorder);
    // With no wavelengths, lines_ and ions_ stay empty, so adjoint adds nothing and tangent writes
    // nothing.
    if (n == 0) return;

    const std::size_t n_in = static_cast<std::size_t>(n_inputs());
    const MixtureState<double> mix =
        mixture_state(temperature, electron_density, ratios, n_elements, data);
    const PlasmaState<double> plasma = make_plasma_state(temperature, electron_density, length);

    // Stage fractions' partials in (T, n_e), then those of the charge per mass,
    // whose ratio partials are each element's charge per stage over its mass.
    const auto stride = static_cast<std::size_t>(mix.stride);
    // One (∂/∂T, ∂/∂n_e) pair per cell e·stride + stage, matching mix.populations' layout.
    std::vector<std::array<double, 2>> d_population(mix.populations.size(), {0.0, 0.0});
    std::vector<double> d_charge(n_in, 0.0);
    {
        // Stage populations for one element at a time, reused across elements; stride bounds every
        // element's stage count.
        std::vector<D2> p(stride);
        const D2 t = D2::variable(temperature, 0);
        const D2 ne = D2::variable(electron_density, 1);
        for (std::int32_t e = 0; e < n_elements; ++e) {
            const auto ue = static_cast<std::size_t>(e);
            const auto ns = static_cast<std::int32_t>(data->n_stages[ue]);
            population_levels(data, e, t, ne, p.data(), ns);
            for (std::int32_t s = 0; s < ns; ++s)
                d_population[ue * stride + static_cast<std::size_t>(s)] = p[static_cast<std::size_t>(s)].d;
            // With one stage the charge sum from stage 1 is zero, so the element adds nothing and
            // its ratio slot stays 0.
            if (ns < 2) continue;
            D2 z(0.0);
            // z is the sum of j·P_j over stages, carrying its (T, n_e) partials with it.
            for (std::int32_t j = 1; j < ns; ++j) z = z + static_cast<double>(j) * p[static_cast<std::size_t>(j)];
            const double per_mass = ratios[ue] / data->masses[ue];
            d_charge[0] += per_mass * z.d[0];
            d_charge[1] += per_mass * z.d[1];
            // The charge is linear in each ratio, so its ratio partial is z over mass, with no
            // derivative term.
            d_charge[2 + ue] = z.v / data->masses[ue];
        }
    }

    // Six seed directions for line_core: 0 T, 1 n_e, 2 ion density, 3 partition, 4 aki, 5 stark
    // multiplier.
    const D6 t6 = D6::variable(temperature, 0);
    const D6 ne6 = D6::variable(electron_density, 1);
    const PlasmaState<D6> plasma6 = make_plasma_state(t6, ne6, D6(length));
    // Running global line index, so that l = first + i indexes record, aki_values and
    // stark_multipliers across all groups.
    std::size_t l0 = 0;
    for (const IonLineData& group : data->line_groups) {
        const std::size_t first = l0;
        l0 += group.lines.size();
        bool have_ion = false;
        IonState<double> ion{0.0, 0.0};
        for (std::size_t i = 0; i < group.lines.size(); ++i) {
            const std::size_t l = first + i;
            // Lines dropped by the recorded walk, or with an empty range, get no Line entry and so
            // never enter adjoint or tangent.
            if (!record.kept[l] || record.hi[l] <= record.lo[l]) continue;
            // The ion is built lazily, on the group's first surviving line. A group with no
            // surviving lines adds no Ion, and ions_.size() − 1 is always this group's ion.
            if (!have_ion) {
                ion = ion_state(plasma, ratios, mix, data, group);
                ions_.push_back(Ion{std::vector<double>(n_in, 0.0), std::vector<double>(n_in, 0.0)});
                Ion& d = ions_.back();
                // density = P_es · ratio_e·n_e/mass_e/charge
                const auto e = static_cast<std::size_t>(group.element_index);
                const std::size_t cell = e * stride + static_cast<std::size_t>(group.stage);
                const double population = mix.populations[cell];
                // The element's density, ratio·n_e/mass/charge; the charge also depends on every
                // input through d_charge.
                const double element_density = ratios[e] * electron_density / data->masses[e] / mix.charge;
                const double over_charge = element_density / mix.charge;
                // Quotient rule for element_density: ∂(…/charge) =
                // −element_density/charge·∂charge, then the explicit n_e and ratio_e terms below.
                for (std::size_t k = 0; k < n_in; ++k) d.d_density[k] = -over_charge * d_charge[k];
                d.d_density[1] += ratios[e] / data->masses[e] / mix.charge;
                d.d_density[2 + e] += electron_density / data->masses[e] / mix.charge;
                // Product rule on density = population·element_density: first
                // population·∂element_density, then the population's own (T, n_e) partials times
                // element_density.
                for (std::size_t k = 0; k < n_in; ++k) d.d_density[k] *= population;
                d.d_density[0] += d_population[cell][0] * element_density;
                d.d_density[1] += d_population[cell][1] * element_density;
                const IonLevels& levels =
                    data->levels[static_cast<std::size_t>(data->level_offsets[e]) +
                                 static_cast<std::size_t>(group.stage)];
                // Only the temperature partial is set; the partition function gets no other input,
                // so the other slots stay zero.
                d.d_partition[0] = partition_function(levels, D1::variable(temperature, 0) * k_eV).d[0];
                have_ion = true;
            }
            const EmissionLine& line = group.lines[i];
            // A null override array falls back to the line's stored value.
            const double aki = aki_values ? aki_values[l] : line.aki;
            const double mult = stark_multipliers ? stark_multipliers[l] : line.stark_mult;
            // Density and partition enter as independent variables 2 and 3. adjoint and tangent
            // later map them onto the inputs through the Ion's partials.
            const IonState<D6> ion6{D6::variable(ion.density, 2), D6::variable(ion.partition, 3)};
            const LineCore<D6> core = line_core(plasma6, ion6, group.mass, line,
                                                D6::variable(aki, 4), D6::variable(mult, 5));
            const D6 centre = line.wavelength + stark_shift<D6>(plasma6, core, line);
            const D6 amplitude = core.eps * 1e9;
            // partials rows are amplitude, centre, sigma and gamma in that order, and adjoint's
            // g_out and tangent's d_out use the same order.
            lines_.push_back(Line{l, ions_.size() - 1, record.lo[l], record.hi[l], amplitude.v,
                                  centre.v, VoigtShape<double>(core.sigma.v, core.gamma.v),
                                  core.sigma.v, core.gamma.v,
                                  {amplitude.d, centre.d, core.sigma.d, core.gamma.d}});
        }
    }
}

// Reverse pass. g_eps holds n gradients on emission; results are added into g_inputs, g_aki and
// g_stark, which are never cleared here. Each line's four point sums become gradients on its four
// outputs, then on its six locals. Density and partition are pooled per ion and mapped onto all
// inputs once, after the line loop.
void EmissionLinearization::adjoint(const double* g_eps, double* g_inputs, double* g_aki,
                                    double* g_stark) const {
    const VectorIsa isa = vector_isa();
    // One slot per ion, indexed by line.ion.
    std::vector<double> g_density(ions_.size(), 0.0), g_partition(ions_.size(), 0.0);
    WingPoll poll;
    for (const Line& line : lines_) {
        poll.after(line.hi - line.lo);
        const VoigtShape<double>& shape = line.shape;
        double s[4];
        // s0 .. s3 hold Σg·V, Σg·∂V/∂x, Σg·x·∂V/∂x and Σg·∂V/∂y over the line's recorded range.
        wing_sums(isa, shape, line.centre, w_, g_eps, line.lo, line.hi, s);
        const double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
        // value = amplitude·scale·V(x, y), x = (w − centre)·q, y = γ·q,
        // q = 1/(σ√2), scale = 1/(σ√(2π)).
        const double as = line.amplitude * shape.scale;
        const double y = line.gamma * shape.q;
        // Chain rule through the comment above: ∂/∂amplitude = scale·V; ∂/∂centre = −as·q·∂V/∂x
        // since ∂x/∂centre = −q. scale, x and y each scale as 1/σ, giving −as/σ·(V + x·∂V/∂x +
        // y·∂V/∂y). ∂/∂γ = as·q·∂V/∂y.
        const double g_out[4] = {shape.scale * s0, -as * shape.q * s1, -as / line.sigma * (s0 + s2 + y * s3),
                                 as * shape.q * s3};
        double g6[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (int o = 0; o < 4; ++o)
            for (int k = 0; k < 6; ++k)
                g6[k] += adjoint_term(g_out[o], line.partials[static_cast<std::size_t>(o)]
                                                             [static_cast<std::size_t>(k)]);
        // Slots 0 and 1 are T and n_e in both the D6 seeds and the inputs, so they pass straight
        // through.
        g_inputs[0] += g6[0];
        g_inputs[1] += g6[1];
        g_density[line.ion] += g6[2];
        g_partition[line.ion] += g6[3];
        // Null gradient arrays skip the aki and stark outputs; line.index is the global line
        // number l.
        if (g_aki) g_aki[line.index] += g6[4];
        if (g_stark) g_stark[line.index] += g6[5];
    }
    // Density and partition gradients reach every input, ratios included, only through the per-ion
    // partials.
    const auto n_in = static_cast<std::size_t>(n_inputs());
    for (std::size_t i = 0; i < ions_.size(); ++i)
        for (std::size_t k = 0; k < n_in; ++k)
            g_inputs[k] += adjoint_term(g_density[i], ions_[i].d_density[k]) +
                           adjoint_term(g_partition[i], ions_[i].d_partition[k]);
}

// Forward pass for P directions. d_inputs holds P rows of n_inputs() values; d_eps receives P
// columns of n points and is overwritten, not added to.
void EmissionLinearization::tangent(const double* d_inputs, std::int32_t P, double* d_eps) const {
    const auto n_in = static_cast<std::size_t>(n_inputs());
    // A negative P is treated as zero directions.
    const auto np = static_cast<std::size_t>(P < 0 ? 0 : P);
    const auto n = static_cast<std::size_t>(n_);
    const VectorIsa isa = vector_isa();
    // Zeroing first is needed because the wing kernels only add into d_eps.
    std::fill(d_eps, d_eps + np * n, 0.0);
    // Per ion and direction: the directional derivatives of density and partition.
    std::vector<double> d_density(ions_.size() * np), d_partition(ions_.size() * np);
    // Each ion's directional derivatives of density and partition, one per direction, shared by
    // all its lines.
    for (std::size_t i = 0; i < ions_.size(); ++i) {
        for (std::size_t p = 0; p < np; ++p) {
            const double* d = d_inputs + p * n_in;
            double a = 0.0, b = 0.0;
            for (std::size_t k = 0; k < n_in; ++k) {
                a += tangent_term(ions_[i].d_density[k], d[k]);
                b += tangent_term(ions_[i].d_partition[k], d[k]);
            }
            d_density[i * np + p] = a;
            d_partition[i * np + p] = b;
        }
    }
    // value = amplitude·scale·V: its derivative is a linear form in V, ∂V/∂x,
    // x·∂V/∂x and ∂V/∂y with per-line coefficients for each direction.
    std::vector<std::array<double, 4>> coefficients(np);
    WingPoll poll;
    for (const Line& line : lines_) {
        // Counts points times directions, since each point does work for all P.
        poll.after((line.hi - line.lo) * static_cast<std::int64_t>(np));
        const VoigtShape<double>& shape = line.shape;
        const double as = line.amplitude * shape.scale;
        const double y = line.gamma * shape.q;
        for (std::size_t p = 0; p < np; ++p) {
            // Only the first four D6 seeds have tangent directions here; aki and stark have none,
            // so partials columns 4 and 5 are not read.
            const double local[4] = {d_inputs[p * n_in], d_inputs[p * n_in + 1],
                                     d_density[line.ion * np + p], d_partition[line.ion * np + p]};
            double d_out[4];
            for (std::size_t o = 0; o < 4; ++o) {
                d_out[o] = 0.0;
                for (std::size_t k = 0; k < 4; ++k)
                    d_out[o] += tangent_term(line.partials[o][k], local[k]);
            }
            const double rel_sigma = d_out[2] / line.sigma;
            // The same chain rule as in adjoint, grouped by the four point functions: V gets
            // d_amplitude·scale − as·dσ/σ; x·∂V/∂x gets −as·dσ/σ; ∂V/∂y gets as·(q·dγ − y·dσ/σ).
            coefficients[p] = {d_out[0] * shape.scale - as * rel_sigma, -as * shape.q * d_out[1],
                               -as * rel_sigma, as * (shape.q * d_out[3] - y * rel_sigma)};
        }
        wing_tangent(isa, shape, line.centre, w_, line.lo, line.hi, coefficients.data(), np, n,
                     d_eps);
    }
}

}  // namespace plasmetra::physics
