#include "models/lte_time_integrated.hpp"

#include <cmath>
#include <utility>

#include "models/composition_lines.hpp"
#include "physics/interrupt.hpp"

namespace plasmetra {

namespace {

// The ten own parameters, in field order.
constexpr const char* own_names[] = {
    "start_temperature", "end_temperature",       "tau_temperature",
    "start_electron_density", "end_electron_density", "tau_electron_density",
    "start_length",      "end_length",            "tau_length",
    "integration_time"};

// Exponential relaxation from `start` towards `end`.
double relaxed(double start, double end, double tau, double t) {
    return end + (start - end) * std::exp(-t / tau);
}

}  // namespace

LTETimeIntegrated::LTETimeIntegrated(std::map<std::string, double> element_ratio,
                                     double start_temperature, double end_temperature,
                                     double tau_temperature, double start_electron_density,
                                     double end_electron_density, double tau_electron_density,
                                     double start_length, double end_length, double tau_length,
                                     double integration_time, std::int32_t integration_points)
    : LTEModel(std::move(element_ratio), start_temperature, start_electron_density, start_length),
      start_temperature(start_temperature),
      end_temperature(end_temperature),
      tau_temperature(tau_temperature),
      start_electron_density(start_electron_density),
      end_electron_density(end_electron_density),
      tau_electron_density(tau_electron_density),
      start_length(start_length),
      end_length(end_length),
      tau_length(tau_length),
      integration_time(integration_time),
      integration_points(integration_points) {}

std::shared_ptr<PlasmaModel> LTETimeIntegrated::clone() const {
    return std::make_shared<LTETimeIntegrated>(*this);
}

double* LTETimeIntegrated::own_parameter(const std::string& name) {
    double* const fields[] = {&start_temperature,      &end_temperature,
                              &tau_temperature,        &start_electron_density,
                              &end_electron_density,   &tau_electron_density,
                              &start_length,           &end_length,
                              &tau_length,             &integration_time};
    for (std::size_t i = 0; i < std::size(own_names); ++i)
        if (name == own_names[i]) return fields[i];
    return nullptr;
}

double& LTETimeIntegrated::get_parameter(const std::string& name) {
    if (double* own = own_parameter(name)) return *own;
    return LTEModel::get_parameter(name);
}

// A start value is also the state of the LTEModel part, so the fine grid follows
// the plasma at the start of the gate.
void LTETimeIntegrated::set_parameter(const std::string& name, double value) {
    double* own = own_parameter(name);
    if (own == nullptr) return LTEModel::set_parameter(name, value);
    *own = value;
    if (own == &start_temperature) temperature = value;
    if (own == &start_electron_density) electron_density = value;
    if (own == &start_length) length = value;
}

std::vector<std::string> LTETimeIntegrated::get_parameter_names() const {
    std::vector<std::string> names = LTEModel::get_parameter_names();
    names.insert(names.end(), std::begin(own_names), std::end(own_names));
    return names;
}

std::vector<double> LTETimeIntegrated::calculate_irradiance(
    const std::vector<double>& wavelengths) const {
    std::vector<double> result(wavelengths.size(), 0.0);
    const std::int32_t n = integration_points;
    if (n <= 0) return result;
    // Every sample is a homogeneous LTE plasma of the one composition (lines only):
    // its per-ion data are assembled once.
    const CompositionLines lines(element_ratio);
    const double dt = integration_time / static_cast<double>(n);
    for (std::int32_t i = 0; i < n; ++i) {
        // Up to 2^31 - 1 samples: each one polls, even on a grid too small for
        // the emission kernel to.
        poll_interrupt();
        const double t = (static_cast<double>(i) + 0.5) * dt;
        const std::vector<double> irradiance = lines.irradiance(
            relaxed(start_temperature, end_temperature, tau_temperature, t),
            relaxed(start_electron_density, end_electron_density, tau_electron_density, t),
            relaxed(start_length, end_length, tau_length, t), wavelengths);
        // dt / integration_time, not 1/N: a zero gate gives NaN, not a finite mean.
        const double weight = dt / integration_time;
        for (std::size_t j = 0; j < result.size(); ++j) result[j] += weight * irradiance[j];
    }
    return result;
}

}  // namespace plasmetra
