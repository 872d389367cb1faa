#pragma once
/// The wing walks of the double emission kernel in blocks of the vector width.
///
/// A walk evaluates a block of grid points at once, finds the first point (in walk
/// order) whose value is not above the cut-off, deposits the points before it and
/// stops there. Each value is computed by the operations of the point-by-point walk
/// (VoigtShape::block), so the deposits are the same bits; the values of the points
/// evaluated past the stop are discarded. Where fewer points than a block remain
/// before the grid's end, the walk goes on point by point.

#include <cstdint>

#include "physics/simd.hpp"
#include "physics/voigt.hpp"

namespace plasmetra::physics {

/// Where the two walks of one line stopped: the first index not deposited (−1 or
/// the grid size when a walk ran off the grid).
struct WingStops {
    std::int64_t left;
    std::int64_t right;
};

/// Adds the two wings of one line to out[0 .. n − 1]: values shape(w[j] − centre)
/// × amplitude, the left walk from `start` down, the right walk from start + 1
/// up, each stopping at the first value not above `cutoff`. n ≥ 1,
/// 0 ≤ start < n; `isa` is Avx2 or Avx512.
WingStops walk_wings_vector(VectorIsa isa, const VoigtShape<double>& shape, double centre,
                            double amplitude, const double* w, std::int64_t n, std::int64_t start,
                            double cutoff, double* out);

/// Adds the values of the same line to out[lo .. hi − 1], without a cut-off (a
/// walk whose extent is known). `isa` is Avx2 or Avx512.
void deposit_wing_vector(VectorIsa isa, const VoigtShape<double>& shape, double centre,
                         double amplitude, const double* w, std::int64_t lo, std::int64_t hi,
                         double* out);

}  // namespace plasmetra::physics
