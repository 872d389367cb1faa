// The linear stages of the flat pipeline: each instrument step in double against
// its linearization (the primal that records the decisions, one tangent, one
// adjoint), and the flat loss against its reverse derivative. The experiment of
// bench_flat_loss: an LTE plasma of Al, Ca, Cu, Fe and Mg on the real atomic
// database, 5000 measured wavelengths over 200-900 nm, L2 loss under MaxNorm; the
// generic spectrometer (0.05, 0.01), the sloping one (2e-3, 0.05) and the Aryelle.
//
// Prints median times and their ratios to the flat step.
//
// usage: bench_linear_adjoints --database DIR [--repeat N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_setup.hpp"
#include "fitting/enzyme_const_data.hpp"
#include "fitting/flat_instruments.hpp"
#include "fitting/flat_loss.hpp"
#include "fitting/flat_models.hpp"
#include "fitting/instrument_linearization.hpp"
#include "fitting/loss_adjoint.hpp"
#include "fitting/param_vector.hpp"
#include "instruments/aryelle.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "instruments/sloping_spectrometer.hpp"
#include "models/lte_model.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Calls f once as a warm-up, then times it `repeat` times and returns the middle of the sorted
// times. With repeat 4 it returns t[2], the upper of the two middle ones. It needs repeat >= 1,
// since the result is read from t.
double median_ms(int repeat, const std::function<void()>& f) {
    std::vector<double> t;
    f();  // warm-up
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Prints the time and its ratio to the reference; for example, 1.5 ms against 0.5 ms prints "x
// 3.00".
void row(const char* what, double ms, double reference) {
    std::printf("  %-34s %8.3f ms   x %.2f\n", what, ms, ms / reference);
}

}  // namespace

int main(int argc, char** argv) {
    const int repeat = bench::setup(argc, argv);
    using namespace plasmetra;
    // The same plasma and measurement serve all three instruments; w is the measured wavelength
    // grid passed to the flat instrument steps.
    const LTEModel model(bench::five_elements, 10000.0, 1e23, 1e-3);
    const GenericSpectrometer g(0.05, 0.01);
    const Spectrum measured = bench::five_element_measurement();
    const std::vector<double>& w = measured.wavelengths;

    const SlopingSpectrometer s(2e-3, 0.05);
    const Aryelle a;
    // Index k picks an instrument and its name together; the k tests in the loop body rely on this
    // order: 0 generic, 1 sloping, 2 Aryelle.
    const Instrument* instruments[3] = {&g, &s, &a};
    const char* names[3] = {"generic", "sloping", "Aryelle"};
    // Each timed call adds a value from its result to sink, so every result is used; sink is read
    // only at the end.
    double sink = 0.0;
    for (int k = 0; k < 3; ++k) {
        // Each instrument gets its own experiment, constant data and parameter vector, because the
        // fine grid, transform size and output count printed below are taken from that data.
        const Experiment experiment(L2Loss, model, *instruments[k], measured, MaxNorm);
        const EnzymeConstData data = build_const_data(experiment);
        const std::vector<double> params = build_param_vector(experiment, data);
        std::vector<double> irradiance;
        // The irradiance is computed once and reused by every timed call, so the timings cover
        // only the instrument stage and the loss.
        LTEModelTraits::compute_irradiance(params.data(), &data, data.fine_wavelengths.data(),
                                           data.n_fine, irradiance, data.aki_values.data(),
                                           data.stark_multipliers.data());
        // For the Aryelle, the irradiance is computed again on the output wavelengths and replaces
        // the fine-grid one, so its step and linearization receive irradiance sampled at
        // data.out_wavelengths.
        if (k == 2)
            LTEModelTraits::compute_irradiance(params.data(), &data, data.out_wavelengths.data(),
                                               data.n_out, irradiance, data.aki_values.data(),
                                               data.stark_multipliers.data());
        const auto n_out = static_cast<std::size_t>(data.n_out);
        // y holds the instrument output, dy the tangent and gy a constant cotangent of 1e-3 per
        // output; g_irr is sized to whichever irradiance was kept.
        std::vector<double> y(n_out), dy(n_out), gy(n_out, 1e-3), g_irr(irradiance.size());

        // This is the flat double step for the current instrument, writing into y; every ratio in
        // the table is measured against its time.
        const auto step = [&] {
            if (k == 0) apply_generic_instrument(irradiance, &data, w.data(), data.n_out, y);
            if (k == 1) apply_sloping_instrument(irradiance, &data, w.data(), data.n_out, y);
            if (k == 2) apply_aryelle_instrument(irradiance, &data, w.data(), data.n_out, y);
            sink += y[n_out / 2];
        };
        // `make` builds one linearization, and Lin is the type it returns, so one body serves all
        // three linearization classes.
        const auto run = [&](auto make) {
            using Lin = decltype(make());
            const double flat = median_ms(repeat, step);
            std::printf("%s (fine grid %lld, transform %lld, outputs %lld)\n", names[k],
                        static_cast<long long>(irradiance.size()),
                        static_cast<long long>(data.fft_size), static_cast<long long>(data.n_out));
            row("flat step", flat, flat);
            // This times the whole construction, including its primal pass; adding n_out() to sink
            // keeps the built object in use.
            row("linearization (primal + record)", median_ms(repeat, [&] { sink += make().n_out(); }), flat);
            // One linearization is built outside the timings and reused, so the tangent and
            // adjoint times do not include its construction.
            const Lin lin = make();
            row("tangent", median_ms(repeat, [&] { lin.tangent(irradiance.data(), dy.data()); sink += dy[0]; }), flat);
            row("adjoint", median_ms(repeat, [&] { lin.adjoint(gy.data(), g_irr.data()); sink += g_irr[0]; }), flat);
        };
        // The generic instrument uses the uniform-grid convolution's generic factory; the other
        // two instruments have their own linearization classes.
        if (k == 0) run([&] { return UniformGridConvolution::generic(data, irradiance.data(), y.data()); });
        if (k == 1) run([&] { return SlopingInstrumentLinearization(data, irradiance.data(), y.data()); });
        if (k == 2) run([&] { return AryelleInstrumentLinearization(data, irradiance.data(), y.data()); });

        // The loss is timed only for the generic instrument, on the y left in place by the calls
        // above.
        if (k == 0) {
            const double loss = median_ms(repeat, [&] {
                sink += compute_normalized_loss(y.data(), data.n_out, data.true_intensities.data(),
                                                MaxNorm, L2Loss, nullptr, 0.0, 0);
            });
            std::printf("loss (outputs %lld)\n", static_cast<long long>(data.n_out));
            row("flat loss", loss, loss);
            // The reverse derivative of the same loss, with a seed of 1.0, is timed against the
            // flat loss.
            row("loss adjoint", median_ms(repeat, [&] {
                sink += normalized_loss_adjoint(y.data(), data.n_out, data.true_intensities.data(),
                                                MaxNorm, L2Loss, nullptr, 0.0, 0, 1.0, gy.data());
            }), loss);
        }
    }
    // Comparing sink with an arbitrary constant makes it observable, so the results of the timed
    // calls are used.
    if (sink == 0.123456) std::printf("\n");
}
