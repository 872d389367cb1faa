// The single-zone model's native-only members: clone, parameter references, the
// charge sum, the continuum addition, the per-line emission and the selection
// record; and the transfer step of its irradiance.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "atomic/settings.hpp"
#include "atomic_tables.hpp"
#include "models/lte_model.hpp"
#include "physics/dual.hpp"
#include "physics/slab_irradiance.hpp"

namespace {

using namespace plasmetra;
using test_support::make_line;

class LTEModelTest : public test_support::AtomicTablesTest {
protected:
    void SetUp() override {
        AtomicTablesTest::SetUp();
        test_support::add_simple_ions("Ca", 5);
        LINES["Ca I"] = {make_line(500.0, 1e7, 3.0), make_line(501.0, 1e5, 3.5)};
        accuracy_ = get_accuracy();
    }
    void TearDown() override {
        set_accuracy(accuracy_);
        AtomicTablesTest::TearDown();
    }

    // Pure calcium model built fresh on each call, so tests that mutate it share no state.
    static LTEModel calcium() { return LTEModel({{"Ca", 1.0}}, 10000.0, 1e23, 1e-3); }

    // Spans both lines at half-nanometre spacing, with each line centre on a grid point.
    const std::vector<double> grid_ = {499.0, 499.5, 500.0, 500.5, 501.0, 501.5};

private:
    double accuracy_ = 0.0;
};

TEST_F(LTEModelTest, CloneIsADeepCopyWithTheContinuumFlag) {
    LTEModel model({{"Ca", 0.3}, {"Fe", 0.7}}, 9000.0, 2e22, 5e-4);
    model.include_continuum = true;
    const std::shared_ptr<PlasmaModel> copy = model.clone();
    auto* lte = dynamic_cast<LTEModel*>(copy.get());
    ASSERT_NE(lte, nullptr);
    EXPECT_EQ(lte->element_ratio, model.element_ratio);
    EXPECT_EQ(lte->temperature, 9000.0);
    EXPECT_EQ(lte->electron_density, 2e22);
    EXPECT_EQ(lte->length, 5e-4);
    EXPECT_TRUE(lte->include_continuum);

    // Changing the copy's ratio and flag must leave the original untouched, which a shared copy
    // would fail.
    lte->set_parameter("Fe", 0.1);
    lte->include_continuum = false;
    EXPECT_EQ(model.element_ratio.at("Fe"), 0.7);
    EXPECT_TRUE(model.include_continuum);
    // A model whose flag was never set clones with it false.
    EXPECT_FALSE(dynamic_cast<LTEModel&>(*calcium().clone()).include_continuum);
}

TEST_F(LTEModelTest, ClonedContinuumShowsInTheIrradiance) {
    LTEModel model = calcium();
    const std::vector<double> lines_only = model.calculate_irradiance(grid_);
    model.include_continuum = true;
    const std::vector<double> with_continuum = model.clone()->calculate_irradiance(grid_);
    // Exact equality, not a tolerance: the clone reproduces the original's irradiance bit for bit.
    EXPECT_EQ(with_continuum, model.calculate_irradiance(grid_));
    for (std::size_t j = 0; j < grid_.size(); ++j) EXPECT_GT(with_continuum[j], lines_only[j]);
}

TEST_F(LTEModelTest, ParameterReferencesAreTheStoredValues) {
    LTEModel model({{"Fe", 1.0}}, 10000.0, 1e23, 1e-3);
    // get_parameter returns a reference into the stored element ratio or length, so assigning
    // through it changes the model.
    model.get_parameter("Fe") = 0.25;
    model.get_parameter("length") = 2.0;
    EXPECT_EQ(model.element_ratio.at("Fe"), 0.25);
    EXPECT_EQ(model.length, 2.0);
    EXPECT_THROW(model.get_parameter("Cu"), std::invalid_argument);
    // The failed lookup of Cu adds no entry to element_ratio.
    EXPECT_EQ(model.element_ratio.size(), 1u);
}

TEST_F(LTEModelTest, ChargeSum) {
    const LTEModel model({{"Ca", 2.0}, {"H", 1.0}, {"He", 1.0}}, 10000.0, 1e23, 1e-3);
    // Hydrogen and helium carry no charge and need no populations.
    const LTEModel::Populations populations{{"Ca", {0.1, 0.5, 0.2, 0.1, 0.05}}};
    // Charge-weighted populations: stages 1 to 4 give 1·0.5 + 2·0.2 + 3·0.1 + 4·0.05 = 1.4, scaled
    // by ratio 2 over the calcium mass 40.078. Stage 0 and the uncharged H and He add nothing.
    EXPECT_DOUBLE_EQ(model.calculate_f_sum(populations), 2.0 / 40.078 * (0.5 + 0.4 + 0.3 + 0.2));
    try {
        model.calculate_f_sum({});
        FAIL() << "no error for missing populations";
    } catch (const std::out_of_range& e) {
        // A missing population entry surfaces as the standard map lookup error, not a custom
        // message.
        EXPECT_STREQ(e.what(), "map::at");
    }
    // Two populations for a five-stage element are rejected.
    EXPECT_THROW(model.calculate_f_sum({{"Ca", {0.1, 0.5}}}), std::runtime_error);
}

TEST_F(LTEModelTest, AddContinuumEmission) {
    const LTEModel model = calcium();
    const std::vector<double> w = {400.0, 500.0, 600.0};
    const auto [free_free, free_bound] = model.calculate_continuum_emission(w);
    std::vector<double> emission = {1.0, 2.0, 3.0};
    model.add_continuum_emission(w, emission);
    // Exact equality needs this order: the two continuum parts are summed first, then added to the
    // existing value.
    for (std::size_t i = 0; i < w.size(); ++i)
        EXPECT_EQ(emission[i], (free_free[i] + free_bound[i]) + (1.0 + static_cast<double>(i)));

    std::vector<double> short_emission = {1.0, 2.0};
    EXPECT_THROW(model.add_continuum_emission(w, short_emission), std::runtime_error);
    // A too-short buffer is rejected before any element is written.
    EXPECT_EQ(short_emission, (std::vector<double>{1.0, 2.0}));
}

TEST_F(LTEModelTest, EmissionOfOneLine) {
    const LTEModel model = calcium();
    const EmissionLine line = make_line(500.0, 1e7, 3.0);
    const double eps = model.calculate_emission_for_one_line(1, 1e22, {0.2, 0.5}, 2.0, line);
    // Doubling the stage density or the partition function scales it accordingly.
    EXPECT_DOUBLE_EQ(model.calculate_emission_for_one_line(1, 2e22, {0.2, 0.5}, 2.0, line), 2 * eps);
    EXPECT_DOUBLE_EQ(model.calculate_emission_for_one_line(1, 1e22, {0.2, 0.5}, 4.0, line), eps / 2);
    // Stage 2 with a two-entry vector raises out_of_range.
    EXPECT_THROW(model.calculate_emission_for_one_line(2, 1e22, {0.2, 0.5}, 2.0, line),
                 std::out_of_range);
}

TEST_F(LTEModelTest, SelectionRecordsCopiesOfTheLinesAndTheStrongestPeak) {
    LINES["Ca I"][0].aki = 3e7;  // as a multiplier leaves it
    const LTEModel model = calcium();
    // Returns, per ion, copies of the selected lines paired with their peak values, plus the
    // largest peak over all lines.
    const auto [selected, max_peak] = model.get_emission_coefficient_data(grid_);
    ASSERT_EQ(selected.size(), 1u);
    const auto& lines = selected.at("Ca I");
    ASSERT_EQ(lines.size(), 2u);
    // The copy carries the raised aki, so the record reflects the table at the time of selection.
    EXPECT_EQ(lines[0].first.aki, 3e7);
    EXPECT_EQ(lines[1].first.wavelength, 501.0);
    EXPECT_GT(lines[0].second, lines[1].second);
    EXPECT_GT(max_peak, 0.0);

    // Nothing exceeds the strongest peak itself; the peak is still reported.
    set_accuracy(1.0);
    const auto [none, same_peak] = model.get_emission_coefficient_data(grid_);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(same_peak, max_peak);
    // With nothing selected, the minimum Voigt width falls back to the largest double.
    EXPECT_EQ(model.get_minimum_voigt_fwhm(grid_), std::numeric_limits<double>::max());
}

// --- transfer step ----------------------------------------------------------------

bool same_bits(double a, double b) {
    // Any two NaNs count as equal whatever their payload; everything else must match bytewise, so
    // +0 and -0 differ.
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The double road skips exponentials whose value it knows; it must agree bit for
// bit with the plain formula, which the dual instance evaluates.
TEST(SlabIrradiance, DoubleRoadEqualsThePlainFormula) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> wavelengths = {200.0, 500.0, 900.0, 0.0, -300.0, 1e-6, 1e-3, 1e12,
                                             1e30, nan, 1e5, 50.0, 2e11};
    const std::vector<double> emissions = {0.0, -0.0, 1e10, 1e18, 1e30, -1e12, nan, inf, 1e-300};
    // 1.05e-7 K at 2e11 nm: a Planck exponent near 685 with a Planck value that
    // underflows to 0.
    const std::vector<double> temperatures = {10000.0, 300.0, 0.0, -5000.0, 1e9, 1.05e-7, nan};
    const std::vector<double> lengths = {1e-3, 0.0, -1e-3, 1e3, inf, nan};

    // One long grid (more than one block) of every wavelength-emission pair.
    std::vector<double> w;
    std::vector<double> eps;
    // 13 wavelengths × 9 emissions = 117 pairs, repeated three times for 351 points.
    for (int repeat = 0; repeat < 3; ++repeat)
        for (double x : wavelengths)
            for (double e : emissions) {
                w.push_back(x);
                eps.push_back(e);
            }
    ASSERT_GT(w.size(), 256u);

    using D = physics::Dual<1>;
    for (double temperature : temperatures)
        for (double length : lengths) {
            // slab_irradiance overwrites the emission buffer in place with the irradiance.
            std::vector<double> fast = eps;
            physics::slab_irradiance(temperature, length, w.data(),
                                     static_cast<std::int64_t>(w.size()), fast.data());
            // The Dual<1> instantiation runs the plain formula; only its value part .v is
            // compared.
            std::vector<D> plain(eps.begin(), eps.end());
            physics::slab_irradiance(D(temperature), D(length), w.data(),
                                     static_cast<std::int64_t>(w.size()), plain.data());
            for (std::size_t j = 0; j < w.size(); ++j)
                ASSERT_TRUE(same_bits(fast[j], plain[j].v))
                    << "T " << temperature << " L " << length << " w " << w[j] << " eps "
                    << eps[j] << ": " << fast[j] << " vs " << plain[j].v;
        }
}

TEST(SlabIrradiance, ThinAndThickLimits) {
    const double w = 500.0;
    const double planck = physics::slab_planck(w, 10000.0);
    double thin = 1e10;  // ε·L/B ≈ 4e-8
    physics::slab_irradiance(10000.0, 1e-3, &w, 1, &thin);
    // In the thin limit the irradiance approaches ε·L = 1e10·1e-3 = 1e7.
    EXPECT_NEAR(thin / (1e10 * 1e-3), 1.0, 1e-6);
    double thick = 1e30;
    physics::slab_irradiance(10000.0, 1e-3, &w, 1, &thick);
    // At ε = 1e30 the slab is fully opaque and the result is exactly the Planck value.
    EXPECT_EQ(thick, planck);
}

}  // namespace
