#pragma once
/// The emission kernel linearised around one evaluation: exact derivatives of the
/// emission coefficient ε on a grid with respect to the plasma state, the element
/// ratios and the per-line Einstein A values and Stark multipliers.
///
/// The evaluation's decisions are those of its primal run (which lines were kept,
/// how far each wing reached); derivatives pass through none of them. A wing
/// value is amplitude × profile(w − centre; σ, γ), so its derivatives have four
/// local directions whatever the number of inputs: the line's amplitude, centre,
/// Doppler width and Stark width. Each kept line keeps those four numbers'
/// partials with respect to its local inputs (temperature, electron density, ion
/// density, partition function, Einstein A, Stark multiplier); each ion keeps its
/// density's and partition function's partials with respect to the inputs of the
/// call (temperature, electron density, every ratio). The length enters ε only
/// through the cut-offs, which pass no derivative.

#include <array>
#include <cstdint>
#include <vector>

#include "physics/emission_coeff.hpp"
#include "physics/plasma_data.hpp"
#include "physics/voigt.hpp"

namespace plasmetra::physics {

class EmissionLinearization {
public:
    /// Runs compute_emission_coeff on these inputs, writing ε to `emission`, and
    /// linearises it. The arguments are those of compute_emission_coeff (per-line
    /// arrays may be null: the tables' values); `data` and `wavelengths` must
    /// outlive the object.
    EmissionLinearization(double temperature, double electron_density, double length,
                          const double* ratios, std::int32_t n_elements, const PlasmaData* data,
                          const double* wavelengths, std::int64_t n, const double* aki_values,
                          const double* stark_multipliers, std::vector<double>& emission);

    /// Inputs of the call that ε depends on: temperature, electron density, then
    /// one ratio per element.
    std::int32_t n_inputs() const { return 2 + n_elements_; }

    /// Reverse mode: for the adjoint g_eps[0 .. n − 1] of ε, adds ∂/∂inputs to
    /// g_inputs[0 .. n_inputs − 1] and, where not null, the per-line adjoints of
    /// the Einstein A values and Stark multipliers to g_aki[l] and g_stark[l]
    /// (global line order).
    void adjoint(const double* g_eps, double* g_inputs, double* g_aki, double* g_stark) const;

    /// Forward mode: for P directions of the inputs, d_inputs[p·n_inputs + i],
    /// writes the directional derivatives of ε to d_eps[p·n + j] (P columns of n).
    void tangent(const double* d_inputs, std::int32_t P, double* d_eps) const;

private:
    /// A kept line that deposited at least one grid point.
    struct Line {
        std::size_t index;   ///< global line index
        std::size_t ion;     ///< entry of ions_
        std::int64_t lo;     ///< its wing covered grid points lo .. hi − 1
        std::int64_t hi;
        double amplitude;    ///< ε·1e9
        double centre;       ///< nm, with the Stark shift
        VoigtShape<double> shape;
        double sigma;
        double gamma;
        /// ∂(amplitude, centre, sigma, gamma)/∂(T, n_e, ion density, partition,
        /// A, Stark multiplier), row by output.
        std::array<std::array<double, 6>, 4> partials;
    };
    /// An ion with kept lines: ∂(density)/∂inputs and ∂(partition)/∂inputs.
    struct Ion {
        std::vector<double> d_density;
        std::vector<double> d_partition;
    };

    std::int32_t n_elements_;
    const double* w_;
    std::int64_t n_;
    std::vector<Line> lines_;
    std::vector<Ion> ions_;
};

}  // namespace plasmetra::physics
