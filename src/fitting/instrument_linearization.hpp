#pragma once
/// The instrument steps of the flat pipeline as linear maps of the irradiance.
///
/// Once the primal has made its decisions (which convolution values the clamps
/// kept, where the resampling cursor stopped, which outputs each Aryelle window
/// covers), every instrument step is a fixed linear map J from the irradiance on
/// the model grid to the simulated outputs. Each class below runs the primal step
/// in double once, writing the same values as the corresponding flat template
/// (apply_generic_instrument, apply_sloping_instrument, apply_aryelle_instrument,
/// or one ChemCam detector of compute_y_sim), keeps those decisions (O(grid)
/// memory), and then applies
///   - tangent:  dy = J · d_irradiance (written),
///   - adjoint:  g_irradiance += Jᵀ · gy (accumulated).
/// A clamp passes a derivative only where the value was kept (strictly positive;
/// NaN clamped to 0 passes none).
///
/// The circular convolutions go through the same half-length real-input transform
/// as the double primal: the transpose of the convolution with the real kernel k
/// (transform K) is the convolution with the reversed kernel k[−j mod L], whose
/// transform is conj(K). A tangent or an adjoint therefore costs one primal
/// convolution and allocates only its transform buffers and one grid-sized vector.
///
/// The objects keep pointers to the kernel transform they were given (the block's
/// kernel_fft, or a detector's): it must outlive them. Everything else they need
/// is copied. The methods are const and touch no shared state, so one object can
/// serve several threads.

#include <complex>
#include <cstdint>
#include <vector>

#include "fitting/enzyme_const_data.hpp"
#include "fitting/flat_complex.hpp"
#include "fitting/flat_instruments.hpp"

namespace plasmetra {

/// The clamped convolution with a Voigt kernel on a uniform fine grid, sampled by
/// linear interpolation at the output wavelengths: the generic spectrometer's
/// step, and the step of each ChemCam detector before its scale is applied.
class UniformGridConvolution {
public:
    /// Runs the primal on irradiance[0 .. n_fine − 1] (the grid starting at
    /// fine_first with fine_step) and writes y_out[0 .. n_out − 1]. kernel_fft
    /// holds the fft_size transformed kernel values (only the first fft_size/2 + 1
    /// are read). With n_out ≤ 0 nothing is computed or written and both linear
    /// maps do nothing; otherwise n_fine ≥ 2 as for the flat step.
    UniformGridConvolution(const double* irradiance, std::int64_t n_fine, double fine_first,
                           double fine_step, const std::vector<Complex<double>>& kernel_fft,
                           std::int64_t fft_size, const double* out_wavelengths, std::int64_t n_out,
                           double* y_out);

    /// The generic spectrometer of `data`: irradiance on data.fine_wavelengths
    /// (n_fine values), y_sim gets data.n_out values, bit for bit those of
    /// apply_generic_instrument<double>.
    static UniformGridConvolution generic(const EnzymeConstData& data, const double* irradiance,
                                          double* y_sim);
    /// One ChemCam detector: irradiance on range.fine_wavelengths (range.n_fine
    /// values), y_out gets the range.n_out unscaled outputs (the value that
    /// compute_y_sim multiplies by the detector's scale). Nothing for an empty
    /// detector.
    static UniformGridConvolution detector(const EnzymeConstData::CCDRange& range,
                                           const double* irradiance, double* y_out);

    std::int64_t n_in() const { return n_fine_; }
    std::int64_t n_out() const { return n_out_; }

    /// g_irradiance[0 .. n_in − 1] += Jᵀ · gy[0 .. n_out − 1].
    void adjoint(const double* gy, double* g_irradiance) const;
    /// dy[0 .. n_out − 1] = J · d_irradiance[0 .. n_in − 1].
    void tangent(const double* d_irradiance, double* dy) const;

private:
    /// out[j] = the fine-grid values interpolated at output j.
    void sample(const std::vector<double>& values, double* out) const;

