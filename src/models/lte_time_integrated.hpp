#pragma once
/// What a detector records over a gate while the plasma cools and expands: the
/// temperature, electron density and length each relax exponentially from a start
/// value towards an end value, and the irradiance is the mean over the gate of
/// homogeneous LTE plasmas sampled at the midpoints of equal sub-intervals.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "models/lte_model.hpp"

namespace plasmetra {

/// The LTEModel part holds the composition and a plasma state of its own: the
/// constructor and set_parameter of a start name set that state to the start
/// values, set_parameter("temperature", ...) and the like change it alone. The
/// irradiance never reads it; the narrowest line width (and so the fine grid)
/// does.
class LTETimeIntegrated : public LTEModel {
public:
    double start_temperature;       ///< K, at t = 0
    double end_temperature;         ///< K, approached for large t
    double tau_temperature;         ///< s
    double start_electron_density;  ///< m⁻³
    double end_electron_density;    ///< m⁻³
    double tau_electron_density;    ///< s
    double start_length;            ///< m
    double end_length;              ///< m
    double tau_length;              ///< s
    double integration_time;        ///< s, the gate [0, integration_time]
    /// Sample times in the gate; none (zero or negative) gives a zero spectrum.
    std::int32_t integration_points;

    /// Validates nothing.
    LTETimeIntegrated(std::map<std::string, double> element_ratio, double start_temperature,
                      double end_temperature, double tau_temperature,
                      double start_electron_density, double end_electron_density,
                      double tau_electron_density, double start_length, double end_length,
                      double tau_length, double integration_time,
                      std::int32_t integration_points);

    /// Σ_i (dt / integration_time) · I_LTE(T(t_i), ne(t_i), L(t_i)) with
    /// t_i = (i + ½)·dt, dt = integration_time / integration_points, and
    /// X(t) = X_end + (X_start − X_end)·exp(−t / τ_X). Lines only.
    std::vector<double> calculate_irradiance(const std::vector<double>& wavelengths) const override;
    /// The ten doubles of the relaxation by their own names (integration_points is
    /// no parameter); any other name as LTEModel.
    double& get_parameter(const std::string& name) override;
    void set_parameter(const std::string& name, double value) override;
    /// The LTEModel names, then the ten own names in field order.
    std::vector<std::string> get_parameter_names() const override;
    std::shared_ptr<PlasmaModel> clone() const override;
    ~LTETimeIntegrated() override = default;

    LTETimeIntegrated(const LTETimeIntegrated&) = default;
    LTETimeIntegrated& operator=(const LTETimeIntegrated&) = default;
    LTETimeIntegrated(LTETimeIntegrated&&) = default;
    LTETimeIntegrated& operator=(LTETimeIntegrated&&) = default;

private:
    /// The own double a name selects, or nullptr.
    double* own_parameter(const std::string& name);
};

}  // namespace plasmetra
