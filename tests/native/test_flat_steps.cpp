// Instrument steps of the flat pipeline where they are defined apart from the
// forward spectrometers: the clamped convolution, and the sloping spectrometer's
// clamp of negative back-weighted values before resampling.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "atomic_tables.hpp"
#include "fitting/enzyme_const_data.hpp"
#include "fitting/experiment.hpp"
#include "fitting/flat_instruments.hpp"
#include "instruments/sloping_spectrometer.hpp"
#include "mock_plasma_model.hpp"
#include "models/lte_model.hpp"

namespace pm = plasmetra;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ClampCase {
    const char* label;
    std::vector<double> signal;
    std::vector<double> expected;  // 0.5·s[i] + 0.25·(s[i − 1] + s[i + 1]), s zero outside, clamped
};

}  // namespace

TEST(FlatSteps, ConvolutionKeepsTheSignalLengthAndClampsAtZero) {
    // Kernel {0.5, 0.25, 0, ..., 0, 0.25}: centred at 0, unit sum, length 8.
    std::vector<pm::Complex<double>> kernel(8, {0.0, 0.0});
    kernel[0].re = 0.5;
    kernel[1].re = 0.25;
    kernel[7].re = 0.25;
    pm::fft_inplace(kernel.data(), 8);

    const std::vector<ClampCase> cases{
        {"positive", {4.0, 8.0, 0.0, 4.0, 2.0}, {4.0, 5.0, 3.0, 2.5, 2.0}},
        {"mixed-sign", {4.0, -8.0, 0.0, 4.0, 2.0}, {0.0, 0.0, 0.0, 2.5, 2.0}},
        {"all-negative", {-1.0, -2.0, -3.0, -0.5, -2.0}, {0.0, 0.0, 0.0, 0.0, 0.0}},
        {"nan", {1.0, kNaN, 1.0, 1.0, 1.0}, {0.0, 0.0, 0.0, 0.0, 0.0}},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<double> out;
        pm::fft_convolve_clamped(c.signal, kernel, 8, out);
        ASSERT_EQ(out.size(), c.signal.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_NEAR(out[i], c.expected[i], 1e-15) << i;
            EXPECT_FALSE(std::signbit(out[i])) << i;
        }
    }
}

class FlatSloping : public pm::test_support::AtomicTablesTest {};

// An irradiance that is negative over whole nanometres: the forward spectrometer
// passes the negative values of its convolution through, the flat step sets them
// to 0 before sampling. Sampled at the warped points themselves, the flat result
// is the forward one clamped at 0.
TEST_F(FlatSloping, NegativeBackWeightedValuesBecomeZero) {
    pm::test_support::add_simple_ions("Fe", 5);
    std::vector<double> outputs(512);
    for (std::size_t i = 0; i < outputs.size(); ++i) outputs[i] = 300.0 + 0.06 * static_cast<double>(i);
    const pm::SlopingSpectrometer sloping(2e-3, 0.05);
    const pm::EnzymeConstData data = pm::build_const_data(
        pm::Experiment(pm::L2Loss, pm::LTEModel({{"Fe", 1.0}}, 9000.0, 1e23, 1e-3), sloping,
                       pm::Spectrum{outputs, std::vector<double>(outputs.size(), 1.0)},
                       pm::MaxNorm));
    const std::vector<double>& warped = data.warped_wavelengths;

    auto profile = [](double w) { return 1.0 + 2.0 * std::sin(w); };
    std::vector<double> irradiance(warped.size());
    for (std::size_t i = 0; i < warped.size(); ++i) irradiance[i] = profile(warped[i]);
    std::vector<double> flat(warped.size(), -1.0);
    pm::apply_sloping_instrument(irradiance, &data, warped.data(),
                                 static_cast<std::int64_t>(warped.size()), flat);

    const std::vector<double> forward =
        sloping.calculate_spectrum(warped, MockPlasmaModel(profile, 1.0));
    ASSERT_EQ(forward.size(), flat.size());
    const double peak = *std::max_element(forward.begin(), forward.end());
    std::size_t negative = 0;
    for (std::size_t j = 0; j < flat.size(); ++j) {
        if (forward[j] < -0.1 * peak) ++negative;
        EXPECT_NEAR(flat[j], std::max(forward[j], 0.0), 1e-9 * peak) << j;
    }
    EXPECT_GT(negative, flat.size() / 10);  // the clamp matters on a good part of the range
}
