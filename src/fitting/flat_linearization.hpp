#pragma once
/// The simulated spectrum of the flat pipeline linearised around one evaluation:
/// the model kernels on the grids the instrument asks for, then the instrument
/// step, each as a linear map once the primal has made its decisions. Reverse
/// mode gives the adjoints of the parameters and the per-line arrays for an
/// adjoint of the spectrum; forward mode the spectrum's derivatives along
/// directions of the parameters.

#include <cstdint>
#include <memory>
#include <vector>

#include "fitting/enzyme_const_data.hpp"
#include "fitting/instrument_linearization.hpp"
#include "fitting/model_linearization.hpp"

namespace plasmetra {

class FlatLinearization {
public:
    /// Evaluates compute_y_sim of the block's (model, instrument) pair in double.
    /// The block and the three arrays must outlive the object.
    FlatLinearization(const EnzymeConstData& data, const double* params, const double* aki_values,
                      const double* stark_multipliers);
    ~FlatLinearization();

    /// The simulated spectrum (n_out values), as compute_y_sim gives it.
    const std::vector<double>& y_sim() const { return y_sim_; }

    /// Adds Jᵀ·gy to g_params (n_params values) and, where not null, to g_aki and
    /// g_stark (n_aki values each), for the adjoint gy of the spectrum.
    void adjoint(const double* gy, double* g_params, double* g_aki, double* g_stark) const;

    /// dy[p·n_out + i] = ∂y_sim_i along the parameter direction
    /// d_params[p·n_params .. ], for p < P.
    void tangent(const double* d_params, std::int32_t P, double* dy) const;

private:
    /// The model on one grid and the instrument step that reads it (for a ChemCam,
    /// one detector, whose unscaled outputs are kept for the scale's derivative).
    struct Stage;

    const EnzymeConstData& data_;
    const double* params_;
    std::vector<double> y_sim_;
    std::vector<std::unique_ptr<Stage>> stages_;
};

}  // namespace plasmetra
