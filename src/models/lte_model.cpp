/*
 * Implements one homogeneous LTE slab: access to parameters by name over the three state fields
 * and the composition map, the derivation of populations and element densities, and the path from
 * emission to irradiance. calculate_irradiance builds the spectral emission coefficient from the
 * composition's lines, adds the continuum when include_continuum is set, and hands that buffer to
 * slab_irradiance as a mutable pointer together with the slab's temperature and length.
 * get_population_fractions feeds calculate_f_sum, and both feed _calculate_element_fractions.
 * Every loop walks element_ratio in its byte-wise map order.
 */
#include "models/lte_model.hpp"

#include <cstdint>
#include <stdexcept>

#include "atomic/elements.hpp"
#include "atomic/utf8.hpp"
#include "models/composition_lines.hpp"
#include "physics/saha_balance.hpp"
#include "physics/slab_irradiance.hpp"

namespace plasmetra {

namespace {

// A name passed as bytes may be anything: shown with the bytes that are not UTF-8
// escaped, so that the message reaches Python as text.
std::string unknown_name_message(const char* operation, const std::string& name) {
    return std::string("LTEModel::") + operation + ": unknown parameter name '" +
           escape_invalid_utf8(name) +
           "'. Valid names are 'temperature', 'electron_density', 'length', or any element "
           "symbol present in element_ratio.";
}

}  // namespace

LTEModel::LTEModel(std::map<std::string, double> element_ratio, double temperature,
                   double electron_density, double length)
    : element_ratio(std::move(element_ratio)),
      temperature(temperature),
      electron_density(electron_density),
      length(length) {}

// The defaulted copy constructor copies every member, include_continuum included, so a clone keeps
// the continuum switch.
std::shared_ptr<PlasmaModel> LTEModel::clone() const { return std::make_shared<LTEModel>(*this); }

// The fixed names come first, so they can never address an element entry.
double& LTEModel::get_parameter(const std::string& name) {
    if (name == "temperature") return temperature;
    if (name == "electron_density") return electron_density;
    if (name == "length") return length;
    // find never inserts, so an unknown symbol cannot grow the composition, and the returned
    // reference points into the map entry itself.
    const auto entry = element_ratio.find(name);
    if (entry == element_ratio.end())
        throw std::invalid_argument(unknown_name_message("get_parameter", name));
    return entry->second;
}

// Uses the same lookup order as get_parameter, so both accept and reject the same names and differ
// only in the operation named in the message.
void LTEModel::set_parameter(const std::string& name, double value) {
    if (name == "temperature") {
        temperature = value;
    } else if (name == "electron_density") {
        electron_density = value;
    } else if (name == "length") {
        length = value;
    } else {
        const auto entry = element_ratio.find(name);
        if (entry == element_ratio.end())
            throw std::invalid_argument(unknown_name_message("set_parameter", name));
        entry->second = value;
    }
}

std::vector<std::string> LTEModel::get_parameter_names() const {
    // The fixed names always come first, so element symbols start at index 3; for {"Cu": 1, "Al":
    // 0.5} the result is temperature, electron_density, length, Al, Cu.
    std::vector<std::string> names{"temperature", "electron_density", "length"};
    names.reserve(3 + element_ratio.size());
    for (const auto& [symbol, ratio] : element_ratio) names.push_back(symbol);
    return names;
}

LTEModel::Populations LTEModel::get_population_fractions() const {
    Populations populations;
    // Only the symbol is used here; each element's fractions depend on the current temperature and
    // electron density alone, not on its ratio.
    for (const auto& [symbol, ratio] : element_ratio)
        populations.emplace(symbol,
                            calculate_population_levels(symbol, temperature, electron_density));
    return populations;
}

double LTEModel::calculate_f_sum(const Populations& populations) const {
    double f = 0.0;
    for (const auto& [symbol, ratio] : element_ratio) {
        const ElementData& element = ELEMENTS.at(symbol);
        const std::uint32_t n = stage_count(element.atomic_number);
        if (n < 2) continue;  // no ionized stage: carries no charge
        const std::vector<double>& p = populations.at(symbol);
        // Longer vectors are accepted and the entries past n are ignored.
        if (p.size() < n)
            throw std::runtime_error("LTEModel::calculate_f_sum: " + symbol + " has " +
                                        std::to_string(p.size()) + " stage fractions, " +
                                        std::to_string(n) + " expected");
        double charge = 0.0;
        // Stage 0 is neutral and adds nothing; for n = 3 and p = {0.2, 0.7, 0.1}, charge = 1·0.7 +
        // 2·0.1 = 0.9.
        for (std::uint32_t i = 1; i < n; ++i) charge += static_cast<double>(i) * p[i];
        f += ratio / element.atomic_mass * charge;
    }
    return f;
}

std::map<std::string, double> LTEModel::_calculate_element_fractions() const {
    const Populations populations = get_population_fractions();
    const double f = calculate_f_sum(populations);
    std::map<std::string, double> densities;
    for (const auto& [symbol, ratio] : element_ratio)
        densities.emplace(symbol,
                          electron_density * ratio / ELEMENTS.at(symbol).atomic_mass / f);
    return densities;
}

std::vector<double> LTEModel::calculate_emission_coefficient(
    const std::vector<double>& wavelengths) const {
    std::vector<double> emission = CompositionLines(element_ratio)
                                       .emission_coefficient(temperature, electron_density,
                                                             length, wavelengths);
    if (include_continuum) {
        // The continuum is computed only when the switch is set; otherwise the lines alone are
        // returned.
        const auto [free_free, free_bound] = calculate_continuum_emission(wavelengths);
        for (std::size_t j = 0; j < emission.size(); ++j)
            emission[j] = (free_free[j] + free_bound[j]) + emission[j];
    }
    return emission;
}

std::vector<double> LTEModel::calculate_irradiance(const std::vector<double>& wavelengths) const {
    std::vector<double> values = calculate_emission_coefficient(wavelengths);
    // The count passed is the number of emission values, and wavelengths.data() is read at the
    // same indices.
    physics::slab_irradiance(temperature, length, wavelengths.data(),
                             static_cast<std::int64_t>(values.size()), values.data());
    return values;
}

}  // namespace plasmetra
