#pragma once
/// Exact derivatives of the flat pipeline of an experiment: of its loss with
/// respect to the parameter vector and to the per-line Einstein A values and Stark
/// multipliers, and of its simulated spectrum (the Jacobian, and vector-Jacobian
/// products against the per-line arrays).
///
/// Each operation builds the experiment's constant block and parameter vector
/// afresh, keeps nothing between calls and changes nothing. Derivatives follow
/// the decisions of the primal evaluation (kept lines, wing extents, clamps, the
/// winner of a maximum) and pass none through them. A parameter that the flat
/// kernels do not read (the base state of the time models; scale_factor in the
/// spectrum) has derivative 0. No derivative of a value that is infinite or NaN
/// is finite: where the loss is not, every entry of its gradients carries it;
/// where an output is not, its row of the Jacobian does, and so does every entry
/// of a vector-Jacobian product whose adjoint weighs that output.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fitting/experiment.hpp"

namespace plasmetra {

/// A dense matrix of doubles stored column by column.
struct ColumnMajorMatrix {
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    std::vector<double> values;  ///< element (i, j) at j·rows + i
};

/// ∂loss/∂parameter for every name of the parameter vector, ordered by name; a
/// name that occurs twice keeps the derivative of its later position.
std::map<std::string, double> get_gradients(const Experiment& experiment);

/// ∂y_sim_i/∂params_j: one row per measured wavelength, one column per entry of
/// the parameter vector. std::bad_alloc when the matrix cannot exist.
ColumnMajorMatrix get_jacobian(const Experiment& experiment);

/// ∂loss/∂A_l for every line l of the experiment's line groups, in line order.
std::vector<double> get_aki_gradient_impl(const Experiment& experiment);
std::vector<double> get_aki_gradient(const Experiment& experiment);

/// ∂loss/∂(Stark multiplier)_l, in line order.
std::vector<double> get_stark_gradient(const Experiment& experiment);

/// J_Aᵀ·adjoint and J_mᵀ·adjoint with J[i, l] = ∂y_sim_i/∂(A or multiplier)_l;
/// std::runtime_error when the adjoint's length is not the number of measured
/// wavelengths.
std::vector<double> spectrum_vjp_aki(const Experiment& experiment, const std::vector<double>& adjoint);
std::vector<double> spectrum_vjp_stark(const Experiment& experiment,
                                       const std::vector<double>& adjoint);

}  // namespace plasmetra
