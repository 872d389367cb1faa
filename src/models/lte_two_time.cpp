/*
 * Models the spectrum as a linear mix of two homogeneous LTE plasmas of one composition, an early
 * state and a late state, weighted by weight_early. own_names and the field array in own_parameter
 * are matched by index, and any name that is not one of the seven goes to LTEModel.
 * calculate_irradiance reads only the seven own values and the composition; it does not read the
 * inherited temperature, electron_density, length or include_continuum.
 */
#include "models/lte_two_time.hpp"

#include <utility>

#include "models/composition_lines.hpp"

namespace plasmetra {

namespace {

// The seven own parameters, in field order.
constexpr const char* own_names[] = {"early_temperature", "early_electron_density",
                                     "early_length",      "late_temperature",
                                     "late_electron_density", "late_length",
                                     "weight_early"};

}  // namespace

// The inherited state starts as the early values.
LTETwoTime::LTETwoTime(std::map<std::string, double> element_ratio, double early_temperature,
                       double early_electron_density, double early_length,
                       double late_temperature, double late_electron_density,
                       double late_length, double weight_early)
    : LTEModel(std::move(element_ratio), early_temperature, early_electron_density, early_length),
      early_temperature(early_temperature),
      early_electron_density(early_electron_density),
      early_length(early_length),
      late_temperature(late_temperature),
      late_electron_density(late_electron_density),
      late_length(late_length),
      weight_early(weight_early) {}

std::shared_ptr<PlasmaModel> LTETwoTime::clone() const { return std::make_shared<LTETwoTime>(*this); }

double* LTETwoTime::own_parameter(const std::string& name) {
    // The order must match own_names entry for entry, because the shared index pairs each name
    // with its field.
    double* const fields[] = {&early_temperature, &early_electron_density, &early_length,
                              &late_temperature,  &late_electron_density,  &late_length,
                              &weight_early};
    for (std::size_t i = 0; i < std::size(own_names); ++i)
        if (name == own_names[i]) return fields[i];
    return nullptr;
}

double& LTETwoTime::get_parameter(const std::string& name) {
    // Own names are checked first, so they shadow an element symbol of the same spelling.
    if (double* own = own_parameter(name)) return *own;
    return LTEModel::get_parameter(name);
}

// An early value is also the state of the LTEModel part, so the fine grid follows
// the early plasma.
void LTETwoTime::set_parameter(const std::string& name, double value) {
    double* own = own_parameter(name);
    if (own == nullptr) return LTEModel::set_parameter(name, value);
    *own = value;
    // Setting "temperature" directly goes to LTEModel and changes only the inherited state, never
    // early_temperature.
    if (own == &early_temperature) temperature = value;
    if (own == &early_electron_density) electron_density = value;
    if (own == &early_length) length = value;
}

std::vector<std::string> LTETwoTime::get_parameter_names() const {
    std::vector<std::string> names = LTEModel::get_parameter_names();
    // The list holds 3 fixed names, then the element symbols, then the 7 own names.
    names.insert(names.end(), std::begin(own_names), std::end(own_names));
    return names;
}

std::vector<double> LTETwoTime::calculate_irradiance(const std::vector<double>& wavelengths) const {
    // Two homogeneous LTE plasmas of the one composition (lines only).
    const CompositionLines lines(element_ratio);
    const std::vector<double> early_irradiance =
        lines.irradiance(early_temperature, early_electron_density, early_length, wavelengths);
    // The late spectrum is computed into the result buffer and overwritten in place by the mix.
    std::vector<double> result =
        lines.irradiance(late_temperature, late_electron_density, late_length, wavelengths);
    const double w = weight_early;
    // The weight is not clamped. With early 10, late 4 and w = 0.25, the result is 0.25·10 +
    // 0.75·4 = 5.5, and a w outside [0, 1] extrapolates.
    const double w_late = 1.0 - w;
    for (std::size_t j = 0; j < result.size(); ++j)
        result[j] = w * early_irradiance[j] + w_late * result[j];
    return result;
}

}  // namespace plasmetra