    std::int64_t n_fine_ = 0;
    std::int64_t n_out_ = 0;
    std::int64_t fft_size_ = 0;
    const std::complex<double>* kernel_ = nullptr;    // K[0 .. fft_size/2]
    std::vector<std::complex<double>> conj_kernel_;   // conj K[0 .. fft_size/2]
    std::vector<std::uint8_t> kept_;                  // per fine point: convolution > 0
    std::vector<std::int64_t> cell_;                  // per output: left sample u
    std::vector<double> frac_;                        // per output: weight f of u + 1
};

/// The sloping spectrometer: weighting by λ'·a + b on the warped grid, circular
/// convolution with the block's kernel, shift by half the buffer, unweighting,
/// clamp at zero, forward-cursor resampling at the outputs.
class SlopingInstrumentLinearization {
public:
    /// Runs the primal on irradiance[0 .. data.n_warped − 1] and writes
    /// y_sim[0 .. n_out − 1] bit for bit as apply_sloping_instrument<double>
    /// (nothing when n_out < 1 or the warped grid has fewer than two points).
    SlopingInstrumentLinearization(const EnzymeConstData& data, const double* irradiance,
                                   const double* out_wavelengths, std::int64_t n_out,
                                   double* y_sim);
    /// The same on the block's own output wavelengths.
    SlopingInstrumentLinearization(const EnzymeConstData& data, const double* irradiance,
                                   double* y_sim)
        : SlopingInstrumentLinearization(data, irradiance, data.out_wavelengths.data(), data.n_out,
                                         y_sim) {}

    std::int64_t n_in() const { return n_warped_; }
    std::int64_t n_out() const { return n_out_; }

    /// g_irradiance[0 .. n_in − 1] += Jᵀ · gy[0 .. n_out − 1].
    void adjoint(const double* gy, double* g_irradiance) const;
    /// dy[0 .. n_out − 1] = J · d_irradiance[0 .. n_in − 1] (zeros where the
    /// primal writes nothing).
    void tangent(const double* d_irradiance, double* dy) const;

private:
    std::int64_t n_warped_ = 0;
    std::int64_t n_out_ = 0;
    std::int64_t fft_size_ = 0;
    bool resampled_ = false;  // the primal wrote its outputs
    const std::complex<double>* kernel_ = nullptr;
    std::vector<std::complex<double>> conj_kernel_;
    std::vector<double> weight_;        // λ'_i·a + b
    std::vector<std::uint8_t> kept_;    // unweighted, shifted value > 0
    std::vector<std::int64_t> cell_;    // cursor position e per output
    std::vector<double> frac_;          // f per output (unused where e is the last point)
};

/// The Aryelle: for each output but the last, the trapezoid rule of a Gaussian of
/// width slope·λ_i + intercept times the irradiance (on the outputs) over a window
/// of outputs; the last output is 0. A fixed linear map; its coefficients are
/// recomputed by each call (the windows may be wide), so a call costs one primal.
class AryelleInstrumentLinearization {
public:
    /// Runs the primal on irradiance[0 .. n_out − 1] and writes y_sim[0 .. n_out − 1]
    /// bit for bit as apply_aryelle_instrument<double>.
    AryelleInstrumentLinearization(const EnzymeConstData& data, const double* irradiance,
                                   const double* out_wavelengths, std::int64_t n_out,
                                   double* y_sim);
    /// The same on the block's own output wavelengths.
    AryelleInstrumentLinearization(const EnzymeConstData& data, const double* irradiance,
                                   double* y_sim)
        : AryelleInstrumentLinearization(data, irradiance, data.out_wavelengths.data(), data.n_out,
                                         y_sim) {}

    std::int64_t n_in() const { return n_out_; }
    std::int64_t n_out() const { return n_out_; }

    /// g_irradiance[0 .. n_out − 1] += Jᵀ · gy[0 .. n_out − 1] (gy[n_out − 1] is
    /// not read: the last output is a constant).
    void adjoint(const double* gy, double* g_irradiance) const;
    /// dy[0 .. n_out − 1] = J · d_irradiance[0 .. n_out − 1].
    void tangent(const double* d_irradiance, double* dy) const;

private:
    std::int64_t n_out_ = 0;
    double sigma_slope_ = 0.0;
    double sigma_intercept_ = 0.0;
    std::vector<double> wavelengths_;
    std::vector<AryelleWindow> windows_;
};

}  // namespace plasmetra
