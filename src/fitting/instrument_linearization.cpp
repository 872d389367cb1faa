#include "fitting/instrument_linearization.hpp"

#include <algorithm>
#include <cstddef>

#include "instruments/circular_convolution.hpp"
#include "instruments/output_grid.hpp"
#include "physics/voigt.hpp"

namespace plasmetra {

namespace {

using cplx = std::complex<double>;

static_assert(sizeof(Complex<double>) == sizeof(cplx) && alignof(Complex<double>) == alignof(cplx),
              "the flat complex pair must be laid out as std::complex<double>");

std::size_t to_size(std::int64_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// The circular convolution of length L of the real sequence value(0 .. L − 1) with
// the real kernel whose transform starts with spectrum[0 .. L/2]; `use` receives
// the L results. The same operations as convolve_with_spectrum<double>, so the
// primal values match the flat step's bit for bit.
template <class Value, class Use>
void circular_convolution(std::int64_t L, const cplx* spectrum, Value&& value, Use&& use) {
    if (L < 1) return;
    CircularConvolution convolution(static_cast<std::size_t>(L));
    convolution.set_signal(value);
    convolution.run_with_spectrum(spectrum);
    use(convolution.result());
}

// conj K[0 .. L/2]: the transform of the reversed kernel k[−j mod L], whose
// convolution is the transpose of the convolution with k. (K[0] and K[L/2] are
// real for a real kernel, and the half-length transform reads only their real
// parts.)
std::vector<cplx> conjugate_half(const cplx* K, std::int64_t L) {
    std::vector<cplx> c(L < 1 ? 0 : static_cast<std::size_t>(L / 2 + 1));
    for (std::size_t j = 0; j < c.size(); ++j) c[j] = std::conj(K[j]);
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// UniformGridConvolution
//
// y_j = (1 − f_j)·c[u_j] + f_j·c[u_j + 1],  c[i] = kept_i · (k ⊛ irradiance)[i]  (i < M)
// with M = min(n_fine, L). The map is linear in the irradiance for fixed kept_i.

UniformGridConvolution::UniformGridConvolution(const double* irradiance, std::int64_t n_fine,
                                               double fine_first, double fine_step,
                                               const std::vector<Complex<double>>& kernel_fft,
                                               std::int64_t fft_size,
                                               const double* out_wavelengths, std::int64_t n_out,
                                               double* y_out)
    : n_fine_(n_fine), n_out_(n_out > 0 ? n_out : 0), fft_size_(fft_size) {
    if (n_out_ == 0) return;
    kernel_ = reinterpret_cast<const cplx*>(kernel_fft.data());
    conj_kernel_ = conjugate_half(kernel_, fft_size_);

    // The output cells, as sample_uniform_grid finds them: the cell index clamped
    // to the grid, the fraction not.
    cell_.resize(to_size(n_out_));
    frac_.resize(to_size(n_out_));
    for (std::size_t j = 0; j < cell_.size(); ++j) {
        const double t = (out_wavelengths[j] - fine_first) / fine_step;
        std::int64_t u = truncate_to_int64(t);
        if (u <= 0) u = 0;
        if (u >= n_fine_ - 1) u = n_fine_ - 2;
        cell_[j] = u;
        frac_[j] = t - static_cast<double>(u);
    }

    // The primal: the clamp keeps the strictly positive values (NaN is not).
    kept_.assign(to_size(n_fine_), 0);
    const std::int64_t M = std::min(n_fine_, fft_size_);
    std::vector<double> conv(to_size(n_fine_), 0.0);
    circular_convolution(
        fft_size_, kernel_,
        [&](std::size_t j) { return j < static_cast<std::size_t>(M) ? irradiance[j] : 0.0; },
        [&](const double* c) {
            for (std::size_t i = 0; i < static_cast<std::size_t>(M); ++i) {
                if (c[i] > 0.0) {
                    kept_[i] = 1;
                    conv[i] = c[i];
                }
            }
        });
    sample(conv, y_out);
}

void UniformGridConvolution::sample(const std::vector<double>& values, double* out) const {
    for (std::size_t j = 0; j < cell_.size(); ++j) {
        const auto u = static_cast<std::size_t>(cell_[j]);
        const double f = frac_[j];
        out[j] = (1.0 - f) * values[u] + f * values[u + 1];
    }
}

UniformGridConvolution UniformGridConvolution::generic(const EnzymeConstData& data,
                                                       const double* irradiance, double* y_sim) {
    return UniformGridConvolution(irradiance, data.n_fine, data.fine_wavelengths[0], data.fine_step,
                                  data.kernel_fft, data.fft_size, data.out_wavelengths.data(),
                                  data.n_out, y_sim);
}

UniformGridConvolution UniformGridConvolution::detector(const EnzymeConstData::CCDRange& range,
                                                        const double* irradiance, double* y_out) {
    if (range.n_out <= 0)
        return UniformGridConvolution(irradiance, 0, 0.0, 0.0, range.kernel_fft, 0, nullptr, 0,
                                      y_out);
    return UniformGridConvolution(irradiance, range.n_fine, range.fine_wavelengths[0],
                                  range.fine_step, range.kernel_fft, range.fft_size,
                                  range.out_wavelengths.data(), range.n_out, y_out);
}

void UniformGridConvolution::tangent(const double* d_irradiance, double* dy) const {
    if (n_out_ == 0) return;
    const std::int64_t M = std::min(n_fine_, fft_size_);
    std::vector<double> dconv(to_size(n_fine_), 0.0);
    circular_convolution(
        fft_size_, kernel_,
        [&](std::size_t j) { return j < static_cast<std::size_t>(M) ? d_irradiance[j] : 0.0; },
        [&](const double* c) {
            for (std::size_t i = 0; i < static_cast<std::size_t>(M); ++i)
                if (kept_[i]) dconv[i] = c[i];
        });
    sample(dconv, dy);
}

void UniformGridConvolution::adjoint(const double* gy, double* g_irradiance) const {
    if (n_out_ == 0) return;
    // Interpolation transposed: each output scatters to its two samples.
    std::vector<double> gconv(to_size(n_fine_), 0.0);
    for (std::size_t j = 0; j < cell_.size(); ++j) {
        const auto u = static_cast<std::size_t>(cell_[j]);
        const double f = frac_[j];
        gconv[u] += (1.0 - f) * gy[j];
        gconv[u + 1] += f * gy[j];
    }
    // The clamp transposed (a diagonal mask), then the correlation with the kernel.
    const std::int64_t M = std::min(n_fine_, fft_size_);
    circular_convolution(
        fft_size_, conj_kernel_.data(),
        [&](std::size_t j) {
            return j < static_cast<std::size_t>(M) && kept_[j] ? gconv[j] : 0.0;
        },
        [&](const double* c) {
            for (std::size_t i = 0; i < static_cast<std::size_t>(M); ++i) g_irradiance[i] += c[i];
        });
}

// ---------------------------------------------------------------------------
// SlopingInstrumentLinearization
//
// With w_i = λ'_i·a + b, h = L/2 and σ(i) = i + h (i < h) or i − h:
//   y'_i = kept_i · (k ⊛ (w·irradiance))[σ(i)] / w_i                 (i < min(d, L))
//   y_j  = (1 − f_j)·y'_{e_j} + f_j·y'_{e_j + 1},  or y'_{d−1} where e_j = d − 1.
// σ is a permutation of 0 .. L − 1 (its own inverse), so its transpose is σ again.

SlopingInstrumentLinearization::SlopingInstrumentLinearization(const EnzymeConstData& data,
                                                               const double* irradiance,
                                                               const double* out_wavelengths,
                                                               std::int64_t n_out, double* y_sim)
    : n_warped_(data.n_warped), n_out_(n_out > 0 ? n_out : 0), fft_size_(data.fft_size) {
    const std::size_t d = to_size(n_warped_);
    const std::vector<double>& warped = data.warped_wavelengths;
    const double a = data.sigma_slope;
    const double b = data.sigma_intercept;
    kernel_ = reinterpret_cast<const cplx*>(data.kernel_fft.data());
    conj_kernel_ = conjugate_half(kernel_, fft_size_);
    weight_.resize(d);
    for (std::size_t i = 0; i < d; ++i) weight_[i] = warped[i] * a + b;

    // The primal, as apply_sloping_instrument<double> computes it.
    const auto L = to_size(fft_size_);
    const std::size_t h = L / 2;
    const std::size_t m = std::min(d, L);
    kept_.assign(d, 0);
    std::vector<double> y(d, 0.0);
    if (L >= 2) {
        circular_convolution(
            fft_size_, kernel_,
            [&](std::size_t j) { return j < m ? weight_[j] * irradiance[j] : 0.0; },
            [&](const double* c) {
                for (std::size_t i = 0; i < m; ++i) {
                    const double v = c[i < h ? i + h : i - h] / weight_[i];
                    if (v > 0.0) {
                        kept_[i] = 1;
                        y[i] = v;
                    }
                }
            });
    }

    if (n_out_ < 1 || d < 2) return;
    resampled_ = true;
    // The forward cursor: its stops depend on the wavelengths only.
    cell_.resize(to_size(n_out_));
    frac_.assign(to_size(n_out_), 0.0);
    const std::int64_t last = static_cast<std::int64_t>(d) - 1;
    std::int64_t cursor = 0;
    for (std::size_t j = 0; j < cell_.size(); ++j) {
        const double lambda = out_wavelengths[j];
        const std::int64_t limit = std::max(cursor, last - 1);
        std::int64_t e = cursor;
        while (e != limit && lambda > warped[static_cast<std::size_t>(e + 1)]) ++e;
        const auto ue = static_cast<std::size_t>(e);
        cell_[j] = e;
        if (e < last) {
            const double f = (lambda - warped[ue]) / (warped[ue + 1] - warped[ue]);
            frac_[j] = f;
            y_sim[j] = (1.0 - f) * y[ue] + f * y[ue + 1];
        } else {
            y_sim[j] = y[ue];
        }
        cursor = e;
    }
}

void SlopingInstrumentLinearization::tangent(const double* d_irradiance, double* dy) const {
    if (!resampled_) {
        std::fill(dy, dy + n_out_, 0.0);
        return;
    }
    const std::size_t d = to_size(n_warped_);
    const auto L = to_size(fft_size_);
    const std::size_t h = L / 2;
    const std::size_t m = std::min(d, L);
    std::vector<double> dyw(d, 0.0);
    if (L >= 2) {
        circular_convolution(
            fft_size_, kernel_,
            [&](std::size_t j) { return j < m ? weight_[j] * d_irradiance[j] : 0.0; },
            [&](const double* c) {
                for (std::size_t i = 0; i < m; ++i)
                    if (kept_[i]) dyw[i] = c[i < h ? i + h : i - h] / weight_[i];
            });
    }
    const auto last = static_cast<std::int64_t>(d) - 1;
    for (std::size_t j = 0; j < cell_.size(); ++j) {
        const std::int64_t e = cell_[j];
        const auto ue = static_cast<std::size_t>(e);
        if (e < last) {
            const double f = frac_[j];
            dy[j] = (1.0 - f) * dyw[ue] + f * dyw[ue + 1];
        } else {
            dy[j] = dyw[ue];
        }
    }
}

void SlopingInstrumentLinearization::adjoint(const double* gy, double* g_irradiance) const {
    if (!resampled_) return;
    const std::size_t d = to_size(n_warped_);
    const auto L = to_size(fft_size_);
    if (L < 2) return;
    const std::size_t h = L / 2;
    const std::size_t m = std::min(d, L);

    // Resampling transposed; then the mask and the unweighting, in place.
    std::vector<double> g(d, 0.0);
    const auto last = static_cast<std::int64_t>(d) - 1;
    for (std::size_t j = 0; j < cell_.size(); ++j) {
        const std::int64_t e = cell_[j];
        const auto ue = static_cast<std::size_t>(e);
        if (e < last) {
            const double f = frac_[j];
            g[ue] += (1.0 - f) * gy[j];
            g[ue + 1] += f * gy[j];
        } else {
            g[ue] += gy[j];
        }
    }
    for (std::size_t i = 0; i < m; ++i) g[i] = kept_[i] ? g[i] / weight_[i] : 0.0;

    // The shift transposed is the same shift: convolution value k came from
    // y'_{σ(k)}; then the correlation with the kernel and the weighting.
    circular_convolution(
        fft_size_, conj_kernel_.data(),
        [&](std::size_t k) {
            const std::size_t i = k < h ? k + h : k - h;
            return i < m ? g[i] : 0.0;
        },
        [&](const double* c) {
            for (std::size_t i = 0; i < m; ++i) g_irradiance[i] += weight_[i] * c[i];
        });
}

// ---------------------------------------------------------------------------
// AryelleInstrumentLinearization
//
// y_i = Σ_{j ∈ [j0, k)} [P_i(λ_i − λ_{j−1})·x_{j−1} + P_i(λ_i − λ_j)·x_j]·(λ_j − λ_{j−1})/2
// for i < n − 1, y_{n−1} = 0: a fixed matrix, applied by the primal's own loop.

AryelleInstrumentLinearization::AryelleInstrumentLinearization(const EnzymeConstData& data,
                                                               const double* irradiance,
                                                               const double* out_wavelengths,
                                                               std::int64_t n_out, double* y_sim)
    : n_out_(n_out > 0 ? n_out : 0),
      sigma_slope_(data.aryelle_sigma_slope),
      sigma_intercept_(data.aryelle_sigma_intercept),
      wavelengths_(out_wavelengths, out_wavelengths + to_size(n_out)) {
    const double* w = wavelengths_.data();
    windows_.reserve(to_size(n_out_));
    for (std::int64_t i = 0; i + 1 < n_out_; ++i) {
        const double s = sigma_slope_ * w[i] + sigma_intercept_;
        windows_.push_back(aryelle_window(w, n_out_, w[i], s));
    }
    // The primal is the map itself applied to the irradiance.
    tangent(irradiance, y_sim);
}

void AryelleInstrumentLinearization::tangent(const double* d_irradiance, double* dy) const {
    const double* w = wavelengths_.data();
    for (std::int64_t i = 0; i + 1 < n_out_; ++i) {
        const double s = sigma_slope_ * w[i] + sigma_intercept_;
        const VoigtShape<double> gauss(s, 0.0);
        const AryelleWindow window = windows_[static_cast<std::size_t>(i)];
        double sum = 0.0;
        for (std::int64_t j = window.j0; j < window.k; ++j) {
            const auto uj = static_cast<std::size_t>(j);
            const double left = gauss(w[i] - w[j - 1]) * d_irradiance[uj - 1];
            const double right = gauss(w[i] - w[j]) * d_irradiance[uj];
            sum = sum + (left + right) * ((w[j] - w[j - 1]) * 0.5);
        }
        dy[static_cast<std::size_t>(i)] = sum;
    }
    if (n_out_ >= 1) dy[static_cast<std::size_t>(n_out_ - 1)] = 0.0;
}

void AryelleInstrumentLinearization::adjoint(const double* gy, double* g_irradiance) const {
    const double* w = wavelengths_.data();
    for (std::int64_t i = 0; i + 1 < n_out_; ++i) {
        const double g = gy[i];
        const double s = sigma_slope_ * w[i] + sigma_intercept_;
        const VoigtShape<double> gauss(s, 0.0);
        const AryelleWindow window = windows_[static_cast<std::size_t>(i)];
        for (std::int64_t j = window.j0; j < window.k; ++j) {
            const auto uj = static_cast<std::size_t>(j);
            const double half = (w[j] - w[j - 1]) * 0.5;
            g_irradiance[uj - 1] += gauss(w[i] - w[j - 1]) * half * g;
            g_irradiance[uj] += gauss(w[i] - w[j]) * half * g;
        }
    }
}

}  // namespace plasmetra
