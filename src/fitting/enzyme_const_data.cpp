/*
 * Builds the constant block that the flat pipeline reads for one experiment. The model and
 * instrument are mapped to kind codes by exact dynamic type, the plasma data comes from the
 * experiment's elements, and every line's Einstein A and Stark multiplier are copied in group
 * order. The measured wavelengths, intensities, weights and loss settings are copied once their
 * lengths agree. Then each instrument adds the grids and FFT kernels its convolution needs: one
 * Voigt kernel, a log-warped Gaussian, one kernel per ChemCam detector, or Aryelle width
 * coefficients. The parameter count is taken last, from the finished block.
 */
#include "fitting/enzyme_const_data.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "atomic/settings.hpp"
#include "fitting/flat_fft.hpp"
#include "fitting/param_vector.hpp"
#include "instruments/aryelle.hpp"
#include "instruments/buffer_length.hpp"
#include "instruments/chemcam.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "instruments/output_grid.hpp"
#include "instruments/sloping_spectrometer.hpp"
#include "models/lte_layers.hpp"
#include "models/lte_shared_layers.hpp"
#include "models/lte_time_integrated.hpp"
#include "models/lte_two_time.hpp"
#include "physics/constants.hpp"

namespace plasmetra {

namespace {

std::string count(std::size_t n) { return std::to_string(n); }

// The fine grid of a generic spectrometer (or a ChemCam detector) on the output
// wavelengths `w`: the forward spectrometer's checks, so that both roads refuse
// the same grids.
std::vector<double> checked_fine_grid(const std::string& who, const PlasmaModel& model,
                                      const std::vector<double>& w) {
    require_ascending_grid(who, w);
    std::vector<double> fine = model.build_fine_wavelength_grid(w);
    // The spacing is read from the first two fine points, so fewer than two points, a step that is
    // not positive, or an infinite step is refused; the negated comparison also refuses a NaN
    // step.
    if (fine.size() < 2 || !(fine[1] - fine[0] > 0.0) || !std::isfinite(fine[1] - fine[0]))
        throw std::invalid_argument(who +
                                    ": the fine wavelength grid has no positive finite step "
                                    "(check the fine samples per FWHM setting)");
    return fine;
}

void add_generic(EnzymeConstData& d, const GenericSpectrometer& spectrometer,
                 const PlasmaModel& model) {
    const std::string who = "GenericSpectrometer";
    // The widths are checked before any grid or kernel is built from them.
    require_voigt_widths(who, spectrometer.sigma, spectrometer.gamma);
    d.fine_wavelengths = checked_fine_grid(who, model, d.out_wavelengths);
    d.n_fine = static_cast<std::int64_t>(d.fine_wavelengths.size());
    // This spacing is the one the Voigt kernel is sampled at.
    d.fine_step = d.fine_wavelengths[1] - d.fine_wavelengths[0];
    in_name_of(who, [&] {
        build_voigt_kernel_fft(d.n_fine, d.kernel_fft, d.fft_size, spectrometer.sigma,
                               spectrometer.gamma, d.accuracy, d.fine_step);
    });
}

// The grid uniform in u = ln(a·λ + b)/a, one point per output, and the unit Gaussian
// in u sampled at N points spread evenly from −N/2 to +N/2 steps.
void add_sloping(EnzymeConstData& d, const SlopingSpectrometer& spectrometer) {
    // The FWHM line is turned into a σ line, σ(λ) = a·λ + b. With u = ln(a·λ + b)/a, du/dλ =
    // 1/(a·λ + b) = 1/σ, so a Gaussian whose width grows linearly in λ has unit width in u.
    const double a = spectrometer.fwhm_slope / physics::fwhm_per_sigma;
    const double b = spectrometer.fwhm_intercept / physics::fwhm_per_sigma;
    d.sigma_slope = a;
    d.sigma_intercept = b;
    const std::vector<double>& w = d.out_wavelengths;
    const std::int64_t n = d.n_out;
    require_ascending_grid("SlopingSpectrometer", w);
    const double u_first = std::log(a * w.front() + b) / a;
    const double u_last = std::log(a * w.back() + b) / a;
    // The n outputs map to n evenly spaced u values. n ≥ 2 holds here because build_const_data
    // refuses fewer than two wavelengths before choosing the instrument.
    d.warped_step = (u_last - u_first) / static_cast<double>(n - 1);
    require_sloping_coordinate(w, a, b, d.warped_step);
    d.n_warped = n;
    d.warped_grid.resize(static_cast<std::size_t>(n));
    d.warped_wavelengths.resize(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < d.warped_grid.size(); ++k) {
        d.warped_grid[k] = static_cast<double>(k) * d.warped_step + u_first;
        // This inverts the warp, λ = (e^{a·u} − b)/a, so k = 0 gives back w.front() and k = n − 1
        // gives back w.back(), up to rounding.
        d.warped_wavelengths[k] = (std::exp(a * d.warped_grid[k]) - b) / a;
    }
    // The warped wavelengths serve as the fine grid. They are even in u, not in λ, so fine_step is
    // only their first spacing.
    d.fine_wavelengths = d.warped_wavelengths;
    d.n_fine = n;
    d.fine_step = d.warped_wavelengths[1] - d.warped_wavelengths[0];

    // The lambda only builds the description used when the convolution's size is refused.
    const std::size_t size = checked_power_of_two(static_cast<std::size_t>(n), 4 * sizeof(double), [&] {
        return "SlopingSpectrometer: the convolution of " + std::to_string(n) +
               " warped-grid values (four doubles per value)";
    });
    d.fft_size = static_cast<std::int64_t>(size);
    const double N = static_cast<double>(size);
    std::vector<double> gauss(size);
    double sum = 0.0;
    for (std::size_t k = 0; k < size; ++k) {
        // Samples are spread from −N/2 to +N/2 steps, both ends included. For N = 4 they fall at
        // −2, −2/3, +2/3 and +2 steps, so an even N has no sample at zero.
        const double x = (static_cast<double>(k) * N / (N - 1.0) - N / 2.0) * d.warped_step;
        gauss[k] = std::exp(-x * x / 2.0);
        sum += gauss[k];
    }
    // The sum is checked before it divides the samples, so the normalised kernel has unit sum and
    // convolving does not rescale a flat spectrum.
    require_sloping_kernel(sum, d.warped_step, w.front(), a, b);
    for (double& v : gauss) v = v / sum;
    d.kernel_fft = real_fft(gauss);
}

// Indexed by the same r as CHEMCAM_RANGES, only to name a detector in messages.
const char* const detector_names[3] = {"UV", "VIO", "VISNIR"};

// Each detector covers the outputs from the first to the last one inside its
// range, bounds included. A detector with a single output has no spacing to build
// a fine grid from; it stays empty, so that sample keeps 0, as on the forward road.
void add_chemcam(EnzymeConstData& d, const PlasmaModel& model) {
    const std::vector<double>& w = d.out_wavelengths;
    require_ascending("ChemCam", w);
    const std::size_t n = w.size();
    // Every detector gets a default-constructed entry, so a skipped detector keeps an empty range.
    d.ccd_ranges.assign(CHEMCAM_RANGES.size(), EnzymeConstData::CCDRange{});
    for (std::size_t r = 0; r < CHEMCAM_RANGES.size(); ++r) {
        const auto& [lowest, highest, fwhm] = CHEMCAM_RANGES[r];
        // The value n marks "none found". Because w is ascending, the matches form one run. For w
        // = {240, 250, 260} and a range of 245 to 265, first = 1 and last = 2.
        std::size_t first = n, last = n;
        for (std::size_t j = 0; j < n; ++j) {
            if (lowest <= w[j] && w[j] <= highest) {
                if (first == n) first = j;
                last = j;
            }
        }
        // This skips a detector that covers no output or only one.
        if (first == n || last == first) continue;
        EnzymeConstData::CCDRange& range = d.ccd_ranges[r];
        range.out_wavelengths.assign(w.begin() + static_cast<std::ptrdiff_t>(first),
                                     w.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        const std::string who = std::string("ChemCam ") + detector_names[r] + " detector";
        range.fine_wavelengths = checked_fine_grid(who, model, range.out_wavelengths);
        // out_offset records where this detector's outputs start within the full output vector.
        range.out_offset = static_cast<std::int64_t>(first);
        range.n_out = static_cast<std::int64_t>(range.out_wavelengths.size());
        range.n_fine = static_cast<std::int64_t>(range.fine_wavelengths.size());
        range.fine_step = range.fine_wavelengths[1] - range.fine_wavelengths[0];
        in_name_of(who, [&] {
            // The kernel is Gaussian only: the detector FWHM becomes σ and the Lorentz width is 0.
            build_voigt_kernel_fft(range.n_fine, range.kernel_fft, range.fft_size,
                                   fwhm * physics::sigma_per_fwhm, 0.0, d.accuracy,
                                   range.fine_step);
        });
    }
}

}  // namespace

// typeid compares exact dynamic types, so a subclass of a listed model is refused rather than
// taken for its base.
std::int32_t model_kind_of(const PlasmaModel& model) {
    const std::type_info& type = typeid(model);
    if (type == typeid(LTELayers)) return LTELayersKind;
    if (type == typeid(LTESharedLayers)) return LTESharedLayersKind;
    if (type == typeid(LTETimeIntegrated)) return LTETimeIntegratedKind;
    if (type == typeid(LTETwoTime)) return LTETwoTimeKind;
    if (type == typeid(LTEModel)) return LTEModelKind;
    throw std::runtime_error(
        "the flat pipeline knows only the models LTEModel, LTELayers, LTESharedLayers, "
        "LTETimeIntegrated and LTETwoTime");
}

// Instruments, like models, are matched on exact dynamic type only.
std::int32_t instrument_kind_of(const Instrument& instrument) {
    const std::type_info& type = typeid(instrument);
    if (type == typeid(ChemCam)) return ChemCamKind;
    if (type == typeid(SlopingSpectrometer)) return SlopingSpectrometerKind;
    if (type == typeid(Aryelle)) return AryelleKind;
    if (type == typeid(GenericSpectrometer)) return GenericSpectrometerKind;
    throw std::runtime_error(
        "the flat pipeline knows only the instruments GenericSpectrometer, "
        "SlopingSpectrometer, ChemCam and Aryelle");
}

EnzymeConstData build_const_data(const Experiment& experiment) {
    if (!experiment.plasma_model || !experiment.instrument)
        throw std::runtime_error("the experiment holds no plasma model or instrument");
    // Held for the whole build: the fine grid polls for Ctrl-C, which runs Python
    // signal handlers, and one could give the experiment another model.
    const std::shared_ptr<const PlasmaModel> held_model = experiment.plasma_model;
    const std::shared_ptr<const Instrument> held_instrument = experiment.instrument;
    const PlasmaModel& model = *held_model;
    const Instrument& instrument = *held_instrument;

    EnzymeConstData d;
    d.model_kind = model_kind_of(model);
    d.instrument_kind = instrument_kind_of(instrument);

    // Only the PlasmaData base part of d is overwritten; the flat fields set above stay as they
    // are.
    static_cast<physics::PlasmaData&>(d) =
        physics::build_data_from_elements(get_element_names(experiment), 0.001);
    // Lines are flattened group by group, so index l in aki_values and stark_multipliers is the
    // per-line index that the per-line gradients report.
    for (const physics::IonLineData& group : d.line_groups) {
        for (const EmissionLine& line : group.lines) {
            d.aki_values.push_back(line.aki);
            d.stark_multipliers.push_back(line.stark_mult);
        }
    }
    d.n_aki = static_cast<std::int64_t>(d.aki_values.size());

    // Every simulation reads the first two measured wavelengths (the fine grid's
    // spacing) and one measured value per wavelength.
    const Spectrum& measured = experiment.true_spectrum;
    d.out_wavelengths = measured.wavelengths;
    d.n_out = static_cast<std::int64_t>(d.out_wavelengths.size());
    if (d.n_out < 2)
        throw std::runtime_error("Experiment.true_spectrum needs at least two wavelengths, got " +
                                 count(d.out_wavelengths.size()));
    if (measured.irradiance.size() < d.out_wavelengths.size())
        throw std::runtime_error("Experiment.true_spectrum irradiance length (" +
                                 count(measured.irradiance.size()) +
                                 ") must match its wavelengths length (" +
                                 count(d.out_wavelengths.size()) + ")");
    // Only the first n_out values are copied. A longer irradiance is accepted and its tail
    // ignored.
    d.true_intensities.assign(measured.irradiance.begin(),
                              measured.irradiance.begin() + static_cast<std::ptrdiff_t>(d.n_out));

    const std::vector<double>& weights = experiment.loss_weights;
    // Empty weights mean an unweighted loss; otherwise there must be one weight per wavelength.
    if (!weights.empty() && weights.size() != d.out_wavelengths.size())
        throw std::runtime_error("Experiment.loss_weights length (" + count(weights.size()) +
                                 ") must match true_spectrum length (" +
                                 count(d.out_wavelengths.size()) + ")");
    d.loss_weights = weights;

    d.loss_type = experiment.loss_type;
    d.normalization_type = experiment.normalization_type;
    // The scale factor takes part only under OptimizedScaleNorm.
    d.use_scale_factor = d.normalization_type == OptimizedScaleNorm;
    // The accuracy is copied now, so a later set_accuracy does not affect a block that is already
    // built.
    d.accuracy = get_accuracy();

    // Only layered and time-integrated models record counts here; for other kinds these fields
    // keep their defaults.
    if (d.model_kind == LTELayersKind) {
        d.n_layers = static_cast<std::int32_t>(dynamic_cast<const LTELayers&>(model).layers.size());
    } else if (d.model_kind == LTESharedLayersKind) {
        const auto& shared = dynamic_cast<const LTESharedLayers&>(model);
        // All three arrays are checked to be the same length before the layer count is read from
        // temperatures.
        if (shared.electron_densities.size() != shared.temperatures.size() ||
            shared.lengths.size() != shared.temperatures.size())
            throw std::runtime_error(
                "LTESharedLayers: temperatures, electron_densities and lengths must have the "
                "same length");
        d.n_layers = static_cast<std::int32_t>(shared.temperatures.size());
    } else if (d.model_kind == LTETimeIntegratedKind) {
        d.integration_points = dynamic_cast<const LTETimeIntegrated&>(model).integration_points;
    }

    // The fine grid over the whole output range is read only by the generic
    // spectrometer; the others build their own grids (or none).
    switch (d.instrument_kind) {
        case GenericSpectrometerKind:
            add_generic(d, dynamic_cast<const GenericSpectrometer&>(instrument), model);
            break;
        case SlopingSpectrometerKind:
            add_sloping(d, dynamic_cast<const SlopingSpectrometer&>(instrument));
            break;
        case ChemCamKind: add_chemcam(d, model); break;
        case AryelleKind:
            // Its windows are found by searches over the outputs.
            require_non_decreasing("Aryelle", d.out_wavelengths);
            require_aryelle_widths(d.out_wavelengths);
            d.aryelle_sigma_slope = Aryelle::sigma_slope;
            d.aryelle_sigma_intercept = Aryelle::sigma_intercept;
            break;
        // This is never reached with a kind from instrument_kind_of, which throws for any other
        // instrument.
        default: break;
    }
    // The count is taken last, after the kind codes, the layer and integration counts and the
    // scale-factor flag are all set.
    d.n_params = parameter_count(d);
    return d;
}

}  // namespace plasmetra
