#pragma once
/// Saha-Boltzmann stage populations on the flattened plasma data: the road of the
/// emission kernel and of every derivative taken through it.

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "physics/constants.hpp"
#include "physics/plasma_data.hpp"

namespace plasmetra::physics {

/// Partition function of one ion at kT (eV): Σ g·exp(−E/kT) over its levels
/// below the ion's own ionization energy. Levels at or above it are skipped and
/// the sum goes on (the table road stops at the first such level instead).
template <class T>
T partition_function(const IonLevels& ion, const T& kT) {
    using std::exp;
    T u(0.0);
    for (std::int32_t j = 0; j < ion.n_levels; ++j) {
        const double energy = ion.energy[static_cast<std::size_t>(j)];
        if (energy >= ion.ionization_energy) continue;
        u = u + ion.g[static_cast<std::size_t>(j)] * exp(-energy / kT);
    }
    return u;
}

/// Fractions of the stages 0 .. n_stages − 1 of element `element_index`, written
/// to out[0 .. n_stages − 1]. The Saha chain runs one stage further: that top
/// stage enters the normaliser, so the fractions sum to less than 1 by its share.
/// Temperature in K, electron density in m⁻³.
template <class T>
void population_levels(const PlasmaData* data, std::int32_t element_index, const T& temperature,
                       const T& electron_density, T* out, std::int32_t n_stages) {
    using std::exp;
    using std::pow;
    using std::sqrt;
    if (n_stages == 0) return;
    // The chain keeps n_stages + 1 ratios.
    if (n_stages < 0) throw std::length_error("cannot create std::vector larger than max_size()");
    std::vector<T> r(static_cast<std::size_t>(n_stages) + 1);

    // Thermal de Broglie wavelength cubed, m³.
    const T lambda3 = pow(sqrt(h2_over_2pi_flat / (me_kB * temperature)), 3.0);
    const T kT = temperature * k_eV;
    const auto o = static_cast<std::size_t>(data->level_offsets[static_cast<std::size_t>(element_index)]);

    r[0] = T(1.0);
    T d(1.0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n_stages); ++i) {
        const double chi = data->ionization_energies[o + i];
        const T u_upper = partition_function(data->levels[o + i + 1], kT);
        const T u_lower = partition_function(data->levels[o + i], kT);
        const T ratio = (exp(-chi / kT) * (2.0 / lambda3 * u_upper / u_lower)) / electron_density;
        r[i + 1] = r[i] * ratio;
        d = d + r[i + 1];
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(n_stages); ++i) out[i] = r[i] / d;
}

}  // namespace plasmetra::physics
