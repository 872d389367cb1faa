#pragma once
// A plasma model for instrument tests: its irradiance is any function of
// wavelength, its narrowest line width is settable, and it records its calls.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "models/plasma_model.hpp"

class MockPlasmaModel : public plasmetra::PlasmaModel {
public:
    using Profile = std::function<double(double)>;

    MockPlasmaModel(Profile irradiance, double narrowest_fwhm)
        : irradiance_(std::move(irradiance)), fwhm_(narrowest_fwhm) {}

    std::vector<double> calculate_irradiance(const std::vector<double>& wavelengths) const override {
        grids.push_back(wavelengths);
        std::vector<double> out(wavelengths.size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = irradiance_(wavelengths[i]);
        if (by_index) by_index(out);
        if (on_grid) on_grid(wavelengths, out);
        if (truncate_result && !out.empty()) out.pop_back();
        return out;
    }
    double& get_parameter(const std::string& name) override {
        throw std::invalid_argument("no parameter " + name);
    }
    void set_parameter(const std::string& name, double) override {
        throw std::invalid_argument("no parameter " + name);
    }
    std::vector<std::string> get_parameter_names() const override { return {}; }
    double get_minimum_voigt_fwhm(const std::vector<double>&) const override { return fwhm_; }
    std::shared_ptr<plasmetra::PlasmaModel> clone() const override {
        return std::make_shared<MockPlasmaModel>(*this);
    }

    /// Every grid the model was evaluated on, in call order.
    mutable std::vector<std::vector<double>> grids;
    /// Applied to the values after the profile, with their indices at hand.
    std::function<void(std::vector<double>&)> by_index;
    /// Applied after by_index, with the wavelengths at hand.
    std::function<void(const std::vector<double>&, std::vector<double>&)> on_grid;
    /// A faulty model: one value short.
    bool truncate_result = false;

private:
    Profile irradiance_;
    double fwhm_;
};

inline MockPlasmaModel::Profile constant_profile(double value) {
    return [value](double) { return value; };
}
