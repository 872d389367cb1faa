// The derivative operations against forward-mode dual numbers of the same flat
// templates: for random directions v over the parameters, the Einstein A values
// and the Stark multipliers, <reverse result, v> must equal the dual directional
// derivative (the dot-product identity), for every (model, instrument) pair, every
// normalization and the loss types; so must the vector-Jacobian products with
// random adjoints and the Jacobian times v.
//
// The lines of the test database carry every kind of term: temperature-dependent
// Stark widths and shifts, lines near the grid ends and a line the accuracy cut
// drops.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "atomic/settings.hpp"
#include "atomic_tables.hpp"
#include "fitting/derivatives.hpp"
#include "fitting/enzyme_const_data.hpp"
#include "fitting/flat_objective.hpp"
#include "fitting/param_vector.hpp"
#include "instruments/aryelle.hpp"
#include "instruments/chemcam.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "instruments/sloping_spectrometer.hpp"
#include "models/lte_layers.hpp"
#include "models/lte_model.hpp"
#include "models/lte_shared_layers.hpp"
#include "models/lte_time_integrated.hpp"
#include "models/lte_two_time.hpp"
#include "physics/dual.hpp"

namespace {

using namespace plasmetra;
using D1 = physics::Dual<1>;
using test_support::make_line;

// A line of 0.1 nm full Stark width at 1e16 cm^-3 (a coarse fine grid), with
// optional temperature dependence and shift.
EmissionLine line_with(double wavelength, double aki, double ek, double a1 = 0.0, double a2 = 0.0,
                       double b0 = 0.0, double b1 = 0.0, double b2 = 0.0) {
    EmissionLine line = test_support::make_stark_line(wavelength, aki, ek, a1, a2, b0, b1, b2);
    line.stark_a0 = 0.0;
    return line;
}

std::shared_ptr<PlasmaModel> make_model(int kind) {
    const std::map<std::string, double> ca_mg{{"Ca", 0.6}, {"Mg", 0.4}};
    switch (kind) {
        case LTELayersKind:
            return std::make_shared<LTELayers>(std::vector<std::map<std::string, double>>{ca_mg, ca_mg},
                                               std::vector<double>{11000.0, 7000.0},
                                               std::vector<double>{1.2e23, 3e22},
                                               std::vector<double>{1e-3, 5e-4});
        case LTESharedLayersKind:
            return std::make_shared<LTESharedLayers>(ca_mg, std::vector<double>{11000.0, 7500.0},
                                                     std::vector<double>{1.2e23, 4e22},
                                                     std::vector<double>{1e-3, 4e-4});
        case LTETimeIntegratedKind:
            return std::make_shared<LTETimeIntegrated>(ca_mg, 13000.0, 7000.0, 1.5e-6, 2e23, 2e22,
                                                       1e-6, 1e-3, 2e-3, 3e-6, 2e-6, 3);
        case LTETwoTimeKind:
            return std::make_shared<LTETwoTime>(ca_mg, 12000.0, 1.5e23, 1e-3, 8000.0, 4e22, 2e-3, 0.6);
        default: return std::make_shared<LTEModel>(ca_mg, 10000.0, 1e23, 1e-3);
    }
}

std::shared_ptr<Instrument> make_instrument(int kind) {
    switch (kind) {
        case SlopingSpectrometerKind: return std::make_shared<SlopingSpectrometer>(2e-3, 0.15);
        case ChemCamKind: {
            auto c = std::make_shared<ChemCam>();
            c->scale_vio = 1.3;
            c->scale_visnir = 0.8;
            return c;
        }
        case AryelleKind: return std::make_shared<Aryelle>();
        default: return std::make_shared<GenericSpectrometer>(0.08, 0.02);
    }
}

// Fixture that changes the global accuracy, fine-sampling density and line tables for each test;
// SetUp saves the old accuracy and sampling values first so TearDown can put them back before the
// base class tears down its own tables.
class FlatDerivatives : public test_support::AtomicTablesTest {
protected:
    void SetUp() override {
        AtomicTablesTest::SetUp();
        // These reads must come before the set_ calls below, or TearDown would restore the test's
        // own values.
        accuracy_ = get_accuracy();
        samples_ = get_fine_samples_per_fwhm();
        set_accuracy(1e-4);
        set_fine_samples_per_fwhm(2.0);
        test_support::add_simple_ions("Ca", 5);
        test_support::add_simple_ions("Mg", 5);
        // Lines with nonzero trailing arguments carry the temperature-dependent Stark terms, and
        // lines with no trailing arguments carry none, so both kinds meet every model.
        LINES["Ca I"] = {line_with(270.4, 5e7, 4.6),  // near the first output
                         line_with(300.7, 8e7, 4.1, 0.2, -0.01, 0.05, 0.01, -0.002),
                         line_with(422.7, 2e8, 2.9, -0.1, 0.02, -0.1, 0.03, 0.001),
                         line_with(422.9, 3e1, 6.0),  // below the cut
                         line_with(480.2, 6e7, 4.5)};
        LINES["Ca II"] = {line_with(393.4, 1.5e8, 3.2, 0.15, 0.0, 0.08, -0.01, 0.0),
                          line_with(396.9, 1.4e8, 3.1)};
        LINES["Mg I"] = {line_with(285.2, 4e8, 4.3, -0.05, 0.01, 0.02, 0.0, 0.003),
                         line_with(383.8, 1e8, 5.9), line_with(517.3, 5e7, 5.1),
                         line_with(529.7, 3e7, 5.2)};  // near the last output
        LINES["Mg II"] = {line_with(279.6, 2.6e8, 4.4, 0.1, 0.0, -0.03, 0.0, 0.0)};
    }
    void TearDown() override {
        // Restored in the reverse of the order SetUp changed them, then the base class restores
        // the atomic tables.
        set_accuracy(accuracy_);
        set_fine_samples_per_fwhm(samples_);
        AtomicTablesTest::TearDown();
    }

