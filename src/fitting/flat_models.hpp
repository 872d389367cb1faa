#pragma once
/// The model kernels of the flat pipeline: the irradiance of each model kind as a
/// function of the parameter vector, on any grid of the constant block. Each
/// follows its forward model's irradiance with line emission only (no
/// continuum), and an LTELayers uses the first layer's element list in every
/// layer. Include physics/emission_coeff_impl.hpp before this header where a
/// scalar type other than double is instantiated.

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "fitting/enzyme_const_data.hpp"
#include "physics/interrupt.hpp"
#include "physics/irradiance_lte.hpp"
#include "physics/slab_irradiance.hpp"

namespace plasmetra {

/// params: temperature, electron_density, length, one ratio per element.
struct LTEModelTraits {
    static constexpr std::int32_t kind = LTEModelKind;
    template <class T>
    static void compute_irradiance(const T* params, const EnzymeConstData* data,
                                   const double* wavelengths, std::int64_t n, std::vector<T>& out,
                                   const T* aki_values, const T* stark_multipliers) {
        physics::compute_irradiance_lte(params[0], params[1], params[2], params + 3,
                                        data->n_elements, data, wavelengths, n, out, aki_values,
                                        stark_multipliers);
    }
};

/// Radiative transfer through `layers` slabs from layer 0 (farthest from the
/// observer) on: each attenuates what reaches it and adds its own emission.
/// layer(i) gives the parameters of slab i: pointers to its temperature,
/// electron density and length (consecutive) and to its ratios.
template <class T, class Layer>
void stack_slabs(std::int32_t layers, Layer&& layer, const EnzymeConstData* data,
                 const double* wavelengths, std::int64_t n, std::vector<T>& out,
                 const T* aki_values, const T* stark_multipliers) {
    out.assign(static_cast<std::size_t>(n), T(0.0));
    std::vector<T> emission;
    for (std::int32_t i = 0; i < layers; ++i) {
        poll_interrupt();
        const auto [state, ratios] = layer(i);
        physics::compute_emission_coeff<T, T>(state[0], state[1], state[2], ratios,
                                              data->n_elements, data, wavelengths, n, emission,
                                              aki_values, stark_multipliers);
        physics::slab_layer(state[0], state[2], wavelengths, n, emission.data(), out.data());
    }
}

/// params: per layer (layer 0 farthest from the observer) temperature,
/// electron_density, length and one ratio per element of the first layer.
struct LTELayersTraits {
    static constexpr std::int32_t kind = LTELayersKind;
    template <class T>
    static void compute_irradiance(const T* params, const EnzymeConstData* data,
                                   const double* wavelengths, std::int64_t n, std::vector<T>& out,
                                   const T* aki_values, const T* stark_multipliers) {
        const std::ptrdiff_t stride = data->n_elements + 3;
        const auto layer = [&](std::int32_t i) {
            const T* block = params + i * stride;
            return std::pair<const T*, const T*>{block, block + 3};
        };
        stack_slabs(data->n_layers, layer, data, wavelengths, n, out, aki_values, stark_multipliers);
    }
};

/// params: per layer temperature, electron_density, length; then the shared ratios.
struct LTESharedLayersTraits {
    static constexpr std::int32_t kind = LTESharedLayersKind;
    template <class T>
    static void compute_irradiance(const T* params, const EnzymeConstData* data,
                                   const double* wavelengths, std::int64_t n, std::vector<T>& out,
                                   const T* aki_values, const T* stark_multipliers) {
        const std::int32_t layers = data->n_layers;
        const T* ratios = params + 3 * static_cast<std::ptrdiff_t>(layers < 0 ? 0 : layers);
        const auto layer = [&](std::int32_t i) {
            return std::pair<const T*, const T*>{params + 3 * static_cast<std::ptrdiff_t>(i), ratios};
        };
        stack_slabs(layers, layer, data, wavelengths, n, out, aki_values, stark_multipliers);
    }
};

/// params: the LTEModel block (not read), then start, end and time constant of
/// temperature, electron density and length, and the integration time. The
/// irradiance is the mean of homogeneous slabs at the midpoints of
/// integration_points equal sub-intervals of the gate.
struct LTETimeIntegratedTraits {
    static constexpr std::int32_t kind = LTETimeIntegratedKind;
    template <class T>
    static void compute_irradiance(const T* params, const EnzymeConstData* data,
                                   const double* wavelengths, std::int64_t n, std::vector<T>& out,
                                   const T* aki_values, const T* stark_multipliers) {
        using std::exp;
        const std::int32_t n_el = data->n_elements;
        const T* p = params + n_el + 3;
        const T &start_T = p[0], &end_T = p[1], &tau_T = p[2];
        const T &start_ne = p[3], &end_ne = p[4], &tau_ne = p[5];
        const T &start_L = p[6], &end_L = p[7], &tau_L = p[8];
        const T& integration_time = p[9];
        out.assign(static_cast<std::size_t>(n), T(0.0));
        const std::int32_t points = data->integration_points;
        if (points < 1) return;
        const T dt = integration_time / static_cast<double>(points);
        // dt / integration_time, not 1/N: a zero gate gives NaN, not a finite mean.
        const T weight = dt / integration_time;
        const T dT = start_T - end_T;
        const T dne = start_ne - end_ne;
        const T dL = start_L - end_L;
        std::vector<T> sample;
        for (std::int32_t k = 0; k < points; ++k) {
            poll_interrupt();
            const T s = (static_cast<double>(k) + 0.5) * -dt;
            const T temperature = exp(s / tau_T) * dT + end_T;
            const T electron_density = exp(s / tau_ne) * dne + end_ne;
            const T length = exp(s / tau_L) * dL + end_L;
            physics::compute_irradiance_lte(temperature, electron_density, length, params + 3, n_el,
                                            data, wavelengths, n, sample, aki_values,
                                            stark_multipliers);
            for (std::size_t j = 0; j < out.size(); ++j) out[j] = sample[j] * weight + out[j];
        }
    }
};

/// params: the LTEModel block (not read), then the early and the late
/// temperature, electron density and length, and the weight of the early one.
struct LTETwoTimeTraits {
    static constexpr std::int32_t kind = LTETwoTimeKind;
    template <class T>
    static void compute_irradiance(const T* params, const EnzymeConstData* data,
                                   const double* wavelengths, std::int64_t n, std::vector<T>& out,
                                   const T* aki_values, const T* stark_multipliers) {
        const std::int32_t n_el = data->n_elements;
        const T* p = params + n_el + 3;
        std::vector<T> early;
        physics::compute_irradiance_lte(p[0], p[1], p[2], params + 3, n_el, data, wavelengths, n,
                                        early, aki_values, stark_multipliers);
        physics::compute_irradiance_lte(p[3], p[4], p[5], params + 3, n_el, data, wavelengths, n,
                                        out, aki_values, stark_multipliers);
        const T& w = p[6];
        const T w_late = 1.0 - w;
        for (std::size_t j = 0; j < out.size(); ++j) out[j] = early[j] * w + out[j] * w_late;
    }
};

}  // namespace plasmetra
