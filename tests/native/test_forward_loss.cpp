// Experiment construction and the forward loss, over a mock model and instrument
// whose spectra are fixed by the test.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fitting/experiment.hpp"
#include "fitting/forward_loss.hpp"

namespace pm = plasmetra;
using Vec = std::vector<double>;

namespace {

// Irradiance: `values` (repeated when the grid is longer) plus `offset`.
class MockModel : public pm::PlasmaModel {
public:
    // Keeps the values to be repeated along any wavelength grid; index i reads values[i %
    // values.size()], so {3, 5} on three wavelengths gives {3, 5, 3} before the offset.
    explicit MockModel(Vec values) : values(std::move(values)) {}
    Vec values;
    // Offset is the model's only parameter. get_parameter hands out a reference to it, which is
    // how set_parameter and the tests change it.
    double offset = 0.0;

    Vec calculate_irradiance(const Vec& wavelengths) const override {
        Vec out(wavelengths.size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = values[i % values.size()] + offset;
        return out;
    }
    // Any name other than "offset" throws invalid_argument. The returned reference lets callers
    // write the parameter in place.
    double& get_parameter(const std::string& name) override {
        if (name != "offset") throw std::invalid_argument("unknown parameter " + name);
        return offset;
    }
    void set_parameter(const std::string& name, double value) override {
        // Writes through get_parameter, so an unknown name throws the same error and nothing is
        // changed.
        get_parameter(name) = value;
    }
    std::vector<std::string> get_parameter_names() const override { return {"offset"}; }
    double get_minimum_voigt_fwhm(const Vec&) const override { return 1.0; }
    // Copies values and offset into a new object. Later changes to the source do not reach the
    // copy, which the deep-copy test below relies on.
    std::shared_ptr<pm::PlasmaModel> clone() const override {
        return std::make_shared<MockModel>(*this);
    }
};

// Records the model's irradiance on the output wavelengths, `missing` values short.
class MockInstrument : public pm::Instrument {
public:
    // Number of trailing values cut from the spectrum, used to make the simulated length disagree
    // with the measured one.
    std::size_t missing = 0;
    // When set, clone throws runtime_error, so construction of an Experiment holding this
    // instrument can be made to fail.
    bool fail_clone = false;

