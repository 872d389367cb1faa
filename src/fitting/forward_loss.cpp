#include "fitting/forward_loss.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "fitting/losses.hpp"

namespace plasmetra {

namespace {

std::string count(std::size_t n) { return std::to_string(n); }

// The loss reads the measured irradiance and the weights at every measured
// wavelength, so their counts must agree before anything is simulated.
void check_experiment(const Experiment& experiment) {
    if (!experiment.plasma_model || !experiment.instrument)
        throw std::runtime_error("loss_func: the experiment holds no plasma model or instrument");
    const Spectrum& measured = experiment.true_spectrum;
    if (measured.wavelengths.empty())
        throw std::runtime_error("loss_func: Experiment.true_spectrum has no wavelengths");
    if (measured.irradiance.size() != measured.wavelengths.size())
        throw std::runtime_error("Experiment.true_spectrum irradiance length (" +
                                 count(measured.irradiance.size()) +
                                 ") must match its wavelengths length (" +
                                 count(measured.wavelengths.size()) + ")");
    const auto& weights = experiment.loss_weights;
    if (experiment.loss_type == WeightedL2Loss && !weights.empty() &&
        weights.size() != measured.wavelengths.size())
        throw std::runtime_error("Experiment.loss_weights length (" + count(weights.size()) +
                                 ") must match true_spectrum length (" +
                                 count(measured.wavelengths.size()) + ")");
}

// Largest element; no lower bound of 0 on this road.
double max_of(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

std::vector<double> divided(const std::vector<double>& v, double denominator) {
    std::vector<double> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i] / denominator;
    return out;
}

}  // namespace

double loss_func(const Experiment& experiment) {
    check_experiment(experiment);
    // The simulation polls for Ctrl-C, which runs Python signal handlers: one that
    // gives the experiment another model, instrument or spectrum must not pull
    // them from under this call. It holds its own.
    const std::shared_ptr<const PlasmaModel> model = experiment.plasma_model;
    const std::shared_ptr<const Instrument> instrument = experiment.instrument;
    const Spectrum measured = experiment.true_spectrum;
    const std::vector<double>& y_true = measured.irradiance;
    const std::vector<double> y_sim = instrument->calculate_spectrum(measured.wavelengths, *model);
    if (y_sim.size() != y_true.size())
        throw std::runtime_error("loss_func: simulated spectrum length (" + count(y_sim.size()) +
                                 ") must match true_spectrum length (" + count(y_true.size()) +
                                 ")");

    const double true_max = max_of(y_true);
    double sim_denominator;
    switch (experiment.normalization_type) {
        case OptimizedScaleNorm:
            sim_denominator = experiment.scale_factor * true_max;
            break;
        case AnalyticNorm:
            sim_denominator = optimal_scale_factor(y_sim, y_true) * true_max;
            break;
        default:  // MaxNorm and any value without an enumerator
            sim_denominator = max_of(y_sim);
            break;
    }
    const std::vector<double> s = divided(y_sim, sim_denominator);
    const std::vector<double> t = divided(y_true, true_max);

    switch (experiment.loss_type) {
        case IntensityWeightedLoss: return intensity_weighted_loss(s, t);
        case L1Loss: return l1loss(s, t);
        case LogL2Loss: return log_l2loss(s, t);
        case WeightedL2Loss: return weighted_l2loss(s, t, experiment.loss_weights);
        default: return l2loss(s, t);  // L2Loss and any value without an enumerator
    }
}

std::vector<double> calculate_irradiance_test(const PlasmaModel& model,
                                              const std::vector<double>& wavelengths) {
    return model.calculate_irradiance(wavelengths);
}

}  // namespace plasmetra
