#pragma once
/// The constant, not differentiated input of the flat pipeline: everything about
/// an experiment that the flat simulation and loss read besides the parameter
/// vector and the per-line arrays, gathered once per call.

#include <cstdint>
#include <vector>

#include "fitting/experiment.hpp"
#include "fitting/flat_complex.hpp"
#include "fitting/loss_types.hpp"
#include "physics/plasma_data.hpp"

namespace plasmetra {

/// Model kinds, from the concrete class (1 is not used).
enum ModelKind : std::int32_t {
    LTEModelKind = 0,
    LTELayersKind = 2,
    LTETimeIntegratedKind = 3,
    LTETwoTimeKind = 4,
    LTESharedLayersKind = 5,
};

/// Instrument kinds, from the concrete class.
enum InstrumentKind : std::int32_t {
    GenericSpectrometerKind = 0,
    SlopingSpectrometerKind = 1,
    ChemCamKind = 2,
    AryelleKind = 3,
};

/// The plasma data of the experiment's element list comes first, so the block is
/// handed as such to the emission kernel.
struct EnzymeConstData : physics::PlasmaData {
    /// One ChemCam detector; all zeros and empty when it has no output wavelength.
    struct CCDRange {
        std::int64_t out_offset = 0;  ///< index of its first output in the spectrum
        std::int64_t n_out = 0;       ///< number of its output wavelengths
        std::int64_t n_fine = 0;
        double fine_step = 0.0;
        std::vector<double> fine_wavelengths;  ///< nm
        std::vector<double> out_wavelengths;   ///< nm
        std::vector<Complex<double>> kernel_fft;
        std::int64_t fft_size = 0;
    };

    std::int32_t n_params = 0;
    std::int32_t model_kind = 0;
    std::int32_t instrument_kind = 0;
    /// The grid the model is evaluated on (nm); the warped wavelengths for the
    /// sloping spectrometer.
    std::vector<double> fine_wavelengths;
    std::int64_t n_fine = 0;
    double fine_step = 0.0;
    std::vector<double> out_wavelengths;  ///< the measured wavelengths, nm
    std::int64_t n_out = 0;
    std::vector<double> true_intensities;
    std::vector<double> loss_weights;  ///< empty, or one per output
    std::vector<Complex<double>> kernel_fft;  ///< generic and sloping spectrometers
    std::int64_t fft_size = 0;
    LossType loss_type = L2Loss;
    NormalizationType normalization_type = MaxNorm;
    bool use_scale_factor = false;  ///< OptimizedScaleNorm: params carries scale_factor
    std::int32_t n_layers = 0;
    std::int32_t integration_points = 0;
    // Sloping spectrometer: a grid uniform in u = ln(a·λ + b)/a.
    std::vector<double> warped_grid;
    std::vector<double> warped_wavelengths;  ///< nm
    std::int64_t n_warped = 0;
    double warped_step = 0.0;
    double sigma_slope = 0.0;      ///< a, standard deviation per nm
    double sigma_intercept = 0.0;  ///< b, nm
    std::vector<CCDRange> ccd_ranges;  ///< ChemCam: UV, VIO, VISNIR
    double aryelle_sigma_slope = 0.0;
    double aryelle_sigma_intercept = 0.0;
    /// Einstein A and Stark multiplier of every line of every line group, in
    /// line order: the default per-line inputs.
    std::vector<double> aki_values;
    std::int64_t n_aki = 0;
    std::vector<double> stark_multipliers;
};

/// The kind code of the model's concrete class (LTEModel, LTELayers,
/// LTESharedLayers, LTETimeIntegrated, LTETwoTime); std::runtime_error for any
/// other class, whose physics the flat pipeline would not reproduce.
std::int32_t model_kind_of(const PlasmaModel& model);
/// The kind code of the instrument's concrete class (GenericSpectrometer,
/// SlopingSpectrometer, ChemCam, Aryelle); std::runtime_error for any other.
std::int32_t instrument_kind_of(const Instrument& instrument);

/// Builds the block of `experiment` from the tables and settings as they are now.
/// std::out_of_range "unordered_map::at" for an unknown element symbol;
/// std::runtime_error for loss weights whose count differs from the measured
/// spectrum's, for fewer than two measured wavelengths, for fewer measured
/// values than wavelengths, for a model or instrument of a class the flat
/// pipeline does not know; the spectrometers' own errors for output grids they
/// cannot work on.
EnzymeConstData build_const_data(const Experiment& experiment);

}  // namespace plasmetra