    // The spectrum is the model's irradiance on the same wavelengths, shortened by missing, so
    // tests fix the simulated values directly.
    Vec calculate_spectrum(const Vec& wavelengths, const pm::PlasmaModel& model) const override {
        Vec out = model.calculate_irradiance(wavelengths);
        out.resize(out.size() - missing);
        return out;
    }
    std::shared_ptr<pm::Instrument> clone() const override {
        if (fail_clone) throw std::runtime_error("clone failed");
        return std::make_shared<MockInstrument>(*this);
    }
};

// Simulated {1, 2, 4}, measured {4, 2, 0}: under MaxNorm s = {1/4, 1/2, 1} and
// t = {1, 1/2, 0}.
const pm::Spectrum measured{{300.0, 301.0, 302.0}, {4.0, 2.0, 0.0}};

// Builds an Experiment over a MockModel with the given simulated values and a fresh
// MockInstrument. Scale factor 1 and empty weights are left as constructed.
pm::Experiment make_experiment(pm::LossType loss, pm::NormalizationType norm,
                               Vec simulated = {1.0, 2.0, 4.0},
                               const pm::Spectrum& spectrum = measured) {
    return pm::Experiment(loss, MockModel(std::move(simulated)), MockInstrument(), spectrum, norm);
}

// Returns the runtime_error text from loss_func, or "no exception" when it returns. Exceptions of
// other types pass through.
std::string message_of(const pm::Experiment& e) {
    try {
        pm::loss_func(e);
    } catch (const std::runtime_error& err) {
        return err.what();
    }
    return "no exception";
}

struct LossCase {
    const char* name;
    pm::LossType loss;
    pm::NormalizationType norm;
    double expected;
};

}  // namespace

// Worked case scaled-l2: s = {1/8, 1/4, 1/2} against t = {1, 1/2, 0} gives differences {-7/8,
// -1/4, 1/2}, squares (49 + 4 + 16)/64 = 69/64. In analytic-l2, s = {2, 4, 8}/21 gives squares
// 361/441 + 169/1764 + 64/441 = 1869/1764.
TEST(ForwardLoss, TableOfLossesAndNormalizations) {
    // AnalyticNorm: c = (1 + 4 + 16) / (4 + 4 + 0) = 21/8, s = y_sim / (21/8 * 4) = y_sim / 10.5.
    // OptimizedScaleNorm with scale_factor 2: s = y_sim / 8 = {1/8, 1/4, 1/2}.
    // WeightedL2Loss uses the weights {1, 2, 3}.
    const double ln = std::log(0.625) * std::log(0.625) + std::log(2.0) * std::log(2.0);
    const LossCase cases[] = {
        {"max-l2", pm::L2Loss, pm::MaxNorm, 9.0 / 16 + 1.0},
        {"max-iw", pm::IntensityWeightedLoss, pm::MaxNorm, 0.5625 / 0.1125 + 1.0 / 1.05},
        {"max-l1", pm::L1Loss, pm::MaxNorm, 0.75 + 1.0},
        {"max-log", pm::LogL2Loss, pm::MaxNorm, ln},
        {"max-weighted", pm::WeightedL2Loss, pm::MaxNorm, (9.0 / 16 + 3.0) / 6.0},
        {"analytic-l2", pm::L2Loss, pm::AnalyticNorm, 1869.0 / 1764.0},
        {"analytic-iw", pm::IntensityWeightedLoss, pm::AnalyticNorm, 15.712100160194758},
        {"analytic-l1", pm::L1Loss, pm::AnalyticNorm, 67.0 / 42.0},
        {"analytic-log", pm::LogL2Loss, pm::AnalyticNorm, 0.5202105055201206},
        {"analytic-weighted", pm::WeightedL2Loss, pm::AnalyticNorm, 0.24092970521541948},
        {"scaled-l2", pm::L2Loss, pm::OptimizedScaleNorm, 69.0 / 64.0},
        {"scaled-iw", pm::IntensityWeightedLoss, pm::OptimizedScaleNorm, 13.055555555555555},
        {"scaled-l1", pm::L1Loss, pm::OptimizedScaleNorm, 13.0 / 8.0},
        {"scaled-log", pm::LogL2Loss, pm::OptimizedScaleNorm, 0.5286870032055435},
        {"scaled-weighted", pm::WeightedL2Loss, pm::OptimizedScaleNorm, 105.0 / 384.0},
    };
    for (const auto& c : cases) {
        auto e = make_experiment(c.loss, c.norm);
        // Both settings are applied to every case. Only OptimizedScaleNorm reads the scale and
        // only WeightedL2Loss reads the weights, so the other cases ignore them.
        e.scale_factor = 2.0;
        e.loss_weights = {1.0, 2.0, 3.0};
        EXPECT_NEAR(pm::loss_func(e), c.expected, 1e-13 * c.expected) << c.name;
    }
}

// Casts values outside the enumerators into the enums. The loss must equal L2 exactly, and the
// normalization must equal MaxNorm exactly.
TEST(ForwardLoss, ValuesWithoutEnumeratorBehaveAsTheFirst) {
    const double l2 = pm::loss_func(make_experiment(pm::L2Loss, pm::AnalyticNorm));
    for (std::uint32_t v : {5u, 7u, static_cast<std::uint32_t>(-1)})
        EXPECT_EQ(pm::loss_func(make_experiment(static_cast<pm::LossType>(v), pm::AnalyticNorm)), l2)
            << v;
    const double max_norm = pm::loss_func(make_experiment(pm::L1Loss, pm::MaxNorm));
    for (std::uint32_t v : {3u, 5u, static_cast<std::uint32_t>(-1)})
        EXPECT_EQ(pm::loss_func(make_experiment(pm::L1Loss, static_cast<pm::NormalizationType>(v))),
                  max_norm)
            << v;
}

// With no weights the weighted loss equals plain L2. With unit weights it is divided by the weight
// sum plus 1e-30; in double, 3 + 1e-30 rounds to 3, giving 1.5625 / 3.
TEST(ForwardLoss, WeightedLossWithEmptyOrEqualWeights) {
    auto e = make_experiment(pm::WeightedL2Loss, pm::MaxNorm);
    const double l2 = pm::loss_func(make_experiment(pm::L2Loss, pm::MaxNorm));
    EXPECT_EQ(pm::loss_func(e), l2);
    e.loss_weights = {1.0, 1.0, 1.0};
    EXPECT_DOUBLE_EQ(pm::loss_func(e), l2 / (3 + 1e-30));
}

// The repeated {0} gives a simulated maximum of 0, so every s is 0/0 and the loss is NaN.
TEST(ForwardLoss, UnguardedDivisions) {
    // An all-zero simulated spectrum divided by its own maximum.
    EXPECT_TRUE(std::isnan(pm::loss_func(make_experiment(pm::L2Loss, pm::MaxNorm, {0.0}))));
    auto e = make_experiment(pm::L2Loss, pm::OptimizedScaleNorm);
    // A zero scale divides the simulated spectrum by 0, so at least one term is infinite.
    e.scale_factor = 0.0;
    EXPECT_TRUE(std::isinf(pm::loss_func(e)));
    // Orthogonal spectra under AnalyticNorm: c = 1 / 1e-30, s ~ 0, so the loss is
    // the sum of t² = 1 + 1/4.
    const pm::Spectrum orthogonal{{1.0, 2.0, 3.0}, {0.0, 2.0, 1.0}};
    // Simulated {1, 0, 0} has zero dot product with measured {0, 2, 1}. The measured side under
    // MaxNorm is {0, 1, 1/2}, so the loss is 0 + 1 + 1/4.
    EXPECT_NEAR(pm::loss_func(make_experiment(pm::L2Loss, pm::AnalyticNorm, {1.0, 0.0, 0.0},
                                              orthogonal)),
                1.25, 1e-12);
}

TEST(ForwardLoss, ScaleFactorMattersOnlyForOptimizedScaleNorm) {
    for (auto norm : {pm::MaxNorm, pm::AnalyticNorm, pm::OptimizedScaleNorm}) {
        auto e = make_experiment(pm::L2Loss, norm);
        const double before = pm::loss_func(e);
        e.scale_factor = 3.0;
        if (norm == pm::OptimizedScaleNorm)
            EXPECT_NE(pm::loss_func(e), before);
        else
            EXPECT_EQ(pm::loss_func(e), before) << norm;
    }
}

// Each malformed input must produce its own runtime_error message. The empty spectrum is reported
// as having no wavelengths.
TEST(ForwardLoss, MismatchedInputsRaiseInsteadOfReadingPastTheEnd) {
    auto empty = make_experiment(pm::L2Loss, pm::MaxNorm, {1.0}, pm::Spectrum{});
    EXPECT_EQ(message_of(empty), "loss_func: Experiment.true_spectrum has no wavelengths");

    auto short_irradiance = make_experiment(pm::L2Loss, pm::MaxNorm);
    short_irradiance.true_spectrum.irradiance = {1.0, 2.0};
    EXPECT_EQ(message_of(short_irradiance),
              "Experiment.true_spectrum irradiance length (2) must match its wavelengths length (3)");
    // A longer irradiance would feed the extra values into the maximum and the
    // AnalyticNorm sums.
    auto long_irradiance = make_experiment(pm::L2Loss, pm::AnalyticNorm);
    long_irradiance.true_spectrum.irradiance = {1.0, 2.0, 3.0, 4.0};
    EXPECT_EQ(message_of(long_irradiance),
              "Experiment.true_spectrum irradiance length (4) must match its wavelengths length (3)");

    // Weights both one short and one long are rejected for the weighted loss.
    for (const Vec& w : {Vec{1.0, 2.0}, Vec{1.0, 2.0, 3.0, 4.0}}) {
        auto weighted = make_experiment(pm::WeightedL2Loss, pm::MaxNorm);
        weighted.loss_weights = w;
        EXPECT_EQ(message_of(weighted), "Experiment.loss_weights length (" +
                                            std::to_string(w.size()) +
                                            ") must match true_spectrum length (3)");
        // The weights are read only by the weighted loss.
        weighted.loss_type = pm::L1Loss;
        EXPECT_NO_THROW(pm::loss_func(weighted));
    }

    auto short_simulation = make_experiment(pm::L2Loss, pm::MaxNorm);
    // The held instrument is a clone of a MockInstrument, so the downcast is valid. missing = 1
    // makes the simulated length 2 against 3.
    static_cast<MockInstrument&>(short_simulation.get_instrument()).missing = 1;
    EXPECT_EQ(message_of(short_simulation),
              "loss_func: simulated spectrum length (2) must match true_spectrum length (3)");
}

// The experiment must hold its own copies of the model and instrument. A mutable reference to the
// held model is obtained through get_plasma_model.
TEST(Experiment, ConstructionStoresDeepCopies) {
    MockModel model({1.0, 2.0, 4.0});
    MockInstrument instrument;
    pm::Experiment e(pm::LogL2Loss, model, instrument, measured, pm::AnalyticNorm);
    EXPECT_EQ(e.loss_type, pm::LogL2Loss);
    EXPECT_EQ(e.normalization_type, pm::AnalyticNorm);
    EXPECT_EQ(e.scale_factor, 1.0);
    EXPECT_TRUE(e.loss_weights.empty());
    EXPECT_EQ(e.true_spectrum.irradiance, measured.irradiance);
    EXPECT_NE(&e.get_plasma_model(), static_cast<pm::PlasmaModel*>(&model));
    EXPECT_NE(&e.get_instrument(), static_cast<pm::Instrument*>(&instrument));
    EXPECT_EQ(&e.get_plasma_model(), e.plasma_model.get());

    const double before = pm::loss_func(e);
    // Neither change may alter the experiment's loss, because it evaluates its own clones.
    model.offset = 10.0;  // the caller's object is not the experiment's
    instrument.missing = 1;
    EXPECT_EQ(pm::loss_func(e), before);
    EXPECT_EQ(e.get_plasma_model().get_parameter("offset"), 0.0);
}

// Offset 1 makes the simulation {2, 3, 5}, so s = {0.4, 0.6, 1} against t = {1, 0.5, 0}, and the
// squares are 0.36 + 0.01 + 1.
TEST(Experiment, ChangesThroughTheHeldModelReachTheNextLoss) {
    auto e = make_experiment(pm::L2Loss, pm::MaxNorm);
    const double before = pm::loss_func(e);
    e.get_plasma_model().set_parameter("offset", 1.0);
    // s = {2, 3, 5} / 5
    EXPECT_DOUBLE_EQ(pm::loss_func(e), 0.36 + 0.01 + 1.0);
    EXPECT_NE(pm::loss_func(e), before);

    // A copy of an experiment shares the held objects; a clone stored in their
    // place does not.
    auto shared = e;
    // Copying the Experiment copies the shared_ptr, so both point at one model carrying offset 1.
    EXPECT_EQ(shared.plasma_model, e.plasma_model);
    // Replacing e's pointer with a fresh offset-0 clone restores the first loss for e only. The
    // copy keeps the changed model.
    e.plasma_model = MockModel({1.0, 2.0, 4.0}).clone();
    EXPECT_EQ(pm::loss_func(e), before);
    EXPECT_EQ(shared.get_plasma_model().get_parameter("offset"), 1.0);
}

// The instrument's clone failure must leave the constructor as the same runtime_error, so no
// Experiment is built.
TEST(Experiment, FailingCloneMakesNoExperiment) {
    MockInstrument instrument;
    instrument.fail_clone = true;
    EXPECT_THROW(pm::Experiment(pm::L2Loss, MockModel({1.0}), instrument, measured, pm::MaxNorm),
                 std::runtime_error);
}

TEST(CalculateIrradianceTest, IsTheModelsIrradiance) {
    MockModel model({3.0, 5.0});
    model.offset = 0.5;
    // Values {3, 5} repeat over three wavelengths, {3, 5, 3}, and each value gains the 0.5 offset.
    EXPECT_EQ(pm::calculate_irradiance_test(model, {1.0, 2.0, 3.0}), (Vec{3.5, 5.5, 3.5}));
}
