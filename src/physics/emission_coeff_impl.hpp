#pragma once
/// Bodies of the emission-coefficient kernel and its building blocks. Include
/// this only in the translation units that instantiate the kernel for a scalar
/// type; everyone else includes physics/emission_coeff.hpp.
///
/// Every formula is evaluated operation by operation in one fixed order (the
/// build forbids contraction into fused multiply-adds), so that the double
/// instance, the dual instances and a replayed pass agree bit for bit in value.

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "physics/constants.hpp"
#include "physics/emission_coeff.hpp"
#include "physics/interrupt.hpp"
#include "physics/planck.hpp"
#include "physics/population_levels.hpp"
#include "physics/simd.hpp"
#include "physics/voigt.hpp"
#include "physics/wing_walk.hpp"

namespace plasmetra::physics {

/// Quantities of the plasma that every line shares.
template <class T>
struct PlasmaState {
    T temperature;       ///< K
    T electron_density;  ///< m⁻³
    T length;            ///< m
    T kT_eV;             ///< eV
    T kT_J;              ///< J
    T lgT;               ///< log10 of the temperature in K
};

template <class T>
PlasmaState<T> make_plasma_state(const T& temperature, const T& electron_density,
                                 const T& length) {
    using std::log10;
    return PlasmaState<T>{temperature,      electron_density,   length,
                          k_eV * temperature, k_J * temperature, log10(temperature)};
}

/// Quantities of one emitting ion (a line group).
template <class T>
struct IonState {
    T density;    ///< stage fraction times element density, m⁻³
    T partition;  ///< partition function at kT_eV
};

/// What one line contributes that every grid point shares: its integrated
/// emission coefficient and the widths of its profile.
template <class T>
struct LineCore {
    T eps;         ///< integrated emission coefficient ε, W·m⁻³·sr⁻¹
    T sigma;       ///< Doppler standard deviation, nm
    T gamma;       ///< Stark half width at half maximum, nm
    T stark_poly;  ///< 10^(width polynomial in log10 T), shared by width and shift
};

/// ε, widths and Stark polynomial of `line` of an ion of atomic mass `mass` (u),
/// with Einstein coefficient `aki` (s⁻¹) and Stark multiplier `stark_mult`.
template <class T>
LineCore<T> line_core(const PlasmaState<T>& plasma, const IonState<T>& ion, double mass,
                      const EmissionLine& line, const T& aki, const T& stark_mult) {
    using std::exp;
    using std::pow;
    using std::sqrt;
    const T eps = (line.ek - line.ei) * e_over_4pi * aki *
                  (ion.density * (exp(-line.ek / plasma.kT_eV) * (line.g_k / ion.partition)));
    const T sigma = line.wavelength * sqrt(plasma.kT_J / (mass * m_u * c_light * c_light));
    // Stark full width at the reference density is 10^(polynomial) / 10 nm; it
    // scales linearly with the electron density (in cm⁻³), halved for the HWHM.
    const T stark_poly =
        pow(10.0, line.stark_a2 * plasma.lgT * plasma.lgT + (line.stark_a1 * plasma.lgT + line.stark_a0));
    const T gamma = stark_mult * (stark_poly / 10.0 * plasma.electron_density /
                                  line.stark_ref_density * 1e-6 * 0.5);
    return LineCore<T>{eps, sigma, gamma, stark_poly};
}

/// One line's emission: its core, profile and peak.
template <class T>
struct LineEmission : LineCore<T> {
    VoigtShape<T> shape;
    T peak_radiance;   ///< B·(1 − exp(−τ₀)), W·m⁻³·sr⁻¹ per m
};

/// Emission of `line` (see line_core), with its profile and its peak radiance
/// through a slab of the plasma's length. The peak's 1 − exp(−τ₀) is −expm1(−τ₀):
/// from exp it would be 0 below τ₀ ≈ 1e-16, and the selection of the lines and the
/// cut of their wings would take such a line for one that does not emit.
template <class T>
LineEmission<T> line_emission(const PlasmaState<T>& plasma, const IonState<T>& ion, double mass,
                              const EmissionLine& line, const T& aki, const T& stark_mult) {
    using std::expm1;
    const LineCore<T> core = line_core(plasma, ion, mass, line, aki, stark_mult);
    VoigtShape<T> shape(core.sigma, core.gamma);
    const T phi0 = shape(0.0);
    const T planck = blackbody_irradiance(line.wavelength, plasma.temperature);
    const T tau = 1e9 * core.eps * phi0 * plasma.length / planck;
    const T peak = planck * -expm1(-tau);
    return LineEmission<T>{core, shape, peak};
}

/// Stark shift (nm) of `line`: the width polynomial's value times the shift
/// polynomial, without the density scaling, the halving or the multiplier.
template <class T>
T stark_shift(const PlasmaState<T>& plasma, const LineCore<T>& core, const EmissionLine& line) {
    return core.stark_poly *
           (line.stark_b2 * plasma.lgT * plasma.lgT + (line.stark_b1 * plasma.lgT + line.stark_b0)) /
           10.0;
}

/// Index of the first grid point above `wavelength` (the number of points at or
/// below it), by binary search.
inline std::int64_t grid_split(const double* w, std::int64_t n, double wavelength) {
    return std::upper_bound(w, w + n, wavelength) - w;
}

/// grid_split of `count` wavelengths into splits[0 .. count − 1]: for each the
/// probes of std::upper_bound (so the same index, even on a grid that is not
/// ascending), the searches in lockstep, a few at a time. One search on a fine
/// grid waits for each of its loads in turn, mostly from beyond the first-level
/// cache, and mispredicts half of its jumps; side by side and without jumps,
/// the loads of different searches overlap. n ≥ 1.
inline void grid_splits(const double* w, std::int64_t n, const double* wavelengths,
                        std::size_t count, std::int64_t* splits) {
    constexpr std::size_t lanes = 8;
    for (std::size_t b = 0; b < count; b += lanes) {
        const std::size_t m = std::min(lanes, count - b);
        std::int64_t first[lanes], len[lanes];
        for (std::size_t i = 0; i < m; ++i) first[i] = 0, len[i] = n;
        for (bool searching = true; searching;) {
            searching = false;
            for (std::size_t i = 0; i < m; ++i) {
                // A finished search (len 0) reads a point it ignores; all ones in
                // `right` where the answer lies above the probe.
                const std::int64_t half = len[i] >> 1;
                const double probe = w[std::min(first[i] + half, n - 1)];
                const std::int64_t right =
                    -static_cast<std::int64_t>((len[i] > 0) & !(wavelengths[b + i] < probe));
                first[i] += (half + 1) & right;
                len[i] = half + ((len[i] - 2 * half - 1) & right);
                searching |= len[i] > 0;
            }
        }
        for (std::size_t i = 0; i < m; ++i) splits[b + i] = first[i];
    }
}

/// Walks the two wings of one line from the split index `k` (grid_split of the
/// unshifted wavelength) and hands each value that the walk policy accepts to
/// `sink(j, v)`. The profile is centred at `centre`; values are profile times
/// `amplitude`. The left walk starts at k (at the last point when k is the grid
/// size) and goes down, the right walk starts one above and goes up; each stops
/// at the first value the policy refuses (for the plain policy: the first value
/// not above `cutoff`). Only w[0 .. n − 1] is read; n ≥ 1.
template <class T, class Walk, class Sink>
void walk_line_wings(const VoigtShape<T>& shape, const T& centre, const T& amplitude,
                     const double* w, std::int64_t n, std::int64_t k, const T& cutoff,
                     std::size_t line, Walk& walk, Sink&& sink) {
    const std::int64_t start = k < n ? k : n - 1;
    std::int64_t j = start;
    for (; j >= 0; --j) {
        const T v = shape(w[j] - centre) * amplitude;
        if (!walk.extend(line, WingSide::Left, j, v > cutoff)) break;
        sink(j, v);
    }
    walk.wing_end(line, WingSide::Left, j);
    for (j = start + 1; j < n; ++j) {
        const T v = shape(w[j] - centre) * amplitude;
        if (!walk.extend(line, WingSide::Right, j, v > cutoff)) break;
        sink(j, v);
    }
    walk.wing_end(line, WingSide::Right, j);
}

/// Walk policies that let the double kernel walk in blocks (see NoWalkRecord).
template <class Walk>
concept WalkFollowsValues = requires { requires Walk::follows_values; };
template <class Walk>
concept WalkReplaysBounds = requires(const Walk& walk, std::size_t line, WingSide side) {
    { walk.replayed_bound(line, side) } -> std::convertible_to<std::int64_t>;
};

/// Adds the wings of one line to `out` as walk_line_wings walks them: for the
/// double kernel in blocks of the vector unit `isa` where the walk policy allows
/// (the same values, stops and policy calls), otherwise point by point. Returns
/// the number of values deposited.
template <class T, class Walk>
std::int64_t deposit_line_wings(const VoigtShape<T>& shape, const T& centre, const T& amplitude,
                                const double* w, std::int64_t n, std::int64_t k, const T& cutoff,
                                std::size_t line, Walk& walk, VectorIsa isa, std::vector<T>& out) {
    if constexpr (std::is_same_v<T, double> &&
                  (WalkFollowsValues<Walk> || WalkReplaysBounds<Walk>)) {
        if (isa != VectorIsa::Scalar) {
            const std::int64_t start = k < n ? k : n - 1;
            if constexpr (WalkFollowsValues<Walk>) {
                const WingStops stops = walk_wings_vector(isa, shape, centre, amplitude, w, n,
                                                          start, cutoff, out.data());
                walk.wing_end(line, WingSide::Left, stops.left);
                walk.wing_end(line, WingSide::Right, stops.right);
                return stops.right - stops.left - 1;
            } else {
                // The point-by-point walks deposit from start down to the left bound
                // (not below 0) and from start + 1 up to before the right bound (not
                // beyond the grid): together one range.
                const std::int64_t lo = std::min(
                    std::max<std::int64_t>(walk.replayed_bound(line, WingSide::Left), 0), start + 1);
                const std::int64_t hi =
                    std::max(std::min(walk.replayed_bound(line, WingSide::Right), n), start + 1);
                deposit_wing_vector(isa, shape, centre, amplitude, w, lo, hi, out.data());
                walk.wing_end(line, WingSide::Left, lo - 1);
                walk.wing_end(line, WingSide::Right, hi);
                return hi - lo;
            }
        }
    }
    std::int64_t deposited = 0;
    walk_line_wings(shape, centre, amplitude, w, n, k, cutoff, line, walk,
                    [&](std::int64_t j, const T& v) {
                        T& slot = out[static_cast<std::size_t>(j)];
                        slot = slot + v;
                        ++deposited;
                    });
    return deposited;
}

/// Stage fractions of every element (one row of `stride` = max_stages + 1 per
/// element) and the charge per unit mass of the mixture: with the element
/// densities of ion_state, the ions carry exactly the electron density.
template <class T>
struct MixtureState {
    std::vector<T> populations;
    std::int32_t stride = 0;
    T charge;
};

template <class T>
MixtureState<T> mixture_state(const T& temperature, const T& electron_density, const T* ratios,
                              std::int32_t n_elements, const PlasmaData* data) {
    MixtureState<T> mix;
    // The cell count is formed in 32 bits; a negative one is a length error.
    mix.stride = data->max_stages + 1;
    const std::int64_t cells = static_cast<std::int64_t>(n_elements) * mix.stride;
    if (cells < 0 || static_cast<std::int32_t>(static_cast<std::uint32_t>(cells)) < 0)
        throw std::length_error("cannot create std::vector larger than max_size()");
    mix.populations.resize(static_cast<std::size_t>(cells));
    for (std::int32_t e = 0; e < n_elements; ++e) {
        const auto ue = static_cast<std::size_t>(e);
        population_levels(data, e, temperature, electron_density,
                          mix.populations.data() + ue * static_cast<std::size_t>(mix.stride),
                          static_cast<std::int32_t>(data->n_stages[ue]));
    }
    mix.charge = T(0.0);
    for (std::int32_t e = 0; e < n_elements; ++e) {
        const auto ue = static_cast<std::size_t>(e);
        const std::uint32_t ns = data->n_stages[ue];
        if (ns < 2) continue;
        const T* p = mix.populations.data() + ue * static_cast<std::size_t>(mix.stride);
        T z(0.0);
        for (std::uint32_t j = 1; j < ns; ++j) z = z + static_cast<double>(j) * p[j];
        mix.charge = mix.charge + ratios[ue] / data->masses[ue] * z;
    }
    return mix;
}

/// Density and partition function of the ion of line group `group`.
template <class T>
IonState<T> ion_state(const PlasmaState<T>& plasma, const T* ratios, const MixtureState<T>& mix,
                      const PlasmaData* data, const IonLineData& group) {
    const auto e = static_cast<std::size_t>(group.element_index);
    const auto s = static_cast<std::size_t>(group.stage);
    const IonLevels& levels = data->levels[static_cast<std::size_t>(data->level_offsets[e]) + s];
    // Element density (m⁻³): ratio per mass over the charge per mass.
    const T element_density = ratios[e] * plasma.electron_density / data->masses[e] / mix.charge;
    return IonState<T>{mix.populations[e * static_cast<std::size_t>(mix.stride) + s] * element_density,
                       partition_function(levels, plasma.kT_eV)};
}

/// The lines of group `group` that can lie within [w_first, w_last]: from the
/// first one not below w_first up to, not including, the next one above w_last
/// (the rest of the group is not looked at). Lines are ascending within an ion;
/// where a table is not, lines inside the span that lie below w_first are not in
/// range either.
struct LineSpan {
    std::size_t begin;
    std::size_t end;
};
inline LineSpan lines_in_range(const IonLineData& group, double w_first, double w_last) {
    std::size_t i = 0;
    const std::size_t n = group.lines.size();
    for (; i < n && group.lines[i].wavelength < w_first; ++i) {}
    std::size_t end = i;
    for (; end < n && !(group.lines[end].wavelength > w_last); ++end) {}
    return LineSpan{i, end};
}

/// Calls `visit(line_index, line, emission)` for every line of `data` that is in
/// range of the grid, in global line order, computing each ion's state once (on
/// its first line in range). A line below w[0] is skipped; a line above w[n − 1]
/// ends its group (the rest of the group is not looked at, but still counts in
/// the global index). Polls for an interruption once per group.
template <class T, class L, class Visit>
void for_each_line_in_range(const PlasmaState<T>& plasma, const T* ratios,
                            const MixtureState<T>& mix, const PlasmaData* data, const double* w,
                            std::int64_t n, const L* aki_values, const L* stark_multipliers,
                            Visit&& visit) {
    std::size_t l0 = 0;
    for (const IonLineData& group : data->line_groups) {
        poll_interrupt();
        const std::size_t first = l0;
        l0 += group.lines.size();
        const LineSpan span = lines_in_range(group, w[0], w[n - 1]);
        if (span.begin == span.end) continue;
        const IonState<T> ion = ion_state(plasma, ratios, mix, data, group);
        for (std::size_t i = span.begin; i < span.end; ++i) {
            const EmissionLine& line = group.lines[i];
            if (line.wavelength < w[0]) continue;  // only where a table is not ascending
            const std::size_t l = first + i;
            const T aki = aki_values ? T(aki_values[l]) : T(line.aki);
            const T mult = stark_multipliers ? T(stark_multipliers[l]) : T(line.stark_mult);
            visit(l, line, line_emission(plasma, ion, group.mass, line, aki, mult));
        }
    }
}

/// What pass 1 of the kernel computed of a line in range, kept for pass 2: every
/// costly part (Boltzmann factor, widths, Stark polynomial, peak radiance).
/// Pass 2 rebuilds only the profile constants of the lines it deposits (two
/// divisions and a few products, the same values): keeping them too would
/// triple this buffer, and a buffer of 20 doubles for every line in range beside
/// the result made the allocator hand fresh pages to every call.
template <class T>
struct LineInRange {
    std::size_t index;  ///< global line index
    const EmissionLine* line;
    LineCore<T> core;
    T peak_radiance;
    std::int64_t split;  ///< grid_split of the line's wavelength, or −1 when not searched
};

template <class T, class L, class Walk>
void compute_emission_coeff(const T& temperature, const T& electron_density, const T& length,
                            const T* ratios, std::int32_t n_elements, const PlasmaData* data,
                            const double* wavelengths, std::int64_t n_wavelengths,
                            std::vector<T>& out, const std::type_identity_t<L>* aki_values,
                            const std::type_identity_t<L>* stark_multipliers, Walk& walk) {
    // A negative count becomes a huge size: std::length_error.
    out.assign(static_cast<std::size_t>(n_wavelengths), T(0.0));
    walk.begin(total_line_count(*data));
    if (n_wavelengths == 0) return;
    const double* w = wavelengths;
    const std::int64_t n = n_wavelengths;
    const VectorIsa isa = std::is_same_v<T, double> ? vector_isa() : VectorIsa::Scalar;

    const MixtureState<T> mix =
        mixture_state(temperature, electron_density, ratios, n_elements, data);
    const PlasmaState<T> plasma = make_plasma_state(temperature, electron_density, length);

    // Pass 1: every line in range, and the strongest peak radiance.
    std::vector<LineInRange<T>> lines;
    {
        std::size_t at_most = 0;
        for (const IonLineData& group : data->line_groups) {
            const LineSpan span = lines_in_range(group, w[0], w[n - 1]);
            at_most += span.end - span.begin;
        }
        lines.reserve(at_most);
    }
    T max_peak(0.0);
    for_each_line_in_range(plasma, ratios, mix, data, w, n, aki_values, stark_multipliers,
                           [&](std::size_t l, const EmissionLine& line, const LineEmission<T>& emission) {
                               if (emission.peak_radiance > max_peak) max_peak = emission.peak_radiance;
                               lines.push_back(
                                   LineInRange<T>{l, &line, emission, emission.peak_radiance, -1});
                           });
    const T threshold = data->accuracy * max_peak;
    const T cutoff = max_peak > 0.0 ? threshold / length : T(0.0);

    // Where the walks of the lines that reach the threshold start, searched side
    // by side (pass 2 searches for any other line a walk policy keeps).
    {
        std::vector<double> wavelength;
        for (const LineInRange<T>& in : lines)
            if (!(in.peak_radiance < threshold)) wavelength.push_back(in.line->wavelength);
        std::vector<std::int64_t> split(wavelength.size());
        grid_splits(w, n, wavelength.data(), wavelength.size(), split.data());
        std::size_t s = 0;
        for (LineInRange<T>& in : lines)
            if (!(in.peak_radiance < threshold)) in.split = split[s++];
    }

    // Pass 2, group by group: deposit the wings of every line that reaches the
    // threshold. On a fine grid one group deposits billions of values: poll for an
    // interruption once per group and after each line that brings the count since
    // the last poll to 2^16 or more (the wing loops themselves stay free of calls).
    std::size_t next = 0;
    std::size_t group_end = 0;  // global index one past the group's last line
    std::int64_t deposited = 0;
    for (const IonLineData& group : data->line_groups) {
        poll_interrupt();
        group_end += group.lines.size();
        for (; next < lines.size() && lines[next].index < group_end; ++next) {
            const LineInRange<T>& in = lines[next];
            // Written as "not below" so that a NaN peak is kept, as it is in the
            // deposition of a NaN spectrum.
            if (!walk.keep(in.index, !(in.peak_radiance < threshold))) continue;
            const T centre = in.line->wavelength + stark_shift<T>(plasma, in.core, *in.line);
            const T amplitude = in.core.eps * 1e9;
            const std::int64_t k = in.split >= 0 ? in.split : grid_split(w, n, in.line->wavelength);
            const VoigtShape<T> shape(in.core.sigma, in.core.gamma);
            deposited += deposit_line_wings(shape, centre, amplitude, w, n, k, cutoff, in.index,
                                            walk, isa, out);
            if (deposited >= (std::int64_t{1} << 16)) {
                poll_interrupt();
                deposited = 0;
            }
        }
    }
}

template <class T, class L>
void compute_emission_coeff(const T& temperature, const T& electron_density, const T& length,
                            const T* ratios, std::int32_t n_elements, const PlasmaData* data,
                            const double* wavelengths, std::int64_t n_wavelengths,
                            std::vector<T>& out, const std::type_identity_t<L>* aki_values,
                            const std::type_identity_t<L>* stark_multipliers) {
    NoWalkRecord walk;
    compute_emission_coeff<T, L, NoWalkRecord>(temperature, electron_density, length, ratios,
                                               n_elements, data, wavelengths, n_wavelengths, out,
                                               aki_values, stark_multipliers, walk);
}

}  // namespace plasmetra::physics
