// The constant block of the flat pipeline and its parameter vector: positions and
// names for every model kind, the line order of the per-line arrays, the ChemCam
// detectors, the sloping grid and kernel, and the kinds and flags.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "atomic_tables.hpp"
#include "mock_plasma_model.hpp"
#include "fitting/enzyme_const_data.hpp"
#include "fitting/experiment.hpp"
#include "fitting/flat_fft.hpp"
#include "fitting/param_vector.hpp"
#include "instruments/aryelle.hpp"
#include "instruments/chemcam.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "instruments/sloping_spectrometer.hpp"
#include "models/lte_layers.hpp"
#include "models/lte_shared_layers.hpp"
#include "models/lte_time_integrated.hpp"
#include "models/lte_two_time.hpp"

namespace pm = plasmetra;
using pm::test_support::add_simple_ions;
using pm::test_support::make_line;
using Names = std::vector<std::string>;
using Ratios = std::map<std::string, double>;

namespace {

// Default measured spectrum: three wavelengths 0.5 apart.
const pm::Spectrum three_points{{400.0, 400.5, 401.0}, {1.0, 2.0, 3.0}};

// Unit intensities at the given wavelengths, for tests where only the grid matters.
pm::Spectrum flat_spectrum(std::vector<double> wavelengths) {
    return pm::Spectrum{wavelengths, std::vector<double>(wavelengths.size(), 1.0)};
}

// Every case uses L2 loss. MaxNorm and the three-point spectrum are the defaults unless
// overridden.
pm::Experiment experiment(const pm::PlasmaModel& model, const pm::Instrument& instrument,
                          pm::NormalizationType norm = pm::MaxNorm,
                          const pm::Spectrum& spectrum = three_points) {
    return pm::Experiment(pm::L2Loss, model, instrument, spectrum, norm);
}

// A default ChemCam with only its two detector scales set.
pm::ChemCam chemcam(double vio, double visnir) {
    pm::ChemCam c;
    c.scale_vio = vio;
    c.scale_visnir = visnir;
    return c;
}

// Generic instrument shared by most cases.
const pm::GenericSpectrometer generic(0.02, 0.0);

// One model and instrument pairing with its expected kind codes, parameter vector and names.
struct ParamCase {
    const char* label;
    std::function<pm::Experiment()> make;
    std::int32_t model_kind;
    std::int32_t instrument_kind;
    std::vector<double> values;
    Names names;
    bool model_names_agree;  // the model block's names are the model's own names
};

// The leading state block, as named for a single-state model.
const Names state = {"temperature", "electron_density", "length"};

// Repeats the per-layer names once per layer, each prefixed layer_<i>_. For 2 layers, "Fe" becomes
// layer_0_Fe and layer_1_Fe.
Names layered(const Names& per_layer, int layers) {
    Names out;
    for (int i = 0; i < layers; ++i)
        for (const std::string& n : per_layer) out.push_back("layer_" + std::to_string(i) + "_" + n);
    return out;
}

// Joins the name lists in the order given.
Names concat(std::initializer_list<Names> parts) {
    Names out;
    for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Model kinds are 0 LTEModel, 2 layers, 3 time-integrated, 4 two-time and 5 shared layers.
// Instrument kinds are 0 generic, 1 sloping, 2 ChemCam and 3 Aryelle. OptimizedScaleNorm appends
// scale_factor. The ChemCam adds its two detector scales last, so the first case has 3 + 2 + 1 + 2
// = 8 values.
std::vector<ParamCase> param_cases() {
    const Names time_names = {"start_temperature", "end_temperature", "tau_temperature",
                              "start_electron_density", "end_electron_density",
                              "tau_electron_density", "start_length", "end_length", "tau_length",
                              "integration_time"};
    const Names two_time_names = {"early_temperature", "early_electron_density", "early_length",
                                  "late_temperature", "late_electron_density", "late_length",
                                  "weight_early"};
    return {
        {"lte-scaled-chemcam",
         [] {
             // The ratios follow the state in element order Ca, Fe. Then come 2.5 for scale_factor
             // and 1.5 and 0.8 for the detector scales.
             pm::Experiment e = experiment(pm::LTEModel({{"Ca", 0.3}, {"Fe", 0.7}}, 9000.0, 1e23, 1e-3),
                                           chemcam(1.5, 0.8), pm::OptimizedScaleNorm);
             e.scale_factor = 2.5;
             return e;
         },
         0, 2, {9000.0, 1e23, 1e-3, 0.3, 0.7, 2.5, 1.5, 0.8},
         concat({state, {"Ca", "Fe", "scale_factor", "scale_vio", "scale_visnir"}}), true},
        {"lte-bytewise-element-order",
         [] {
             // Elements are ordered bytewise, C < Ca < Fe < H, not in the order given. The ratios
             // therefore read 0.4, 0.3, 0.1, 0.2.
             return experiment(pm::LTEModel({{"Fe", 0.1}, {"H", 0.2}, {"Ca", 0.3}, {"C", 0.4}},
                                            9000.0, 1e23, 1e-3),
                               generic);
         },
         0, 0, {9000.0, 1e23, 1e-3, 0.4, 0.3, 0.1, 0.2}, concat({state, {"C", "Ca", "Fe", "H"}}),
         true},
        {"layers-same-elements",
         [] {
             // Each layer contributes its state followed by its Fe ratio: 3 + 1 values per layer,
             // 8 in all.
             return experiment(pm::LTELayers({{{"Fe", 1.0}}, {{"Fe", 0.5}}}, {9000.0, 7000.0},
                                             {1e23, 5e22}, {1e-3, 2e-3}),
                               generic);
         },
         2, 0, {9000.0, 1e23, 1e-3, 1.0, 7000.0, 5e22, 2e-3, 0.5},
         layered(concat({state, {"Fe"}}), 2), true},
        {"layers-extra-element-left-out",
         [] {
             // Only the first layer's elements are parameters, so the second layer's Si ratio is
             // dropped. The resulting names are not the model's own, hence model_names_agree is
             // false.
             return experiment(pm::LTELayers({{{"Fe", 1.0}}, {{"Fe", 0.5}, {"Si", 0.5}}},
                                             {9000.0, 7000.0}, {1e23, 5e22}, {1e-3, 2e-3}),
                               generic);
         },
         2, 0, {9000.0, 1e23, 1e-3, 1.0, 7000.0, 5e22, 2e-3, 0.5},
         layered(concat({state, {"Fe"}}), 2), false},
        {"time-integrated",
         [] {
             // The state block takes the start values (12000, 2e23, 1e-3). The ten time parameters
             // follow the Fe ratio in constructor order. The last argument, 5, is not a parameter.
             return experiment(pm::LTETimeIntegrated({{"Fe", 1.0}}, 12000.0, 8000.0, 1e-6, 2e23,
                                                     5e22, 2e-6, 1e-3, 2e-3, 3e-6, 5e-6, 5),
                               generic);
         },
         3, 0,
         {12000.0, 2e23, 1e-3, 1.0, 12000.0, 8000.0, 1e-6, 2e23, 5e22, 2e-6, 1e-3, 2e-3, 3e-6, 5e-6},
         concat({state, {"Fe"}, time_names}), true},
        {"two-time-scaled-aryelle",
         [] {
             // The state block repeats the early values. Then come Fe, the seven two-time
             // parameters including weight_early 0.3, and scale_factor 0.5.
             pm::Experiment e = experiment(
                 pm::LTETwoTime({{"Fe", 1.0}}, 12000.0, 2e23, 1e-3, 8000.0, 5e22, 2e-3, 0.3),
                 pm::Aryelle(), pm::OptimizedScaleNorm);
             e.scale_factor = 0.5;
             return e;
         },
         4, 3, {12000.0, 2e23, 1e-3, 1.0, 12000.0, 2e23, 1e-3, 8000.0, 5e22, 2e-3, 0.3, 0.5},
         concat({state, {"Fe"}, two_time_names, {"scale_factor"}}), true},
        {"shared-layers",
         [] {
             // The three layers' states come first, then one shared ratio block. Fe is placed
             // before Si (0.6, 0.4) even though Si is given first.
             return experiment(pm::LTESharedLayers({{"Si", 0.4}, {"Fe", 0.6}},
                                                   {9000.0, 8000.0, 7000.0}, {1e23, 2e23, 3e23},
                                                   {1e-3, 2e-3, 3e-3}),
                               pm::SlopingSpectrometer(1e-4, 0.05));
         },
         5, 1,
         {9000.0, 1e23, 1e-3, 8000.0, 2e23, 2e-3, 7000.0, 3e23, 3e-3, 0.6, 0.4},
         concat({layered(state, 3), {"Fe", "Si"}}), true},
    };
}

// Levels and ionization energies for every element the cases use, and no lines:
// the models' line lists (read for their fine grids) need the ions' balance.
class FlatConstData : public pm::test_support::AtomicTablesTest {
protected:
    // Every element the cases use gets five simple ions.
    void SetUp() override {
        AtomicTablesTest::SetUp();
        for (const char* symbol : {"C", "Ca", "Fe", "H", "Si"}) add_simple_ions(symbol, 5);
    }
};

}  // namespace

TEST_F(FlatConstData, ParameterVectorsAndNamesForEveryModelKind) {
    for (const ParamCase& c : param_cases()) {
        SCOPED_TRACE(c.label);
        const pm::Experiment e = c.make();
        // Each case's constant block must match the expected kinds and parameter count, and its
        // vector and names must match the expected values.
        const pm::EnzymeConstData data = pm::build_const_data(e);
        EXPECT_EQ(data.model_kind, c.model_kind);
        EXPECT_EQ(data.instrument_kind, c.instrument_kind);
        EXPECT_EQ(data.n_params, static_cast<std::int32_t>(c.values.size()));
        EXPECT_EQ(pm::build_param_vector(e, data), c.values);
        const Names names = pm::parameter_names(e, data);
        EXPECT_EQ(names, c.names);

        const Names own = e.get_plasma_model().get_parameter_names();
        // The first model_block_length names are compared with the model's own parameter names.
        // They agree only where model_names_agree says so.
        const auto block = static_cast<std::size_t>(pm::model_block_length(data));
        ASSERT_LE(block, names.size());
        EXPECT_EQ(Names(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(block)) == own,
                  c.model_names_agree);
    }
}

TEST_F(FlatConstData, LayerWithoutAnElementOfTheFirstLayerIsMapAt) {
    // The first layer has Fe and Si, but the second lacks Si. n_params still counts 2 × (3 + 2) =
    // 10, yet filling the vector throws std::out_of_range carrying the text map::at.
    const pm::Experiment e = experiment(pm::LTELayers({{{"Fe", 0.5}, {"Si", 0.5}}, {{"Fe", 1.0}}},
                                                      {9000.0, 7000.0}, {1e23, 5e22}, {1e-3, 2e-3}),
                                        generic);
    const pm::EnzymeConstData data = pm::build_const_data(e);
    EXPECT_EQ(data.n_params, 10);
    try {
        pm::build_param_vector(e, data);
        FAIL() << "no exception";
    } catch (const std::out_of_range& err) {
        EXPECT_STREQ(err.what(), "map::at");
    }
}

// The per-line arrays run over the line groups (element list, stages ascending)
// and each group's lines in table order; an empty entry is a group without lines.
TEST_F(FlatConstData, PerLineArraysFollowTheLineOrder) {
    // Builds a line with energy 3.0 and a chosen Stark multiplier, so each line's position in the
    // arrays is visible from its A and multiplier.
    auto line = [](double wavelength, double aki, double stark) {
        pm::EmissionLine l = make_line(wavelength, aki, 3.0);
        l.stark_mult = stark;
        return l;
    };
    pm::LINES["Fe I"] = {line(400.2, 1e7, 1.1), line(400.1, 2e7, 1.2)};
    pm::LINES["Fe II"] = {line(400.3, 3e7, 1.3)};
    pm::LINES["Ca I"] = {line(400.4, 4e7, 1.4)};
    pm::LINES["Ca II"] = {};
    pm::LINES["Si I"] = {line(400.5, 5e7, 1.5)};  // not in the composition

    const pm::EnzymeConstData data = pm::build_const_data(
        experiment(pm::LTEModel({{"Fe", 0.5}, {"Ca", 0.5}}, 9000.0, 1e23, 1e-3), generic));
    EXPECT_EQ(data.aki_values, (std::vector<double>{4e7, 1e7, 2e7, 3e7}));
    EXPECT_EQ(data.stark_multipliers, (std::vector<double>{1.4, 1.1, 1.2, 1.3}));
    EXPECT_EQ(data.n_aki, 4);
    ASSERT_EQ(data.line_groups.size(), 4u);  // Ca I, Ca II (empty), Fe I, Fe II
    EXPECT_TRUE(data.line_groups[1].lines.empty());
}

// One set of ChemCam outputs with the slice each detector should take.
struct DetectorCase {
    const char* label;
    std::vector<double> outputs;
    // {out_offset, n_out} of UV, VIO and VISNIR; n_out 0 for an empty detector.
    std::array<std::array<std::int64_t, 2>, 3> expected;
};

// In "bounds", 240.0 and 350.0 fall outside every detector, while 342.2 and 469.3 are kept at the
// edges. In "one-uv-output", the single UV output at 300.0 leaves UV empty. The VIO detector then
// starts at index 1 and the VISNIR at index 3.
TEST_F(FlatConstData, ChemCamDetectorsTakeTheirOutputsBoundsIncluded) {
    const std::vector<DetectorCase> cases{
        {"bounds", {240.0, 240.1, 300.0, 342.2, 350.0, 400.0, 401.0, 469.3, 474.0, 480.0},
         {{{1, 3}, {5, 3}, {8, 2}}}},
        {"all-in-the-gap", {342.3, 350.0, 360.0, 382.0}, {{{0, 0}, {0, 0}, {0, 0}}}},
        {"one-uv-output", {300.0, 400.0, 401.0, 500.0, 501.0}, {{{0, 0}, {1, 2}, {3, 2}}}},
    };
    for (const DetectorCase& c : cases) {
        SCOPED_TRACE(c.label);
        const pm::EnzymeConstData data = pm::build_const_data(
            experiment(pm::LTEModel({{"Fe", 1.0}}, 9000.0, 1e23, 1e-3), pm::ChemCam(),
                       pm::MaxNorm, flat_spectrum(c.outputs)));
        // The whole-spectrum FFT size stays 0 because each detector carries its own.
        EXPECT_EQ(data.fft_size, 0);
        ASSERT_EQ(data.ccd_ranges.size(), 3u);
        for (std::size_t r = 0; r < 3; ++r) {
            SCOPED_TRACE(r);
            const pm::EnzymeConstData::CCDRange& range = data.ccd_ranges[r];
            const auto [offset, n] = c.expected[r];
            EXPECT_EQ(range.out_offset, offset);
            EXPECT_EQ(range.n_out, n);
            // An empty detector has no fine grid, no step, no kernel and no outputs.
            if (n == 0) {
                EXPECT_EQ(range.n_fine, 0);
                EXPECT_EQ(range.fine_step, 0.0);
                EXPECT_EQ(range.fft_size, 0);
                EXPECT_TRUE(range.fine_wavelengths.empty() && range.out_wavelengths.empty() &&
                            range.kernel_fft.empty());
                continue;
            }
            const auto first = c.outputs.begin() + offset;
            EXPECT_EQ(range.out_wavelengths, std::vector<double>(first, first + n));
            // A non-empty detector's fine grid starts at its first output and has at least 2
            // points. Its FFT size is a power of two, checked by x & (x − 1) == 0, and is no
            // smaller than the fine grid.
            ASSERT_GE(range.n_fine, 2);
            EXPECT_EQ(range.fine_wavelengths.size(), static_cast<std::size_t>(range.n_fine));
            EXPECT_EQ(range.fine_wavelengths.front(), *first);
            EXPECT_EQ(range.fine_step, range.fine_wavelengths[1] - range.fine_wavelengths[0]);
            EXPECT_GE(range.fft_size, range.n_fine);
            EXPECT_EQ(range.fft_size & (range.fft_size - 1), 0);
            EXPECT_EQ(range.kernel_fft.size(), static_cast<std::size_t>(range.fft_size));
        }
    }
}

// The sloping grid is uniform in u = ln(a·λ + b)/a from the first to the last
// output, one point per output; its kernel is the transform of the unit-sum
// Gaussian sampled at N points from −N/2 to +N/2 steps.
TEST_F(FlatConstData, SlopingGridAndKernel) {
    std::vector<double> outputs(1000);
    for (std::size_t i = 0; i < outputs.size(); ++i) outputs[i] = 300.0 + 0.3 * static_cast<double>(i);
    const pm::EnzymeConstData data = pm::build_const_data(experiment(
        pm::LTEModel({{"Fe", 1.0}}, 9000.0, 1e23, 1e-3), pm::SlopingSpectrometer(2e-3, 0.1),
        pm::MaxNorm, flat_spectrum(outputs)));
    // Both coefficients are divided by 2.3548200450309493, the Gaussian FWHM-to-σ factor 2√(2 ln
    // 2), giving σ = a·λ + b.
    const double a = 2e-3 / 2.3548200450309493, b = 0.1 / 2.3548200450309493;
    EXPECT_EQ(data.sigma_slope, a);
    EXPECT_EQ(data.sigma_intercept, b);
    // The 1000 fine points fit in a 1024-point transform. The fine and warped grids are the same
    // 1000 points.
    EXPECT_EQ(data.fft_size, 1024);
    EXPECT_EQ(data.n_fine, 1000);
    EXPECT_EQ(data.n_warped, 1000);
    EXPECT_EQ(data.fine_wavelengths, data.warped_wavelengths);
    EXPECT_EQ(data.fine_step, data.warped_wavelengths[1] - data.warped_wavelengths[0]);
    EXPECT_NEAR(data.warped_wavelengths.front(), outputs.front(), 1e-9);
    EXPECT_NEAR(data.warped_wavelengths.back(), outputs.back(), 1e-9);
    const double u0 = std::log(a * outputs.front() + b) / a;
    // 1000 points span 999 equal steps in u.
    const double step = (std::log(a * outputs.back() + b) / a - u0) / 999.0;
    EXPECT_NEAR(data.warped_step, step, 1e-12 * step);
    // Every 111th point must lie on the uniform u grid.
    for (std::size_t k = 0; k < 1000; k += 111)
        EXPECT_NEAR(std::log(a * data.warped_wavelengths[k] + b) / a, u0 + step * static_cast<double>(k),
                    1e-9 * step)
            << k;

    const double N = 1024.0;
    std::vector<pm::Complex<double>> kernel(1024);
    double sum = 0.0;
    for (std::size_t k = 0; k < kernel.size(); ++k) {
        // The positions run from −N/2 steps at k = 0 to +N/2 steps at k = 1023, since k·N/(N − 1)
        // reaches N at the last sample.
        const double x = (static_cast<double>(k) * N / (N - 1.0) - N / 2.0) * data.warped_step;
        kernel[k] = {std::exp(-x * x / 2.0), 0.0};
        sum += kernel[k].re;
    }
    // Normalised to unit sum before the transform.
    for (auto& v : kernel) v.re /= sum;
    pm::fft_inplace(kernel.data(), 1024);
    ASSERT_EQ(data.kernel_fft.size(), 1024u);
    for (std::size_t k = 0; k < 1024; ++k) {
        EXPECT_NEAR(data.kernel_fft[k].re, kernel[k].re, 1e-13) << k;
        EXPECT_NEAR(data.kernel_fft[k].im, kernel[k].im, 1e-13) << k;
    }
}

TEST_F(FlatConstData, KindsCountsAndFlags) {
    const pm::LTEModel fe({{"Fe", 1.0}}, 9000.0, 1e23, 1e-3);
    const pm::EnzymeConstData time = pm::build_const_data(experiment(
        pm::LTETimeIntegrated({{"Fe", 1.0}}, 12000.0, 8000.0, 1e-6, 2e23, 5e22, 2e-6, 1e-3, 2e-3,
                              3e-6, 5e-6, 7),
        generic));
    EXPECT_EQ(time.model_kind, 3);
    // The last constructor argument, 7, becomes integration_points. A time-integrated model has no
    // layers.
    EXPECT_EQ(time.integration_points, 7);
    EXPECT_EQ(time.n_layers, 0);
    EXPECT_EQ(time.instrument_kind, 0);

    const pm::EnzymeConstData shared = pm::build_const_data(experiment(
        pm::LTESharedLayers({{"Fe", 1.0}}, {9000.0, 8000.0, 7000.0}, {1e23, 1e23, 1e23},
                            {1e-3, 1e-3, 1e-3}),
        generic));
    EXPECT_EQ(shared.n_layers, 3);
    EXPECT_EQ(shared.integration_points, 0);

    const pm::EnzymeConstData aryelle = pm::build_const_data(experiment(fe, pm::Aryelle()));
    // The Aryelle σ coefficients are stored as given. No whole-spectrum FFT size is set for it.
    EXPECT_EQ(aryelle.aryelle_sigma_slope, 6.3984e-05);
    EXPECT_EQ(aryelle.aryelle_sigma_intercept, 0.0033232);
    EXPECT_EQ(aryelle.fft_size, 0);

    // Only normalization 2 adds the scale-factor parameter: 3 state + 1 ratio + 1 scale = 5,
    // against 4 for the others.
    for (const auto& [norm, scaled] : std::vector<std::pair<std::uint32_t, bool>>{
             {0, false}, {1, false}, {2, true}, {5, false}}) {
        const pm::EnzymeConstData d = pm::build_const_data(
            experiment(fe, generic, static_cast<pm::NormalizationType>(norm)));
        EXPECT_EQ(static_cast<std::uint32_t>(d.normalization_type), norm);
        EXPECT_EQ(d.use_scale_factor, scaled) << norm;
        EXPECT_EQ(d.n_params, scaled ? 5 : 4) << norm;
    }
}

TEST_F(FlatConstData, ChecksThatGuardTheReads) {
    const pm::LTEModel fe({{"Fe", 1.0}}, 9000.0, 1e23, 1e-3);
    // Returns the runtime_error text, or "no exception" if build_const_data succeeds.
    auto message = [](const pm::Experiment& e) -> std::string {
        try {
            pm::build_const_data(e);
        } catch (const std::runtime_error& err) {
            return err.what();
        }
        return "no exception";
    };

    pm::Experiment weighted = experiment(fe, generic, pm::MaxNorm, flat_spectrum({400, 401, 402, 403, 404}));
    // Four weights against five wavelengths are refused, while an empty weight list is accepted.
    weighted.loss_weights = {1.0, 1.0, 1.0, 1.0};
    EXPECT_EQ(message(weighted),
              "Experiment.loss_weights length (4) must match true_spectrum length (5)");
    weighted.loss_weights = {};
    EXPECT_EQ(message(weighted), "no exception");

    // The shared-layer vectors are public fields: made unequal after construction.
    pm::LTESharedLayers shared({{"Fe", 1.0}}, {9000.0, 8000.0}, {1e23, 1e23}, {1e-3, 1e-3});
    // Two temperatures and two densities now face one length.
    shared.lengths.pop_back();
    EXPECT_NE(message(experiment(shared, generic)).find("LTESharedLayers"), std::string::npos);

    // Classes whose physics the flat road does not reproduce are refused, not
    // taken for an LTEModel or a GenericSpectrometer.
    struct OtherSpectrometer : pm::GenericSpectrometer {
        OtherSpectrometer() : GenericSpectrometer(0.02, 0.0) {}
        std::shared_ptr<pm::Instrument> clone() const override {
            return std::make_shared<OtherSpectrometer>(*this);
        }
    };
    // A plasma model outside the known classes is refused with a message naming the known models.
    EXPECT_NE(message(experiment(MockPlasmaModel(constant_profile(1.0), 0.1), generic))
                  .find("knows only the models"),
              std::string::npos);
    EXPECT_NE(message(experiment(fe, OtherSpectrometer())).find("knows only the instruments"),
              std::string::npos);
}
