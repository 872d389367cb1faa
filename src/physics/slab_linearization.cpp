/*
 * Linearises one slab around one evaluation: the constructor builds the line emission's
 * linearisation, then stores B, the transmission and the absorptance at each grid point. adjoint
 * and tangent recompute the slab's partials point by point with slab_partials and chain them
 * through the emission linearisation's own adjoint and tangent. Both map between the slab's inputs
 * (T, n_e, L, ratios) and the emission's (T, n_e, ratios), which lack L.
 */
#include "physics/slab_linearization.hpp"

#include <algorithm>

#include "physics/slab_irradiance.hpp"
#include "physics/chain_rule_terms.hpp"

namespace plasmetra::physics {

// emission_ is declared before lines_, so it exists when lines_'s constructor takes it; the loop
// below then reads n values of it.
SlabLinearization::SlabLinearization(double temperature, double electron_density, double length,
                                     const double* ratios, std::int32_t n_elements,
                                     const PlasmaData* data, const double* wavelengths,
                                     std::int64_t n, const double* aki_values,
                                     const double* stark_multipliers)
    : n_elements_(n_elements),
      temperature_(temperature),
      length_(length),
      w_(wavelengths),
      n_(n),
      lines_(temperature, electron_density, length, ratios, n_elements, data, wavelengths, n,
             aki_values, stark_multipliers, emission_) {
    const auto size = static_cast<std::size_t>(n);
    planck_.resize(size);
    transmission_.resize(size);
    absorptance_.resize(size);
    for (std::size_t j = 0; j < size; ++j) {
        const SlabTransfer<double> slab = slab_transfer(w_[j], emission_[j], temperature, length);
        planck_[j] = slab.planck;
        transmission_[j] = slab.transmission;
        absorptance_[j] = slab.absorptance;
    }
}

void SlabLinearization::radiance(double* out) const {
    for (std::size_t j = 0; j < planck_.size(); ++j) out[j] = absorptance_[j] * planck_[j];
}

void SlabLinearization::adjoint(const double* g_transmission, const double* g_planck,
                                double* g_inputs, double* g_aki, double* g_stark) const {
    // Per point, the transmission's adjoint feeds ε, T and L, and the Planck adjoint feeds T only;
    // ε stays per point for lines_, while T and L are summed over the grid.
    const auto size = static_cast<std::size_t>(n_);
    std::vector<double> g_emission(size);
    double g_temperature = 0.0, g_length = 0.0;
    for (std::size_t j = 0; j < size; ++j) {
        const SlabPartials p = slab_partials(w_[j], emission_[j], temperature_, length_);
        const double gc = g_transmission[j];
        g_emission[j] = gc * p.dtrans_deps;
        g_temperature += gc * p.dtrans_dT + g_planck[j] * p.dplanck_dT;
        g_length += gc * p.dtrans_dL;
    }
    // The emission's inputs are (T, n_e, ratios); the slab's (T, n_e, L, ratios).
    std::vector<double> g_lines(static_cast<std::size_t>(lines_.n_inputs()), 0.0);
    lines_.adjoint(g_emission.data(), g_lines.data(), g_aki, g_stark);
    // Slab inputs 0 (T) and 1 (n_e) match the emission's 0 and 1, slab input 2 (L) has no emission
    // counterpart, and slab input 3 + e takes emission input 2 + e; with two elements g_inputs[4]
    // gets g_lines[3].
    g_inputs[0] += g_temperature + g_lines[0];
    g_inputs[1] += g_lines[1];
    g_inputs[2] += g_length;
    for (std::int32_t e = 0; e < n_elements_; ++e) g_inputs[3 + e] += g_lines[2 + static_cast<std::size_t>(e)];
}

void SlabLinearization::tangent(const double* d_inputs, std::int32_t P, double* d_transmission,
                                double* d_planck) const {
    const auto size = static_cast<std::size_t>(n_);
    // A negative P counts as no directions.
    const auto np = static_cast<std::size_t>(P < 0 ? 0 : P);
    const auto n_in = static_cast<std::size_t>(n_inputs());
    const auto n_lines = static_cast<std::size_t>(lines_.n_inputs());
    std::vector<double> d_lines(np * n_lines);
    for (std::size_t p = 0; p < np; ++p) {
        const double* d = d_inputs + p * n_in;
        // Each direction's emission row drops component 2, the length, which the emission does not
        // take.
        d_lines[p * n_lines] = d[0];
        d_lines[p * n_lines + 1] = d[1];
        std::copy(d + 3, d + n_in, d_lines.begin() + static_cast<std::ptrdiff_t>(p * n_lines + 2));
    }
    std::vector<double> d_emission(np * size);
    lines_.tangent(d_lines.data(), P, d_emission.data());
    for (std::size_t j = 0; j < size; ++j) {
        const SlabPartials s = slab_partials(w_[j], emission_[j], temperature_, length_);
        for (std::size_t p = 0; p < np; ++p) {
            const double* d = d_inputs + p * n_in;
            // An optically infinite slab has NaN partials in ε and T (0·inf);
            // the directions that move neither must not see them.
            d_transmission[p * size + j] = tangent_term(s.dtrans_deps, d_emission[p * size + j]) +
                                           tangent_term(s.dtrans_dT, d[0]) +
                                           tangent_term(s.dtrans_dL, d[2]);
            // Only d[0] reaches B, guarded by tangent_term like the transmission.
            d_planck[p * size + j] = tangent_term(s.dplanck_dT, d[0]);
        }
    }
}

}  // namespace plasmetra::physics
