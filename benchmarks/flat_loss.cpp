// The flat loss against the forward loss on one experiment: an LTE plasma of Al,
// Ca, Cu, Fe and Mg (mass ratios 0.2 each, 10000 K, 1e23 m^-3, 1 mm) on the real
// atomic database, a GenericSpectrometer(0.05, 0.01) and 5000 measured
// wavelengths over 200-900 nm (the spectrum of the same plasma at 10500 K), L2
// loss under MaxNorm.
//
// Prints the median time of loss_func and compute_loss (taken in turns), their
// ratio, and the split of compute_loss into building the constant data, the model
// kernel, the instrument step and the loss.
//
// usage: bench_flat_loss --database DIR [--repeat N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_setup.hpp"
#include "fitting/enzyme_const_data.hpp"
#include "fitting/flat_instruments.hpp"
#include "fitting/flat_loss.hpp"
#include "fitting/flat_models.hpp"
#include "fitting/forward_loss.hpp"
#include "fitting/objective_table.hpp"
#include "fitting/param_vector.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "models/lte_model.hpp"

using bench::median;
using bench::time_ms;

int main(int argc, char** argv) {
    const int repeat = bench::setup(argc, argv);
    using namespace plasmetra;
    const LTEModel model(bench::five_elements, 10000.0, 1e23, 1e-3);
    const Experiment experiment(L2Loss, model, GenericSpectrometer(0.05, 0.01),
                                bench::five_element_measurement(), MaxNorm);

    std::vector<double> forward, flat, build, kernel, instrument, loss;
    double sink = 0.0;
    for (int r = 0; r < repeat + 1; ++r) {
        const double tf = time_ms([&] { sink += loss_func(experiment); });
        const double tc = time_ms([&] { sink += compute_loss(experiment); });
        EnzymeConstData data;
        std::vector<double> params, irradiance, y(5000);
        const double tb = time_ms([&] {
            data = build_const_data(experiment);
            params = build_param_vector(experiment, data);
        });
        const double tk = time_ms([&] {
            LTEModelTraits::compute_irradiance(params.data(), &data, data.fine_wavelengths.data(),
                                               data.n_fine, irradiance, data.aki_values.data(),
                                               data.stark_multipliers.data());
        });
        const double ti = time_ms([&] {
            apply_generic_instrument(irradiance, &data, data.out_wavelengths.data(), data.n_out, y);
        });
        const double tl = time_ms([&] {
            sink += compute_normalized_loss(y.data(), data.n_out, data.true_intensities.data(),
                                            data.normalization_type, data.loss_type, nullptr, 0.0,
                                            0);
        });
        if (r == 0) continue;  // warm-up
        forward.push_back(tf);
        flat.push_back(tc);
        build.push_back(tb);
        kernel.push_back(tk);
        instrument.push_back(ti);
        loss.push_back(tl);
    }
    const double f = median(forward), c = median(flat);
    std::printf("loss (forward road)      %8.3f ms\n", f);
    std::printf("compute_loss (flat road) %8.3f ms   ratio %.3f (target <= 1.2)\n", c, c / f);
    std::printf("  constant data + params %8.3f ms\n", median(build));
    std::printf("  model kernel           %8.3f ms\n", median(kernel));
    std::printf("  instrument step        %8.3f ms\n", median(instrument));
    std::printf("  loss                   %8.3f ms\n", median(loss));
    if (sink == 0.123456) std::printf("\n");
}