    // Settings seen before SetUp, kept only so TearDown can restore them.
    double accuracy_ = 0.0;
    double samples_ = 0.0;

    // Builds an experiment of the given pair and loss on a uniform grid, fitted against a noisy
    // synthetic spectrum that is the same on every call because the generator is reseeded.
    Experiment experiment(int model, int instrument, LossType loss, NormalizationType norm) {
        // The Aryelle integrates over the outputs themselves: they must be finer
        // than its line width (about 0.03 nm).
        const bool aryelle = instrument == AryelleKind;
        // Default grid: 700 points over 270 to 530 nm, so 260/699 ≈ 0.372 nm apart. Aryelle grid:
        // 2500 points over 380 to 430 nm, so 50/2499 ≈ 0.02 nm apart.
        const int n = aryelle ? 2500 : 700;
        const double first = aryelle ? 380.0 : 270.0, span = aryelle ? 50.0 : 260.0;
        std::vector<double> w;
        for (int i = 0; i < n; ++i) w.push_back(first + span * i / (n - 1));
        // A measured spectrum of a hotter plasma, with a little structure.
        const LTEModel truth({{"Ca", 0.5}, {"Mg", 0.5}}, 10500.0, 9e22, 1.2e-3);
        // The truth is always simulated through a generic spectrometer, whatever instrument the
        // experiment uses, so the fit starts away from a perfect match.
        std::vector<double> y = GenericSpectrometer(0.08, 0.02).calculate_spectrum(w, truth);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(0.9, 1.1);
        // Each value is scaled by a factor in [0.9, 1.1], then raised by a thousandth of the
        // largest value then in the vector.
        for (double& v : y) v = v * u(rng) + 1e-3 * *std::max_element(y.begin(), y.end());
        Experiment e(loss, *make_model(model), *make_instrument(instrument), Spectrum{w, y}, norm);
        // A scale factor other than 1, so it takes part in every tested derivative.
        e.scale_factor = 0.7;
        // Only the weighted loss gets weights, one per output, in [0.5, 1.5].
        if (loss == WeightedL2Loss)
            for (int i = 0; i < n; ++i) e.loss_weights.push_back(1.0 + 0.5 * std::sin(0.1 * i));
        return e;
    }
};

// Directional derivatives of the flat templates with one dual direction.
struct DualRun {
    // Both members are references: the constant block and the parameter vector must outlive the
    // DualRun.
    const EnzymeConstData& data;
    const std::vector<double>& params;

