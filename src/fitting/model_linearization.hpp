#pragma once
/// The irradiance of the block's model on one grid, linearised around one
/// evaluation of the flat model kernel: its values (those of the kernel), the
/// transposed Jacobian (reverse mode) and the Jacobian times directions (forward
/// mode) with respect to the parameter vector and the per-line arrays.
///
/// Every model is a combination of homogeneous slabs: a stack (single zone,
/// layers, shared-composition layers: radiance passes from slab to slab), a
/// weighted pair (two-time) or a weighted sum over time samples.

#include <cstdint>
#include <memory>
#include <vector>

#include "fitting/enzyme_const_data.hpp"
#include "physics/slab_linearization.hpp"

namespace plasmetra {

class ModelLinearization {
public:
    /// Evaluates the model kernel of data.model_kind on wavelengths[0 .. n − 1]
    /// into `irradiance` (n values). params, the per-line arrays, `data` and the
    /// grid must outlive the object.
    ModelLinearization(const double* params, const double* aki_values,
                       const double* stark_multipliers, const EnzymeConstData* data,
                       const double* wavelengths, std::int64_t n, std::vector<double>& irradiance);

    /// Reverse mode: adds the adjoints that g_irradiance (n values) passes to
    /// g_params (n_params values) and, where not null, to g_aki and g_stark.
    void adjoint(const double* g_irradiance, double* g_params, double* g_aki, double* g_stark) const;

    /// Forward mode for P directions of the parameters, d_params[p·n_params + k]:
    /// the directional derivatives of the irradiance, d_irradiance[p·n + j].
    void tangent(const double* d_params, std::int32_t P, double* d_irradiance) const;

private:
    /// A slab whose inputs (T, n_e, L, ratios) are parameters at `inputs`.
    struct MappedSlab {
        std::vector<std::int64_t> inputs;
        physics::SlabLinearization slab;
    };
    /// The states of time sample k as functions of the time parameters.
    struct SampleState;

    void build_stack(std::vector<double>& irradiance);
    void build_two_time(std::vector<double>& irradiance);
    void build_time_integrated(std::vector<double>& irradiance);
    void time_integrated_adjoint(const double* g, double* g_params, double* g_aki,
                                 double* g_stark) const;
    void time_integrated_tangent(const double* d_params, std::int32_t P, double* d_irradiance) const;
    MappedSlab make_slab(std::vector<std::int64_t> inputs) const;
    /// The slab of one time sample (its ratios are the model's).
    physics::SlabLinearization sample_slab(const SampleState& state) const;

    const double* params_;
    const double* aki_;
    const double* stark_;
    const EnzymeConstData* data_;
    const double* w_;
    std::int64_t n_;
    std::vector<MappedSlab> slabs_;
    /// Stacks: the radiance entering each slab (n values per slab).
    std::vector<std::vector<double>> incoming_;
};

}  // namespace plasmetra
