// The instrument steps of the flat pipeline as linear maps of the irradiance: the
// primal each class runs equals the flat step bit for bit, the adjoint is the
// transpose of the tangent, and the tangent is the forward-mode derivative of the
// flat template, clamps included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <type_traits>
#include <vector>

#include "atomic_tables.hpp"
#include "fitting/enzyme_const_data.hpp"
#include "fitting/experiment.hpp"
#include "fitting/flat_fft.hpp"
#include "fitting/flat_instruments.hpp"
#include "fitting/flat_spectrum.hpp"
#include "fitting/instrument_linearization.hpp"
#include "fitting/param_vector.hpp"
#include "instruments/aryelle.hpp"
#include "instruments/chemcam.hpp"
#include "instruments/sloping_spectrometer.hpp"
#include "models/lte_model.hpp"
#include "physics/dual.hpp"

namespace {

using namespace plasmetra;
using test_support::make_line;
using D1 = physics::Dual<1>;

// Draws n independent standard normal values from rng; successive calls on one generator give
// different vectors, so the order of calls fixes each vector in a seeded test.
std::vector<double> normal(std::mt19937& rng, std::int64_t n) {
    std::normal_distribution<double> draw(0.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = draw(rng);
    return v;
}

// Lines on a noisy baseline with a negative stretch over [40 %, 60 %) of the grid,
// wide enough that the convolution goes negative there and the clamps act.
std::vector<double> irradiance_with_dips(std::int64_t n, unsigned seed) {
    // Seeded on each call, so the same (n, seed) always gives the same irradiance and a failing
    // case can be rerun.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / static_cast<double>(n);
        // The baseline is 0.2 with noise of at most 0.05, so it stays positive outside the dip.
        double v = 0.2 + noise(rng);
        // Four Gaussian lines of height 2 with a 1/e half-width of 0.01 of the grid; with n = 400
        // the line at c = 0.15 peaks near i = 60 at about 2.2.
        for (const double c : {0.15, 0.3, 0.75, 0.9}) v += 2.0 * std::exp(-std::pow((u - c) / 0.01, 2));
        // Inside the dip the baseline falls to about −0.8, far enough below zero that the
        // convolution goes negative there and the clamp acts.
        if (u >= 0.4 && u < 0.6) v -= 1.0;
        x[static_cast<std::size_t>(i)] = v;
    }
    return x;
}

// True only if some output is exactly zero and some is positive, so a check covers both sides of
// the clamp and not just one.
bool has_zero_and_positive(const std::vector<double>& y) {
    return std::count(y.begin(), y.end(), 0.0) > 0 &&
           std::any_of(y.begin(), y.end(), [](double v) { return v > 0.0; });
}

// Checks a linearization `lin` of the flat step `flat` (a callable over the
// scalar type: flat(irradiance, y)) at `irradiance`, where it wrote y_primal:
// the primal bits, <J x, w> = <x, Jᵀ w>, accumulation into the adjoint's output,
// and J v against the dual derivative of the flat step along v.
template <class Lin, class Flat>
void expect_linearizes(const Lin& lin, const std::vector<double>& irradiance,
                       const std::vector<double>& y_primal, Flat&& flat, unsigned seed) {
    const std::int64_t n_in = lin.n_in(), n_out = lin.n_out();
    ASSERT_EQ(irradiance.size(), static_cast<std::size_t>(n_in));
    ASSERT_EQ(y_primal.size(), static_cast<std::size_t>(n_out));
    // y_flat starts at zero and is compared as a whole vector, so the class's primal must equal
    // the flat step bit for bit.
    std::vector<double> y_flat(y_primal.size(), 0.0);
    flat(irradiance, y_flat);
    EXPECT_EQ(y_primal, y_flat);

    std::mt19937 rng(seed);
    const std::vector<double> x = normal(rng, n_in), w = normal(rng, n_out);
    std::vector<double> jx(static_cast<std::size_t>(n_out), 0.0), jtw(x.size(), 0.0);
    // jx and jtw start at zero, so the adjoint's accumulation leaves exactly Jᵀw in jtw here.
    lin.tangent(x.data(), jx.data());
    lin.adjoint(w.data(), jtw.data());
    // scale sums the absolute products, so the tolerance follows the size of the terms even when
    // <Jx, w> cancels to near zero.
    double lhs = 0.0, rhs = 0.0, scale = 0.0;
    for (std::size_t j = 0; j < w.size(); ++j) {
        lhs += jx[j] * w[j];
        scale += std::abs(jx[j] * w[j]);
    }
    for (std::size_t i = 0; i < x.size(); ++i) rhs += x[i] * jtw[i];
    // A zero Jx would let the dot-product check pass without testing anything.
    ASSERT_GT(scale, 0.0);
    EXPECT_NEAR(lhs, rhs, 1e-12 * scale);

    // The adjoint must add into its output: starting from a random base, the result must be base
    // plus the Jᵀw found above.
    const std::vector<double> base = normal(rng, n_in);
    std::vector<double> accumulated = base;
    lin.adjoint(w.data(), accumulated.data());
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(accumulated[i], base[i] + jtw[i], 1e-14 * (std::abs(base[i]) + std::abs(jtw[i])))
            << i;

    // A fresh direction v goes into the single dual component, so running flat on D1 yields the
    // forward derivative along v, clamps included.
    const std::vector<double> v = normal(rng, n_in);
    std::vector<D1> dual(irradiance.size());
    for (std::size_t i = 0; i < dual.size(); ++i) {
        dual[i] = D1(irradiance[i]);
        dual[i].d[0] = v[i];
    }
    std::vector<D1> y_dual(y_primal.size(), D1(0.0));
    flat(dual, y_dual);
    std::vector<double> jv(y_primal.size(), 0.0);
    lin.tangent(v.data(), jv.data());
    // The tolerance is relative to the largest derivative, and requiring that derivative to be
    // positive keeps the comparison from passing trivially.
    double largest = 0.0;
    for (const D1& y : y_dual) largest = std::max(largest, std::abs(y.d[0]));
    ASSERT_GT(largest, 0.0);
    for (std::size_t j = 0; j < jv.size(); ++j)
        EXPECT_NEAR(jv[j], y_dual[j].d[0], 1e-12 * largest) << "output " << j;
}

// ---------------------------------------------------------------------------

TEST(UniformGridConvolution, GenericStepIsLinearWhereTheClampKeeps) {
    // The fine grid has 400 points from 500.00 to 503.99 nm at 0.01 nm.
    EnzymeConstData data;
    data.n_fine = 400;
    data.fine_step = 0.01;
    data.fine_wavelengths.resize(static_cast<std::size_t>(data.n_fine));
    for (std::int64_t i = 0; i < data.n_fine; ++i)
        data.fine_wavelengths[static_cast<std::size_t>(i)] = static_cast<double>(i) * 0.01 + 500.0;
    // Fills kernel_fft and fft_size for sigma 0.03 and gamma 0.01 at accuracy 1e-4.
    build_voigt_kernel_fft(data.n_fine, data.kernel_fft, data.fft_size, 0.03, 0.01, 1e-4,
                           data.fine_step);
    // Uneven outputs, two of them beyond the grid's ends (extrapolated from the end
    // cells) and one on the last fine point.
    data.out_wavelengths = {499.95, 500.0};
    // This adds about 107 outputs 0.0371 nm apart, a spacing that is no multiple of the fine step,
    // so most of them fall between fine points.
    for (double l = 500.013; l < 503.98; l += 0.0371) data.out_wavelengths.push_back(l);
    // 503.99 = 500 + 399 × 0.01 is the last fine point; 504.02 lies three steps beyond it.
    data.out_wavelengths.push_back(503.99);
    data.out_wavelengths.push_back(504.02);
    data.n_out = static_cast<std::int64_t>(data.out_wavelengths.size());

    const std::vector<double> irradiance = irradiance_with_dips(data.n_fine, 1);
    const auto check = [&] {
        // Prefilled with −1, so an output the primal fails to write cannot match the flat step's
        // result.
        std::vector<double> y(static_cast<std::size_t>(data.n_out), -1.0);
        const UniformGridConvolution lin =
            UniformGridConvolution::generic(data, irradiance.data(), y.data());
        ASSERT_TRUE(has_zero_and_positive(y));
        // The flat lambda is generic, so one call serves both the double primal and the D1 forward
        // pass.
        expect_linearizes(lin, irradiance, y, [&](const auto& irr, auto& out) {
            apply_generic_instrument(irr, &data, data.out_wavelengths.data(), data.n_out, out);
        }, 2);
    };
    // check captures data by reference, so its second call below uses the replaced kernel
    // transform.
    check();
    // A symmetric kernel is its own transpose; a lopsided one shows that the
    // adjoint correlates (conjugate transform) rather than convolves.
    std::vector<double> lopsided(static_cast<std::size_t>(data.fft_size), 0.0);
    // Thirty decaying samples at non-negative offsets, plus nine weaker ones at the buffer's end
    // (negative offsets in the circular transform), make the kernel asymmetric.
    for (std::size_t j = 0; j < 30; ++j) lopsided[j] = std::exp(-static_cast<double>(j) / 5.0) / 6.0;
    for (std::size_t j = 1; j < 10; ++j) lopsided[lopsided.size() - j] = 0.05 * std::exp(-static_cast<double>(j) / 3.0);
    data.kernel_fft = real_fft(lopsided);
    check();
}

TEST(UniformGridConvolution, NoOutputsNoWork) {
    // The range is default-constructed; tangent and adjoint get null inputs and must leave the
    // sentinel untouched.
    const EnzymeConstData::CCDRange empty;
    double sentinel = 7.0;
    const UniformGridConvolution lin = UniformGridConvolution::detector(empty, nullptr, &sentinel);
    EXPECT_EQ(lin.n_out(), 0);
    lin.tangent(nullptr, &sentinel);
    lin.adjoint(nullptr, &sentinel);
    EXPECT_EQ(sentinel, 7.0);
}

// Experiments on a small table database of calcium lines, one near each ChemCam
// detector's outputs.
class InstrumentBlockTest : public test_support::AtomicTablesTest {
protected:
    void SetUp() override {
        AtomicTablesTest::SetUp();
        test_support::add_simple_ions("Ca", 5);
        // Three neutral lines near 300, 400 and 600 nm and one ionised line at 402.1 nm, so each
        // detector's window holds a line.
        LINES["Ca I"] = {make_line(301.5, 1e7, 4.5), make_line(401.2, 3e7, 3.5),
                         make_line(602.0, 1e7, 2.5)};
        LINES["Ca II"] = {make_line(402.1, 1e8, 9.0)};
    }

