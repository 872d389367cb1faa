/*
 * Builds the simulated spectrum for each instrument kind. The generic and sloping instruments
 * evaluate the model on the block's fine grid and pass it to their instrument step on the output
 * wavelengths. The ChemCam instrument evaluates the model, convolves it and samples it once per
 * detector range. The Aryelle instrument evaluates the model directly on the output wavelengths.
 * Each writes into y_sim, which the caller sizes to n_out.
 */
#pragma once
/// Bodies of compute_y_sim. Include only where instances are made (the
/// flat_instances_*.cpp files, and tests of other scalar types).

#include <array>
#include <cstdint>
#include <vector>

#include "fitting/flat_instruments.hpp"
#include "fitting/flat_spectrum.hpp"
#include "fitting/param_vector.hpp"
#include "physics/emission_coeff_impl.hpp"
#include "physics/interrupt.hpp"

namespace plasmetra {

template <class Model, class T>
void GenericInstrumentTraits::compute_y_sim(const T* params, const T* aki_values,
                                            const T* stark_multipliers, const EnzymeConstData* data,
                                            std::vector<T>& y_sim) {
    std::vector<T> irradiance;
    // The fine grid, not the output grid, is what the instrument step reads from.
    Model::compute_irradiance(params, data, data->fine_wavelengths.data(), data->n_fine,
                              irradiance, aki_values, stark_multipliers);
    apply_generic_instrument(irradiance, data, data->out_wavelengths.data(), data->n_out, y_sim);
}

template <class Model, class T>
void SlopingInstrumentTraits::compute_y_sim(const T* params, const T* aki_values,
                                            const T* stark_multipliers, const EnzymeConstData* data,
                                            std::vector<T>& y_sim) {
    std::vector<T> irradiance;
    Model::compute_irradiance(params, data, data->fine_wavelengths.data(), data->n_fine,
                              irradiance, aki_values, stark_multipliers);
    apply_sloping_instrument(irradiance, data, data->out_wavelengths.data(), data->n_out, y_sim);
}

template <class Model, class T>
void ChemCamInstrumentTraits::compute_y_sim(const T* params, const T* aki_values,
                                            const T* stark_multipliers, const EnzymeConstData* data,
                                            std::vector<T>& y_sim) {
    // The two detector scales follow the model block and the optional scale_factor: a model block
    // of length 7 with a scale factor gives s = 8, so params[8] and params[9] are read.
    const std::int64_t s = model_block_length(*data) + (data->use_scale_factor ? 1 : 0);
    // Range 0 is unscaled, and the loop visits at most three ranges because it also stops at
    // scales.size().
    const std::array<T, 3> scales{T(1.0), params[s], params[s + 1]};
    std::vector<T> irradiance, conv;
    for (std::size_t r = 0; r < data->ccd_ranges.size() && r < scales.size(); ++r) {
        const EnzymeConstData::CCDRange& range = data->ccd_ranges[r];
        // A range with no outputs skips its model evaluation and leaves y_sim as it is.
        if (range.n_out <= 0) continue;
        poll_interrupt();
        Model::compute_irradiance(params, data, range.fine_wavelengths.data(), range.n_fine,
                                  irradiance, aki_values, stark_multipliers);
        // irradiance and conv are reused from one range to the next.
        fft_convolve_clamped(irradiance, range.kernel_fft, range.fft_size, conv);
        for (std::int64_t j = 0; j < range.n_out; ++j) {
            const T v = sample_uniform_grid(conv, range.fine_wavelengths[0], range.fine_step,
                                            range.out_wavelengths[static_cast<std::size_t>(j)]);
            // out_offset places this range's outputs in the shared y_sim, so outputs outside every
            // range keep their entry values.
            y_sim[static_cast<std::size_t>(range.out_offset + j)] = v * scales[r];
        }
    }
}

template <class Model, class T>
void AryelleInstrumentTraits::compute_y_sim(const T* params, const T* aki_values,
                                            const T* stark_multipliers, const EnzymeConstData* data,
                                            std::vector<T>& y_sim) {
    std::vector<T> irradiance;
    // No fine grid here: the model is evaluated at the n_out output wavelengths themselves.
    Model::compute_irradiance(params, data, data->out_wavelengths.data(), data->n_out, irradiance,
                              aki_values, stark_multipliers);
    apply_aryelle_instrument(irradiance, data, data->out_wavelengths.data(), data->n_out, y_sim);
}

}  // namespace plasmetra
