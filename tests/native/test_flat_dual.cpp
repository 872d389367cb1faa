// The dual-number instances of the twenty flat simulations (model kind ×
// instrument kind) that the library ships: their value part is the double
// simulation, and their derivative part a directional derivative that central
// differences of the double simulation confirm. The constant block is built
// once per pair and held fixed, the lines sit well inside every grid and the
// accuracy is so small that no line wing ends inside the grid, so nothing the
// simulation decides changes within the difference step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "atomic/settings.hpp"
#include "atomic_tables.hpp"
#include "fitting/enzyme_const_data.hpp"
#include "fitting/experiment.hpp"
#include "fitting/flat_spectrum.hpp"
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
using D1 = pm::physics::Dual<1>;
using Vec = std::vector<double>;
using pm::test_support::make_line;

namespace {

// Fixture with an accuracy so small that no line is cut, and five lines spread over both ChemCam
// detector ranges; the old accuracy is restored afterwards.
class FlatDual : public pm::test_support::AtomicTablesTest {
protected:
    void SetUp() override {
        AtomicTablesTest::SetUp();
        // Saved before it is overwritten, for TearDown.
        accuracy_ = pm::get_accuracy();
        pm::set_accuracy(1e-12);
        pm::test_support::add_simple_ions("Ca", 5);
        pm::test_support::add_simple_ions("Fe", 5);
        // Lines in the VIO (400-406 nm) and VISNIR (500-506 nm) output ranges.
        pm::LINES["Fe I"] = {make_line(401.0, 3e7, 3.0), make_line(403.2, 1e7, 3.6),
                             make_line(502.5, 2e7, 3.2)};
        pm::LINES["Fe II"] = {make_line(402.1, 5e7, 4.0, 5.0)};
        pm::LINES["Ca I"] = {make_line(404.3, 4e7, 3.1), make_line(504.0, 1e7, 3.4)};
    }
    void TearDown() override {
        pm::set_accuracy(accuracy_);
        AtomicTablesTest::TearDown();
    }

private:
    double accuracy_ = 0.0;
};

// Returns n evenly spaced points including both ends; n must be at least 2. For example, grid(400,
// 406, 121) steps by 6/120 = 0.05 nm.
Vec grid(double first, double last, std::size_t n) {
    Vec w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = first + (last - first) * static_cast<double>(i) / static_cast<double>(n - 1);
    return w;
}

const std::map<std::string, double> ratios = {{"Ca", 0.3}, {"Fe", 0.7}};

// Any kind not listed, LTETwoTimeKind among them, gives the two-time model.
std::shared_ptr<pm::PlasmaModel> model_of_kind(std::int32_t kind) {
    switch (kind) {
        case pm::LTEModelKind: return std::make_shared<pm::LTEModel>(ratios, 10000.0, 1e23, 1e-3);
        case pm::LTELayersKind:
            return std::make_shared<pm::LTELayers>(
                std::vector<std::map<std::string, double>>{ratios, {{"Ca", 0.5}, {"Fe", 0.5}}},
                Vec{10000.0, 8000.0}, Vec{1e23, 5e22}, Vec{1e-3, 2e-3});
        case pm::LTESharedLayersKind:
            return std::make_shared<pm::LTESharedLayers>(ratios, Vec{10000.0, 8000.0},
                                                         Vec{1e23, 5e22}, Vec{1e-3, 2e-3});
        case pm::LTETimeIntegratedKind:
            return std::make_shared<pm::LTETimeIntegrated>(ratios, 13000.0, 7000.0, 1e-6, 2e23,
                                                           5e22, 1.5e-6, 1e-3, 2e-3, 2e-6, 3e-6, 3);
        default:
            return std::make_shared<pm::LTETwoTime>(ratios, 12000.0, 2e23, 1e-3, 8000.0, 5e22,
                                                    2e-3, 0.4);
    }
}

// Any kind not listed gives the Aryelle.
std::shared_ptr<pm::Instrument> instrument_of_kind(std::int32_t kind) {
    switch (kind) {
        case pm::GenericSpectrometerKind: return std::make_shared<pm::GenericSpectrometer>(0.02, 0.005);
        case pm::SlopingSpectrometerKind:
            return std::make_shared<pm::SlopingSpectrometer>(1e-3, 0.05);
        case pm::ChemCamKind: {
            auto c = std::make_shared<pm::ChemCam>();
            c->scale_vio = 1.3;
            c->scale_visnir = 0.8;
            return c;
        }
        default: return std::make_shared<pm::Aryelle>();
    }
}

// The simulation of one pair in any scalar type, from dispatch over the kinds.
template <class T>
std::vector<T> simulate(const pm::EnzymeConstData& data, const std::vector<T>& params,
                        const std::vector<T>& aki, const std::vector<T>& stark) {
    std::vector<T> y(static_cast<std::size_t>(data.n_out), T(0.0));
    pm::dispatch_traits(data.model_kind, data.instrument_kind,
                        [&]<class Model, class Instrument>() {
                            Instrument::template compute_y_sim<Model>(
                                params.data(), aki.data(), stark.data(), &data, y);
                        });
    return y;
}

// Unlike a bare D1(x), an empty direction here explicitly sets every derivative slot to zero.
std::vector<D1> seeded(const Vec& values, const Vec& direction) {
    std::vector<D1> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        out[i] = D1(values[i]);
        out[i].d[0] = direction.empty() ? 0.0 : direction[i];
    }
    return out;
}

