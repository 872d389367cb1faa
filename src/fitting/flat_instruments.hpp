#pragma once
/// The instrument steps of the flat pipeline: an irradiance on the model grid of
/// the constant block to the simulated spectrum on the output wavelengths. Each
/// repeats a forward spectrometer on the data of the block, with the flat
/// pipeline's transform pair and its clamps. Templates over the scalar type of
/// the irradiance; the block is constant.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fitting/enzyme_const_data.hpp"
#include "fitting/flat_complex.hpp"
#include "fitting/flat_fft.hpp"
#include "instruments/output_grid.hpp"
#include "physics/voigt.hpp"

namespace plasmetra {

/// Linear convolution of `signal` (M ≤ fft_size values, zero beyond) with the
/// kernel whose transform is `kernel_fft`, through one forward and one inverse
/// transform of fft_size; out[i] = the real part where it is positive, else 0
/// (NaN included), for i < M.
template <class T>
void fft_convolve_clamped(const std::vector<T>& signal, const std::vector<Complex<double>>& kernel_fft,
                          std::int64_t fft_size, std::vector<T>& out) {
    const std::size_t M = std::min(signal.size(), static_cast<std::size_t>(fft_size));
    std::vector<T> conv;
    convolve_with_spectrum(signal.data(), static_cast<std::int64_t>(M), kernel_fft, fft_size, conv);
    out.resize(signal.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const T re = i < M ? conv[i] : T(0.0);
        out[i] = re > 0.0 ? re : T(0.0);
    }
}

/// Linear interpolation of `values` (m ≥ 2 samples of a uniform grid starting at
/// `first` with `step`) at `wavelength`: the cell index is clamped to the grid, the
/// fraction is not, so wavelengths outside extrapolate from the end cells.
template <class T>
T sample_uniform_grid(const std::vector<T>& values, double first, double step, double wavelength) {
    const double t = (wavelength - first) / step;
    std::int64_t u = truncate_to_int64(t);
    const auto m = static_cast<std::int64_t>(values.size());
    if (u <= 0) u = 0;
    if (u >= m - 1) u = m - 2;
    const double f = t - static_cast<double>(u);
    const auto i = static_cast<std::size_t>(u);
    return (1.0 - f) * values[i] + f * values[i + 1];
}

/// Generic spectrometer: the convolution with the block's Voigt kernel on the
/// fine grid, sampled at the outputs.
template <class T>
void apply_generic_instrument(const std::vector<T>& irradiance, const EnzymeConstData* data,
                              const double* out_wavelengths, std::int64_t n_out,
                              std::vector<T>& y_sim) {
    std::vector<T> conv;
    fft_convolve_clamped(irradiance, data->kernel_fft, data->fft_size, conv);
    for (std::int64_t j = 0; j < n_out; ++j)
        y_sim[static_cast<std::size_t>(j)] = sample_uniform_grid(
            conv, data->fine_wavelengths[0], data->fine_step, out_wavelengths[j]);
}

/// Sloping spectrometer: the irradiance on the warped grid, weighted by the
/// Jacobian dλ/du = a·λ + b, convolved circularly with the Gaussian of unit
/// width in u, shifted back by half the buffer, unweighted, clamped at zero
/// (negative values and NaN become 0) and resampled at the outputs with a cursor
/// that only moves forward.
template <class T>
void apply_sloping_instrument(const std::vector<T>& irradiance, const EnzymeConstData* data,
                              const double* out_wavelengths, std::int64_t n_out,
                              std::vector<T>& y_sim) {
    const auto L = static_cast<std::size_t>(data->fft_size);
    const auto d = static_cast<std::size_t>(data->n_warped);
    const std::vector<double>& warped = data->warped_wavelengths;
    const double a = data->sigma_slope;
    const double b = data->sigma_intercept;
    const std::size_t m = std::min(d, L);
    std::vector<T> weighted(m);
    for (std::size_t i = 0; i < m; ++i) weighted[i] = (warped[i] * a + b) * irradiance[i];
    std::vector<T> conv;
    convolve_with_spectrum(weighted.data(), static_cast<std::int64_t>(m), data->kernel_fft,
                           data->fft_size, conv);

    // The kernel's centre sits half a buffer away from index 0.
    const std::size_t h = L / 2;
    std::vector<T> y(d);
    for (std::size_t i = 0; i < d; ++i) {
        const T re = L >= 2 && i < L ? conv[i < h ? i + h : i - h] : T(0.0);
        const T v = re / (warped[i] * a + b);
        y[i] = v > 0.0 ? v : T(0.0);
    }

    if (n_out < 1 || d < 2) return;
    const std::int64_t last = static_cast<std::int64_t>(d) - 1;
    std::int64_t cursor = 0;
    for (std::int64_t j = 0; j < n_out; ++j) {
        const double lambda = out_wavelengths[j];
        const std::int64_t limit = std::max(cursor, last - 1);
        std::int64_t e = cursor;
        while (e != limit && lambda > warped[static_cast<std::size_t>(e + 1)]) ++e;
        const auto ue = static_cast<std::size_t>(e);
        if (e < last) {
            const double f = (lambda - warped[ue]) / (warped[ue + 1] - warped[ue]);
            y_sim[static_cast<std::size_t>(j)] = (1.0 - f) * y[ue] + f * y[ue + 1];
        } else {
            y_sim[static_cast<std::size_t>(j)] = y[static_cast<std::size_t>(last)];
        }
        cursor = e;
    }
}

/// The integration window of output i of the Aryelle: [j0, k) over which the
/// trapezoids between outputs j − 1 and j are summed. j0 is one past the first
/// output above λ_i − 4s (1 when there is none), k one past the last output below
/// λ_i + 4s (n when there is none). The outputs are ascending, so binary searches
/// find the same indices as scans from either end.
struct AryelleWindow {
    std::int64_t j0;
    std::int64_t k;
};
inline AryelleWindow aryelle_window(const double* w, std::int64_t n, double centre, double s) {
    const double low = centre - s * 4.0;
    const double high = centre + s * 4.0;
    const std::int64_t p = std::upper_bound(w, w + n, low) - w;
    const std::int64_t q1 = std::lower_bound(w, w + n, high) - w;
    return AryelleWindow{p == n ? 1 : p + 1, q1 == 0 ? n : q1};
}

/// Aryelle: for each output but the last, the trapezoid rule of the Gaussian of
/// width s(λ_i) = slope·λ_i + intercept times the irradiance (computed on the
/// outputs) over the window; the last output is 0.
template <class T>
void apply_aryelle_instrument(const std::vector<T>& irradiance, const EnzymeConstData* data,
                              const double* out_wavelengths, std::int64_t n_out,
                              std::vector<T>& y_sim) {
    const double* w = out_wavelengths;
    for (std::int64_t i = 0; i + 1 < n_out; ++i) {
        const double s = data->aryelle_sigma_slope * w[i] + data->aryelle_sigma_intercept;
        const VoigtShape<double> gauss(s, 0.0);
        const AryelleWindow window = aryelle_window(w, n_out, w[i], s);
        T sum(0.0);
        for (std::int64_t j = window.j0; j < window.k; ++j) {
            const auto uj = static_cast<std::size_t>(j);
            const T left = gauss(w[i] - w[j - 1]) * irradiance[uj - 1];
            const T right = gauss(w[i] - w[j]) * irradiance[uj];
            sum = sum + (left + right) * ((w[j] - w[j - 1]) * 0.5);
        }
        y_sim[static_cast<std::size_t>(i)] = sum;
    }
    if (n_out >= 1) y_sim[static_cast<std::size_t>(n_out - 1)] = T(0.0);
}

}  // namespace plasmetra
