#pragma once
/// Spectral emission coefficient of all emission lines of a plasma under
/// Saha-Boltzmann equilibrium: each line a Voigt profile (Doppler and Stark
/// widths) whose area is the line's emission coefficient. Lines whose peak
/// radiance is below `accuracy` times the strongest peak are dropped; each line's
/// wings end where emission coefficient times length falls to that threshold.
///
/// The kernel is a template over the scalar type of everything that can be
/// differentiated: T for temperature, electron density, length, ratios and the
/// result, L for the per-line Einstein A values and Stark multipliers (converted
/// to T). The double instance is the forward road; a dual instance gives
/// forward-mode derivatives. A walk policy (see NoWalkRecord) sees and may steer
/// every data-dependent decision of the deposition pass, so that a later sweep can
/// record the decisions of a run and replay them without its own copy of the
/// walk logic.
///
/// Definitions: physics/emission_coeff_impl.hpp (include it only where a new
/// instance is needed); the double instances live in emission_coeff.cpp.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "physics/plasma_data.hpp"

namespace plasmetra::physics {

enum class WingSide { Left, Right };

/// The walk policy of the plain kernel: decides as the data say, records nothing.
///
/// Every walk policy has these four members; apart from begin, the kernel calls
/// them in the deposition pass only (`line` is the global line index):
/// - begin(n_lines): once per call, before anything else is evaluated (also for an
///   empty grid), with the total line count.
/// - keep(line, keep): for each line in range; `keep` is the threshold test;
///   returns whether the line deposits.
/// - extend(line, side, j, above): for each grid point j a wing walk reaches;
///   `above` says whether the value exceeds the cut-off; returns whether the value
///   is deposited (the walk stops at the first false).
/// - wing_end(line, side, stop): after each walk, with the first index the walk did
///   not deposit (−1 or the grid size when it ran off the grid).
///
/// Two optional members let the double kernel walk without asking extend() point
/// by point (physics/wing_walk.hpp); the dual instances always ask:
/// - `static constexpr bool follows_values = true`: extend() returns `above` and
///   does nothing else, so the values alone decide where each walk stops; the
///   kernel walks a block of grid points at once.
/// - replayed_bound(line, side): extend() accepts exactly the points j ≥ bound
///   (left) or j < bound (right), whatever the values; the kernel deposits over
///   those known ranges without comparisons.
/// The other calls are made as for any policy.
struct NoWalkRecord {
    static constexpr bool follows_values = true;
    void begin(std::size_t /*n_lines*/) {}
    bool keep(std::size_t /*line*/, bool keep) { return keep; }
    bool extend(std::size_t /*line*/, WingSide /*side*/, std::int64_t /*j*/, bool above) {
        return above;
    }
    void wing_end(std::size_t /*line*/, WingSide /*side*/, std::int64_t /*stop*/) {}
};

/// The decisions of one deposition pass, per global line index: whether the
/// line was kept, and the grid points lo .. hi − 1 that received its values (the
/// left and right walks together always cover one contiguous range; empty for a
/// line that was dropped or not in range).
struct WalkRecord {
    std::vector<std::uint8_t> kept;
    std::vector<std::int64_t> lo;
    std::vector<std::int64_t> hi;
};

/// Records a run's decisions into a WalkRecord while deciding as the data say.
class WalkRecorder {
public:
    static constexpr bool follows_values = true;
    explicit WalkRecorder(WalkRecord& record) : r_(record) {}
    void begin(std::size_t n_lines) {
        r_.kept.assign(n_lines, 0);
        r_.lo.assign(n_lines, 0);
        r_.hi.assign(n_lines, 0);
    }
    bool keep(std::size_t line, bool keep) {
        r_.kept[line] = keep ? 1 : 0;
        return keep;
    }
    bool extend(std::size_t /*line*/, WingSide /*side*/, std::int64_t /*j*/, bool above) {
        return above;
    }
    void wing_end(std::size_t line, WingSide side, std::int64_t stop) {
        if (side == WingSide::Left)
            r_.lo[line] = stop + 1;
        else
            r_.hi[line] = stop;
    }

private:
    WalkRecord& r_;
};

/// Replays recorded decisions: keeps the recorded lines and walks exactly over the
/// recorded ranges, whatever the values say.
class WalkReplayer {
public:
    explicit WalkReplayer(const WalkRecord& record) : r_(record) {}
    void begin(std::size_t /*n_lines*/) {}
    bool keep(std::size_t line, bool /*keep*/) { return r_.kept[line] != 0; }
    bool extend(std::size_t line, WingSide side, std::int64_t j, bool /*above*/) {
        return side == WingSide::Left ? j >= replayed_bound(line, side)
                                      : j < replayed_bound(line, side);
    }
    std::int64_t replayed_bound(std::size_t line, WingSide side) const {
        return side == WingSide::Left ? r_.lo[line] : r_.hi[line];
    }
    void wing_end(std::size_t /*line*/, WingSide /*side*/, std::int64_t /*stop*/) {}

private:
    const WalkRecord& r_;
};

/// Spectral emission coefficient (W·m⁻³·sr⁻¹ per metre of wavelength) on the
/// ascending grid `wavelengths` (nm), written to `out` (replaced by n_wavelengths
/// values). temperature in K, electron_density in m⁻³, length in m; `ratios`: one
/// mass ratio per element of `data` (only proportions matter). `aki_values` and
/// `stark_multipliers`, when not null, replace each line's `aki` and `stark_mult`
/// in global line order. An empty grid gives an empty result and evaluates nothing.
template <class T, class L = T>
void compute_emission_coeff(const T& temperature, const T& electron_density, const T& length,
                            const T* ratios, std::int32_t n_elements, const PlasmaData* data,
                            const double* wavelengths, std::int64_t n_wavelengths,
                            std::vector<T>& out, const std::type_identity_t<L>* aki_values,
                            const std::type_identity_t<L>* stark_multipliers);

/// The same with a walk policy that sees (and may steer) the deposition decisions.
template <class T, class L = T, class Walk>
void compute_emission_coeff(const T& temperature, const T& electron_density, const T& length,
                            const T* ratios, std::int32_t n_elements, const PlasmaData* data,
                            const double* wavelengths, std::int64_t n_wavelengths,
                            std::vector<T>& out, const std::type_identity_t<L>* aki_values,
                            const std::type_identity_t<L>* stark_multipliers, Walk& walk);

extern template void compute_emission_coeff<double, double>(
    const double&, const double&, const double&, const double*, std::int32_t, const PlasmaData*,
    const double*, std::int64_t, std::vector<double>&, const double*, const double*);
extern template void compute_emission_coeff<double, double, NoWalkRecord>(
    const double&, const double&, const double&, const double*, std::int32_t, const PlasmaData*,
    const double*, std::int64_t, std::vector<double>&, const double*, const double*,
    NoWalkRecord&);
extern template void compute_emission_coeff<double, double, WalkRecorder>(
    const double&, const double&, const double&, const double*, std::int32_t, const PlasmaData*,
    const double*, std::int64_t, std::vector<double>&, const double*, const double*,
    WalkRecorder&);
extern template void compute_emission_coeff<double, double, WalkReplayer>(
    const double&, const double&, const double&, const double*, std::int32_t, const PlasmaData*,
    const double*, std::int64_t, std::vector<double>&, const double*, const double*,
    WalkReplayer&);

}  // namespace plasmetra::physics
