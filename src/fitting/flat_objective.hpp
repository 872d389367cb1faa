#pragma once
/// The flat functions that the derivative operations differentiate: the loss of
/// an experiment as a function of its parameter vector and per-line arrays
/// (compute_objective), and its simulated spectrum (compute_spectrum_output).

#include <cstdint>
#include <vector>

#include "fitting/enzyme_const_data.hpp"
#include "fitting/flat_loss.hpp"
#include "fitting/flat_spectrum.hpp"
#include "fitting/param_vector.hpp"

namespace plasmetra {

/// The position of scale_factor in params (the model block's length), or −1 when
/// the block's normalization carries none.
inline std::int64_t scale_factor_index(const EnzymeConstData& data) {
    return data.use_scale_factor ? model_block_length(data) : -1;
}

/// The loss of the simulated spectrum of (Model, Instrument) against the measured
/// one of the block.
template <class Model, class Instrument, class T>
T compute_objective(const T* params, const T* aki_values, const T* stark_multipliers,
                    const EnzymeConstData* data) {
    std::vector<T> y_sim(static_cast<std::size_t>(data->n_out), T(0.0));
    Instrument::template compute_y_sim<Model>(params, aki_values, stark_multipliers, data, y_sim);
    const std::int64_t s = scale_factor_index(*data);
    const T x = s >= 0 ? params[s] : T(0.0);
    const bool weighted = !data->loss_weights.empty();
    return compute_normalized_loss(y_sim.data(), data->n_out, data->true_intensities.data(),
                                   data->normalization_type, data->loss_type,
                                   weighted ? data->loss_weights.data() : nullptr, x,
                                   static_cast<std::int64_t>(data->loss_weights.size()));
}

/// The simulated spectrum of (Model, Instrument), n_out values into y_out.
template <class Model, class Instrument, class T>
void compute_spectrum_output(const T* params, const T* aki_values, const T* stark_multipliers,
                             const EnzymeConstData* data, T* y_out) {
    std::vector<T> y_sim(static_cast<std::size_t>(data->n_out), T(0.0));
    Instrument::template compute_y_sim<Model>(params, aki_values, stark_multipliers, data, y_sim);
    for (std::size_t i = 0; i < y_sim.size(); ++i) y_out[i] = y_sim[i];
}

}  // namespace plasmetra