    static Experiment experiment(const Instrument& instrument, const std::vector<double>& w) {
        const LTEModel model({{"Ca", 1.0}}, 10000.0, 1e23, 1e-3);
        return Experiment(L2Loss, model, instrument, Spectrum{w, std::vector<double>(w.size(), 1.0)},
                          MaxNorm);
    }
};

TEST_F(InstrumentBlockTest, ChemCamDetectorsAreLinearAndReproduceTheFlatSpectrum) {
    std::vector<double> w;
    // Three blocks of 61 outputs at 0.05 nm, spanning 300–303, 400–403 and 600–603 nm.
    for (const double first : {300.0, 400.0, 600.0})
        for (int i = 0; i <= 60; ++i) w.push_back(first + 0.05 * i);
    ChemCam chemcam;
    // Distinct scales mean a factor applied to the wrong detector breaks the exact match at the
    // end.
    chemcam.scale_vio = 1.5;
    chemcam.scale_visnir = 0.7;
    const Experiment e = experiment(chemcam, w);
    const EnzymeConstData data = build_const_data(e);
    const std::vector<double> params = build_param_vector(e, data);

    // The detectors on the model's irradiance, scaled, give compute_y_sim's spectrum.
    std::vector<double> y_sim(w.size(), 0.0), y_detectors(w.size(), 0.0);
    ChemCamInstrumentTraits::compute_y_sim<LTEModelTraits>(
        params.data(), data.aki_values.data(), data.stark_multipliers.data(), &data, y_sim);
    // The factors are in range order and pair with scale_vio and scale_visnir above; the first
    // range is unscaled.
    const double scales[3] = {1.0, 1.5, 0.7};
    int detectors = 0;
    for (std::size_t r = 0; r < data.ccd_ranges.size(); ++r) {
        const EnzymeConstData::CCDRange& range = data.ccd_ranges[r];
        // Ranges without outputs are skipped, but the count checked at the end must still reach
        // three.
        if (range.n_out <= 0) continue;
        ++detectors;
        std::vector<double> irradiance, y(static_cast<std::size_t>(range.n_out));
        LTEModelTraits::compute_irradiance(params.data(), &data, range.fine_wavelengths.data(),
                                           range.n_fine, irradiance, data.aki_values.data(),
                                           data.stark_multipliers.data());
        (void)UniformGridConvolution::detector(range, irradiance.data(), y.data());
        EXPECT_GT(*std::max_element(y.begin(), y.end()), 0.0) << "detector " << r;
        for (std::size_t j = 0; j < y.size(); ++j)
            y_detectors[static_cast<std::size_t>(range.out_offset) + j] = y[j] * scales[r];

        // With dips, against the flat detector step.
        const std::vector<double> dipped = irradiance_with_dips(range.n_fine, 10 + unsigned(r));
        std::vector<double> yd(y.size(), -1.0);
        const UniformGridConvolution lin = UniformGridConvolution::detector(range, dipped.data(), yd.data());
        ASSERT_TRUE(has_zero_and_positive(yd)) << "detector " << r;
        expect_linearizes(lin, dipped, yd, [&](const auto& irr, auto& out) {
            using T = typename std::decay_t<decltype(irr)>::value_type;
            std::vector<T> conv;
            // The clamped convolution runs on the fine grid, and each output is then sampled from
            // it using the range's first fine wavelength and step.
            fft_convolve_clamped(irr, range.kernel_fft, range.fft_size, conv);
            for (std::int64_t j = 0; j < range.n_out; ++j)
                out[static_cast<std::size_t>(j)] = sample_uniform_grid(
                    conv, range.fine_wavelengths[0], range.fine_step,
                    range.out_wavelengths[static_cast<std::size_t>(j)]);
        }, 20 + unsigned(r));
    }
    EXPECT_EQ(detectors, 3);
    EXPECT_EQ(y_detectors, y_sim);
}

TEST_F(InstrumentBlockTest, SlopingStepIsLinearWhereTheClampKeeps) {
    std::vector<double> w;
    // 300 outputs from 500.0 to 529.9 nm at 0.1 nm.
    for (int i = 0; i < 300; ++i) w.push_back(500.0 + 0.1 * i);
    const Experiment e = experiment(SlopingSpectrometer(2e-3, 0.05), w);
    const EnzymeConstData data = build_const_data(e);
    // The irradiance is sized to the warped grid that the sloping step reads.
    const std::vector<double> irradiance = irradiance_with_dips(data.n_warped, 3);

    // The block's own outputs, and outputs between, before and beyond the warped
    // points (the cursor's interpolation, its first cell and its last point).
    const std::vector<double> between = [&] {
        // 499.0 lies before the warped points, 531 and 532 lie beyond them, and the last warped
        // wavelength is hit exactly.
        std::vector<double> v = {499.0};
        for (double l = 500.03; l < 529.9; l += 0.217) v.push_back(l);
        v.push_back(data.warped_wavelengths.back());
        v.push_back(531.0);
        v.push_back(532.0);
        return v;
    }();
    // Both the block's own outputs and the awkward set are checked against the same irradiance.
    for (const std::vector<double>* out : {&data.out_wavelengths, &between}) {
        const auto n_out = static_cast<std::int64_t>(out->size());
        std::vector<double> y(out->size(), -1.0);
        const SlopingInstrumentLinearization lin(data, irradiance.data(), out->data(), n_out, y.data());
        ASSERT_TRUE(has_zero_and_positive(y));
        expect_linearizes(lin, irradiance, y, [&](const auto& irr, auto& o) {
            apply_sloping_instrument(irr, &data, out->data(), n_out, o);
        }, 4);
    }
}

TEST(AryelleInstrumentLinearization, IntegrationIsItsOwnTangent) {
    EnzymeConstData data;
    // Copies the Aryelle width constants into the flat data the linearization reads.
    data.aryelle_sigma_slope = Aryelle::sigma_slope;
    data.aryelle_sigma_intercept = Aryelle::sigma_intercept;
    // Uneven spacing, several outputs per window.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> spacing(0.004, 0.012);
    double l = 500.0;
    // 250 outputs with spacings drawn from [0.004, 0.012) nm, so each window covers an unequal
    // number of outputs.
    for (int i = 0; i < 250; ++i, l += spacing(rng)) data.out_wavelengths.push_back(l);
    data.n_out = static_cast<std::int64_t>(data.out_wavelengths.size());

    // There is one irradiance value per output, because the integration works on the output grid
    // itself.
    const std::vector<double> irradiance = irradiance_with_dips(data.n_out, 6);
    std::vector<double> y(static_cast<std::size_t>(data.n_out), -1.0);
    // Construction writes the primal into y, which was prefilled with −1.
    const AryelleInstrumentLinearization lin(data, irradiance.data(), y.data());
    EXPECT_EQ(y.back(), 0.0);
    expect_linearizes(lin, irradiance, y, [&](const auto& irr, auto& out) {
        apply_aryelle_instrument(irr, &data, data.out_wavelengths.data(), data.n_out, out);
    }, 7);
}

}  // namespace