    // A nonempty direction must be as long as x and seeds the one derivative slot of each entry.
    // An empty direction leaves each entry as D1(x) builds it, so that input is not seeded.
    static std::vector<D1> seeded(const std::vector<double>& x, const std::vector<double>& dir) {
        std::vector<D1> out(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            out[i] = D1(x[i]);
            if (!dir.empty()) out[i].d[0] = dir[i];
        }
        return out;
    }
    // Returns the derivative part of every simulated output. This is the directional derivative of
    // the spectrum along the combined direction (dp, da, dm); an empty vector leaves that input
    // out.
    std::vector<double> spectrum(const std::vector<double>& dp, const std::vector<double>& da,
                                 const std::vector<double>& dm) const {
        const auto p = seeded(params, dp), a = seeded(data.aki_values, da),
                   m = seeded(data.stark_multipliers, dm);
        std::vector<D1> y(static_cast<std::size_t>(data.n_out));
        // dispatch_traits maps the runtime kinds to the model and instrument template types, so
        // the same flat template as the reverse code is evaluated in dual numbers.
        dispatch_traits(data.model_kind, data.instrument_kind, [&]<class M, class I>() {
            compute_spectrum_output<M, I>(p.data(), a.data(), m.data(), &data, y.data());
        });
        std::vector<double> d;
        for (const D1& v : y) d.push_back(v.d[0]);
        return d;
    }
    // Same seeding as spectrum, but through the full objective: the result is the directional
    // derivative of the scalar loss.
    double loss(const std::vector<double>& dp, const std::vector<double>& da,
                const std::vector<double>& dm) const {
        const auto p = seeded(params, dp), a = seeded(data.aki_values, da),
                   m = seeded(data.stark_multipliers, dm);
        return dispatch_traits(data.model_kind, data.instrument_kind, [&]<class M, class I>() {
            return compute_objective<M, I>(p.data(), a.data(), m.data(), &data).d[0];
        });
    }
};

// Sums over the length of a; b must be at least as long.
double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// Relative tolerance of 1e-10 of the forward value; the tiny absolute term keeps the bound
// positive when the forward derivative is exactly zero.
void expect_identity(double reverse, double forward, const std::string& what) {
    EXPECT_NEAR(reverse, forward, 1e-10 * std::abs(forward) + 1e-300) << what;
}

struct Combination {
    LossType loss;
    NormalizationType norm;
};

// Checks every reverse-mode product against a forward dual derivative for each of the 5 × 4 model
// and instrument pairs.
TEST_F(FlatDerivatives, DotProductIdentityForEveryPair) {
    const int models[] = {LTEModelKind, LTELayersKind, LTETimeIntegratedKind, LTETwoTimeKind,
                          LTESharedLayersKind};
    const int instruments[] = {GenericSpectrometerKind, SlopingSpectrometerKind, ChemCamKind,
                               AryelleKind};
    // Every normalization and loss type, spread over the pairs.
    const Combination combinations[] = {{L2Loss, MaxNorm},
                                        {IntensityWeightedLoss, AnalyticNorm},
                                        {L1Loss, OptimizedScaleNorm},
                                        {LogL2Loss, MaxNorm},
                                        {WeightedL2Loss, OptimizedScaleNorm},
                                        {L2Loss, AnalyticNorm},
                                        {IntensityWeightedLoss, OptimizedScaleNorm}};
    // One generator for the whole loop, so each pair draws fresh directions and adjoints.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int k = 0;
    for (const int model : models) {
        for (const int instrument : instruments) {
            // The seven combinations cycle over the twenty pairs, so each is used two or three
            // times. For example, the fifth pair gets k = 4, which is WeightedL2Loss with
            // OptimizedScaleNorm.
            const Combination c = combinations[k++ % std::size(combinations)];
            const std::string pair = "model " + std::to_string(model) + ", instrument " +
                                     std::to_string(instrument) + ", loss " + std::to_string(c.loss) +
                                     ", normalization " + std::to_string(c.norm);
            SCOPED_TRACE(pair);
            const Experiment e = experiment(model, instrument, c.loss, c.norm);
            const EnzymeConstData data = build_const_data(e);
            const std::vector<double> params = build_param_vector(e, data);
            const DualRun dual{data, params};
            const auto n_aki = static_cast<std::size_t>(data.n_aki);
            const auto n_out = static_cast<std::size_t>(data.n_out);

            // Directions relative to each value, so that every entry counts.
            std::vector<double> v(params.size()), a(n_aki), m(n_aki), adjoint(n_out);
            // Scaling by the value makes every parameter move in proportion to its size, whatever
            // its units; a parameter that is zero gets a zero direction.
            for (std::size_t i = 0; i < v.size(); ++i) v[i] = u(rng) * params[i];
            for (std::size_t l = 0; l < n_aki; ++l) {
                a[l] = u(rng) * data.aki_values[l];
                m[l] = u(rng);
            }
            for (double& x : adjoint) x = u(rng);

            // Parameter gradient, in vector order (get_gradients sorts by name).
            const std::map<std::string, double> by_name = get_gradients(e);
            const std::vector<std::string> names = parameter_names(e, data);
            std::vector<double> g;
            for (const std::string& name : names) g.push_back(by_name.at(name));
            // Dot-product identity for the loss: the gradient against v must equal the dual
            // derivative along v, with Einstein values and multipliers unseeded.
            expect_identity(dot(g, v), dual.loss(v, {}, {}), "get_gradients");
            expect_identity(dot(get_aki_gradient(e), a), dual.loss({}, a, {}), "get_aki_gradient");
            expect_identity(dot(get_stark_gradient(e), m), dual.loss({}, {}, m), "get_stark_gradient");
            // Transposed identity: (adjoint^T J_a)·a must equal adjoint·(J_a a), the forward
            // spectrum derivative along a alone.
            expect_identity(dot(spectrum_vjp_aki(e, adjoint), a),
                            dot(adjoint, dual.spectrum({}, a, {})), "spectrum_vjp_aki");
            expect_identity(dot(spectrum_vjp_stark(e, adjoint), m),
                            dot(adjoint, dual.spectrum({}, {}, m)), "spectrum_vjp_stark");

            // Column-major storage: entry (row i, column j) is at j * n_out + i, one column per
            // parameter.
            const ColumnMajorMatrix J = get_jacobian(e);
            ASSERT_EQ(J.rows, data.n_out);
            ASSERT_EQ(J.cols, data.n_params);
            std::vector<double> Jv(n_out, 0.0);
            for (std::size_t j = 0; j < params.size(); ++j)
                for (std::size_t i = 0; i < n_out; ++i) Jv[i] += J.values[j * n_out + i] * v[j];
            const std::vector<double> dy = dual.spectrum(v, {}, {});
            double scale = 0.0;
            // The check is scaled by the largest forward derivative. The assertion that it is
            // positive keeps a direction that leaves the spectrum unchanged from passing with zero
            // tolerance.
            for (const double x : dy) scale = std::max(scale, std::abs(x));
            ASSERT_GT(scale, 0.0);
            // One tolerance per pair rather than per row, so rows with tiny derivatives are held
            // only to 1e-10 of the largest.
            for (std::size_t i = 0; i < n_out; ++i) ASSERT_NEAR(Jv[i], dy[i], 1e-10 * scale) << "row " << i;
        }
    }
}

// A temperature that relaxes 1e294 times faster than the samples are spaced: its
// derivative in its time constant underflows to 0·inf. That column of the
// Jacobian alone is not finite; every other one is the one-direction dual
// derivative, although the forward sweep carries eight directions side by side.
TEST_F(FlatDerivatives, JacobianColumnsKeepToTheirOwnDirection) {
    // The experiment is built normally and its model then replaced, before the constant block is
    // built, so the block and parameters come from the model with the tiny time constant.
    Experiment e = experiment(LTETimeIntegratedKind, GenericSpectrometerKind, L2Loss, MaxNorm);
    e.plasma_model = std::make_shared<LTETimeIntegrated>(
        std::map<std::string, double>{{"Ca", 0.6}, {"Mg", 0.4}}, 13000.0, 7000.0, 1e-300, 2e23,
        2e22, 1e-6, 1e-3, 2e-3, 3e-6, 2e-6, 3);
    const EnzymeConstData data = build_const_data(e);
    const std::vector<double> params = build_param_vector(e, data);
    const std::vector<std::string> names = parameter_names(e, data);
    const DualRun dual{data, params};
    const ColumnMajorMatrix J = get_jacobian(e);
    const auto n_out = static_cast<std::size_t>(data.n_out);
    // Each column is compared with the dual derivative along the matching unit direction.
    for (std::size_t j = 0; j < params.size(); ++j) {
        SCOPED_TRACE(names[j]);
        std::vector<double> unit(params.size(), 0.0);
        unit[j] = 1.0;
        const std::vector<double> dy = dual.spectrum(unit, {}, {});
        // Column j starts at j * n_out in the column-major values.
        const auto column = J.values.begin() + static_cast<std::ptrdiff_t>(j * n_out);
        const bool finite = std::all_of(column, column + static_cast<std::ptrdiff_t>(n_out),
                                        [](double v) { return std::isfinite(v); });
        // Only the column named tau_temperature may be non-finite, and it is not compared; a NaN
        // leaking from it into any other column fails the finiteness check below.
        if (names[j] == "tau_temperature") {
            EXPECT_FALSE(finite);
            continue;
        }
        ASSERT_TRUE(finite);
        double scale = 0.0;
        for (const double x : dy) scale = std::max(scale, std::abs(x));
        // Tolerance relative to the largest entry of this column's dual derivative.
        for (std::size_t i = 0; i < n_out; ++i) ASSERT_NEAR(column[static_cast<std::ptrdiff_t>(i)], dy[i], 1e-10 * scale) << "row " << i;
    }
}

}  // namespace