// A random direction scaled to the size of each value.
Vec direction_for(const Vec& values, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vec v(values.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = u(rng) * std::abs(values[i]);
    return v;
}

// Returns the point x + t·v used for the central differences; v must be as long as x.
Vec along(const Vec& x, const Vec& v, double t) {
    Vec out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = x[i] + t * v[i];
    return out;
}

// Returns 0 for an empty vector.
double max_abs(const Vec& v) {
    double m = 0.0;
    for (const double x : v) m = std::max(m, std::abs(x));
    return m;
}

}  // namespace

TEST_F(FlatDual, EveryPairMatchesCentralDifferences) {
    const Vec single = grid(400.0, 406.0, 121);
    // ChemCam gets two 61-point grids, 0.1 nm apart, one per detector range; the assertions below
    // check that each range holds 61 outputs.
    Vec two_detectors = grid(400.0, 406.0, 61);
    const Vec visnir = grid(500.0, 506.0, 61);
    two_detectors.insert(two_detectors.end(), visnir.begin(), visnir.end());
    std::mt19937_64 rng(2024);
    // Because directions scale with the values, a step of 1e-6 in t is a relative change of about
    // 1e-6 in each input.
    const double h = 1e-6;

    for (const std::int32_t model_kind : {0, 2, 3, 4, 5}) {
        for (const std::int32_t instrument_kind : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "model " << model_kind << ", instrument " << instrument_kind);
            const Vec& w = instrument_kind == pm::ChemCamKind ? two_detectors : single;
            // Measured values of ones suffice: only the simulation is compared, never the loss.
            const pm::Experiment e(pm::L2Loss, *model_of_kind(model_kind),
                                   *instrument_of_kind(instrument_kind),
                                   pm::Spectrum{w, Vec(w.size(), 1.0)}, pm::MaxNorm);
            const pm::EnzymeConstData data = pm::build_const_data(e);
            ASSERT_EQ(data.model_kind, model_kind);
            ASSERT_EQ(data.instrument_kind, instrument_kind);
            const Vec params = pm::build_param_vector(e, data);
            const Vec& aki = data.aki_values;
            const Vec& stark = data.stark_multipliers;
            ASSERT_EQ(aki.size(), 6u);
            if (instrument_kind == pm::ChemCamKind) {
                ASSERT_EQ(data.ccd_ranges.at(1).n_out, 61);
                ASSERT_EQ(data.ccd_ranges.at(2).n_out, 61);
            }

            const Vec y = simulate(data, params, aki, stark);
            const double peak = max_abs(y);
            ASSERT_GT(peak, 0.0);

            const Vec dp = direction_for(params, rng);
            const Vec da = direction_for(aki, rng);
            const Vec ds = direction_for(stark, rng);
            struct Run {
                const char* what;
                std::vector<D1> dual;
                std::function<Vec(double)> at;  // the double simulation at x + t·v
            };
            // One run seeds only the parameters; the other seeds the Einstein values and Stark
            // multipliers together against a joint finite-difference step.
            const std::vector<Run> runs{
                {"params", simulate(data, seeded(params, dp), seeded(aki, {}), seeded(stark, {})),
                 [&](double t) { return simulate(data, along(params, dp, t), aki, stark); }},
                {"per-line", simulate(data, seeded(params, {}), seeded(aki, da), seeded(stark, ds)),
                 [&](double t) {
                     return simulate(data, params, along(aki, da, t), along(stark, ds, t));
                 }},
            };
            for (const Run& run : runs) {
                SCOPED_TRACE(run.what);
                ASSERT_EQ(run.dual.size(), y.size());
                // Central differences have error of order h², far inside the 1e-6 relative
                // tolerance below.
                const Vec plus = run.at(h), minus = run.at(-h);
                Vec derivative(y.size());
                for (std::size_t j = 0; j < y.size(); ++j) derivative[j] = run.dual[j].d[0];
                const double scale = max_abs(derivative);
                // Requires the derivative to be non-negligible next to the spectrum, so the
                // relative check below has teeth.
                ASSERT_GT(scale, 1e-6 * peak);
                for (std::size_t j = 0; j < y.size(); ++j) {
                    // The double convolution transforms its real input at half
                    // length: the values agree to rounding, not bit for bit.
                    ASSERT_NEAR(run.dual[j].v, y[j], 5e-14 * peak) << j;
                    const double central = (plus[j] - minus[j]) / (2.0 * h);
                    ASSERT_NEAR(derivative[j], central, 1e-6 * scale) << j;
                }
            }

            // The per-line arrays stand for the tables' values in every layer, time
            // sample and detector: Einstein coefficients changed in the tables give
            // the spectrum of the old block with the changed array.
            const pm::LineTable tables = pm::LINES;
            std::uniform_real_distribution<double> factor(0.5, 2.0);
            Vec changed;
            // Walks the line groups in the block's order and scales every line of each group's
            // ion, recording the new values in the same order.
            for (const pm::physics::IonLineData& group : data.line_groups) {
                const std::string ion = pm::ion_name(pm::get_element_names(e)[static_cast<std::size_t>(
                                                         group.element_index)],
                                                     static_cast<std::uint32_t>(group.stage));
                for (pm::EmissionLine& line : pm::LINES.at(ion)) {
                    line.aki *= factor(rng);
                    changed.push_back(line.aki);
                }
            }
            const pm::EnzymeConstData rebuilt = pm::build_const_data(e);
            // Restored before any assertion, since a failing ASSERT returns from the test and
            // would otherwise leave the altered tables behind.
            pm::LINES = tables;
            // The rebuilt block must list the Einstein values in exactly the order the loop
            // visited them, and its fine grid must be unchanged, so only the per-line array
            // differs.
            ASSERT_EQ(rebuilt.aki_values, changed);
            ASSERT_EQ(rebuilt.fine_wavelengths, data.fine_wavelengths);
            // Passing the changed array to the old block must give the spectrum of the rebuilt
            // block to 1e-14 of the peak.
            const Vec from_tables = simulate(rebuilt, params, rebuilt.aki_values, stark);
            const Vec from_array = simulate(data, params, changed, stark);
            for (std::size_t j = 0; j < y.size(); ++j)
                ASSERT_NEAR(from_array[j], from_tables[j], 1e-14 * peak) << j;
        }
    }
}
