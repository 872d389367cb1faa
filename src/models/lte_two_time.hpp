#pragma once
/// A cheap stand-in for a time-integrated plasma: the weighted sum of the
/// irradiances of an early and a late homogeneous LTE plasma of one composition.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "models/lte_model.hpp"

namespace plasmetra {

/// The LTEModel part holds the composition and a plasma state of its own: the
/// constructor and set_parameter of an early name set that state to the early
/// values; set_parameter("temperature", ...) and plain writes of the early fields
/// change one copy only. The irradiance never reads it; the narrowest line width
/// (and so the fine grid) does.
class LTETwoTime : public LTEModel {
public:
    double early_temperature;       ///< K
    double early_electron_density;  ///< m⁻³
    double early_length;            ///< m
    double late_temperature;        ///< K
    double late_electron_density;   ///< m⁻³
    double late_length;             ///< m
    /// Weight w of the early irradiance; the late one gets 1 − w. Not clamped.
    double weight_early;

    /// Validates nothing.
    LTETwoTime(std::map<std::string, double> element_ratio, double early_temperature,
               double early_electron_density, double early_length, double late_temperature,
               double late_electron_density, double late_length, double weight_early);

    /// w · I_early + (1 − w) · I_late, lines only.
    std::vector<double> calculate_irradiance(const std::vector<double>& wavelengths) const override;
    /// The seven own fields by their names; any other name as LTEModel.
    double& get_parameter(const std::string& name) override;
    void set_parameter(const std::string& name, double value) override;
    /// The LTEModel names, then the seven own names in field order.
    std::vector<std::string> get_parameter_names() const override;
    std::shared_ptr<PlasmaModel> clone() const override;
    ~LTETwoTime() override = default;

    LTETwoTime(const LTETwoTime&) = default;
    LTETwoTime& operator=(const LTETwoTime&) = default;
    LTETwoTime(LTETwoTime&&) = default;
    LTETwoTime& operator=(LTETwoTime&&) = default;

private:
    /// The own double a name selects, or nullptr.
    double* own_parameter(const std::string& name);
};

}  // namespace plasmetra
