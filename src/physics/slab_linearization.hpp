#pragma once
/// One homogeneous slab linearised around one evaluation: its Planck radiance B
/// and transmission exp(−τ) on a grid, with exact derivatives in its inputs
/// (temperature, electron density, length, one ratio per element: the order of a
/// single-zone model's parameters) and in the per-line Einstein A values and
/// Stark multipliers. Every model of the flat pipeline is built from slabs:
/// radiance entering a slab leaves as c·in + a·B, with the absorptance
/// a = 1 − c taken as −expm1(−τ) (so a thin slab keeps its digits). The partials
/// of a are those of c with the sign changed: derivatives are given for c and B.

#include <cstdint>
#include <vector>

#include "physics/emission_linearization.hpp"
#include "physics/plasma_data.hpp"

namespace plasmetra::physics {

class SlabLinearization {
public:
    /// `data` and `wavelengths` must outlive the object; per-line arrays may be null.
    SlabLinearization(double temperature, double electron_density, double length,
                      const double* ratios, std::int32_t n_elements, const PlasmaData* data,
                      const double* wavelengths, std::int64_t n, const double* aki_values,
                      const double* stark_multipliers);

    std::int32_t n_inputs() const { return 3 + n_elements_; }
    const std::vector<double>& planck() const { return planck_; }
    const std::vector<double>& transmission() const { return transmission_; }
    const std::vector<double>& absorptance() const { return absorptance_; }
    /// a·B at every point: the radiance of the slab alone.
    void radiance(double* out) const;

    /// Reverse mode: adds to g_inputs (n_inputs values) and to the per-line
    /// adjoints (where not null) what the adjoints g_transmission and g_planck of
    /// c and B (n values each) pass to them.
    void adjoint(const double* g_transmission, const double* g_planck, double* g_inputs,
                 double* g_aki, double* g_stark) const;

    /// Forward mode for P directions d_inputs[p·n_inputs + k]: the directional
    /// derivatives of c and B, P columns of n each.
    void tangent(const double* d_inputs, std::int32_t P, double* d_transmission,
                 double* d_planck) const;

private:
    std::int32_t n_elements_;
    double temperature_;
    double length_;
    const double* w_;
    std::int64_t n_;
    std::vector<double> emission_;
    EmissionLinearization lines_;
    std::vector<double> planck_;
    std::vector<double> transmission_;
    std::vector<double> absorptance_;
};

}  // namespace plasmetra::physics
