#pragma once
/// The flat loss of an experiment, through the table of objective functions
/// indexed by (model kind, instrument kind).

#include "fitting/enzyme_const_data.hpp"
#include "fitting/experiment.hpp"

namespace plasmetra {

/// compute_objective of one (model, instrument) pair in double.
using ObjectiveFunction = double (*)(const double* params, const double* aki_values,
                                     const double* stark_multipliers, const EnzymeConstData* data);

/// Rows by model kind 0 to 5 (row 1 empty: no model has kind 1), columns by
/// instrument kind 0 to 3.
extern const ObjectiveFunction OBJECTIVE_TABLE[6][4];

/// The flat loss of `experiment`: its constant block and parameter vector built
/// afresh, its own per-line values, through OBJECTIVE_TABLE.
double compute_loss(const Experiment& experiment);

}  // namespace plasmetra
