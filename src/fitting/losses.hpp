#pragma once
/// Stand-alone losses between a simulated spectrum `a` and a reference `b`, without
/// normalisation, and the least-squares scale between two spectra. Sums (not
/// means) over the length of the first argument; 0 when it is empty. A second
/// argument (or non-empty weights) shorter than the first is a std::runtime_error.

#include <vector>

namespace plasmetra {

/// Σ a_i² / (Σ a_i·b_i + 1e-30): the factor c with y_sim / c ≈ y_ref in the
/// least-squares sense. The denominator runs over y_ref, which may be shorter than
/// y_sim but not longer (std::runtime_error).
double optimal_scale_factor(const std::vector<double>& y_sim, const std::vector<double>& y_ref);

/// Σ (a_i − b_i)²
double l2loss(const std::vector<double>& a, const std::vector<double>& b);
/// Σ (a_i − b_i)² / (a_i² + 0.05): relative error, the weight taken from the
/// simulated value.
double intensity_weighted_loss(const std::vector<double>& a, const std::vector<double>& b);
/// Σ |a_i − b_i|
double l1loss(const std::vector<double>& a, const std::vector<double>& b);
/// Σ (ln(a_i + 1) − ln(b_i + 1))²
double log_l2loss(const std::vector<double>& a, const std::vector<double>& b);
/// Σ w_i (a_i − b_i)² / (Σ w_i + 1e-30), both sums over the length of `a`;
/// l2loss when `w` is empty.
double weighted_l2loss(const std::vector<double>& a, const std::vector<double>& b,
                       const std::vector<double>& w);

}  // namespace plasmetra
