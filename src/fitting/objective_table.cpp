/*
 * Maps each (model kind, instrument kind) pair to a double-precision instantiation of
 * compute_objective and evaluates an experiment's flat loss through that table.
 */
#include "fitting/objective_table.hpp"

#include <vector>

#include "fitting/flat_objective.hpp"
#include "fitting/param_vector.hpp"

namespace plasmetra {

namespace {

// The four instrument traits for one model, in the column order of the instrument kinds.
template <class Model>
constexpr ObjectiveFunction row[4] = {
    &compute_objective<Model, GenericInstrumentTraits, double>,
    &compute_objective<Model, SlopingInstrumentTraits, double>,
    &compute_objective<Model, ChemCamInstrumentTraits, double>,
    &compute_objective<Model, AryelleInstrumentTraits, double>,
};

}  // namespace

const ObjectiveFunction OBJECTIVE_TABLE[6][4] = {
    {row<LTEModelTraits>[0], row<LTEModelTraits>[1], row<LTEModelTraits>[2], row<LTEModelTraits>[3]},
    {nullptr, nullptr, nullptr, nullptr},
    {row<LTELayersTraits>[0], row<LTELayersTraits>[1], row<LTELayersTraits>[2],
     row<LTELayersTraits>[3]},
    {row<LTETimeIntegratedTraits>[0], row<LTETimeIntegratedTraits>[1],
     row<LTETimeIntegratedTraits>[2], row<LTETimeIntegratedTraits>[3]},
    {row<LTETwoTimeTraits>[0], row<LTETwoTimeTraits>[1], row<LTETwoTimeTraits>[2],
     row<LTETwoTimeTraits>[3]},
    {row<LTESharedLayersTraits>[0], row<LTESharedLayersTraits>[1], row<LTESharedLayersTraits>[2],
     row<LTESharedLayersTraits>[3]},
};

double compute_loss(const Experiment& experiment) {
    const EnzymeConstData data = build_const_data(experiment);
    const std::vector<double> params = build_param_vector(experiment, data);
    // build_const_data produces only kinds that have a row.
    const ObjectiveFunction objective = OBJECTIVE_TABLE[data.model_kind][data.instrument_kind];
    // The per-line arrays come from the same freshly built constant block as the parameters.
    return objective(params.data(), data.aki_values.data(), data.stark_multipliers.data(), &data);
}

}  // namespace plasmetra
