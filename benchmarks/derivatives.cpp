// Time and peak heap memory of every derivative operation as a ratio to one flat
// loss (compute_loss) of the same experiment, on the real atomic database: an LTE
// plasma of Al, Ca, Cu, Fe and Mg (mass ratios 0.2 each, 10000 K, 1e23 m^-3,
// 1 mm), 5000 measured wavelengths over 200-900 nm (the spectrum of the same
// plasma at 10500 K), L2 loss under MaxNorm, with
//   - a GenericSpectrometer(0.05, 0.01),
//   - the same plasma as an LTELayers of three layers (10000, 8000, 6000 K),
//   - a ChemCam.
// Targets: get_gradients, get_aki_gradient, get_stark_gradient and both
// vector-Jacobian products at most 4x in time and 3x in peak memory;
// get_jacobian at most n_params x in time.
//
// Peak memory is the largest amount of heap in use during the call beyond what
// was in use before it, counted by this program's own operator new.
//
// usage: bench_derivatives --database DIR [--repeat N]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

#include "bench_setup.hpp"
#include "fitting/derivatives.hpp"
#include "fitting/objective_table.hpp"
#include "instruments/chemcam.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "models/lte_layers.hpp"
#include "models/lte_model.hpp"

// ---- heap accounting -------------------------------------------------------------

namespace {
std::size_t heap_in_use = 0;
std::size_t heap_peak = 0;
}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    heap_in_use += malloc_usable_size(p);
    heap_peak = std::max(heap_peak, heap_in_use);
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    heap_in_use -= malloc_usable_size(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using Clock = std::chrono::steady_clock;
using namespace plasmetra;

struct Figure {
    double ms;
    double peak_bytes;
};

Figure measure(int repeat, const std::function<void()>& f) {
    f();  // warm-up
    const std::size_t before = heap_in_use;
    heap_peak = before;
    f();
    const double peak = static_cast<double>(heap_peak - before);
    std::vector<double> t;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], peak};
}

void run_case(const char* title, const Experiment& e, int repeat) {
    const ColumnMajorMatrix J = get_jacobian(e);
    const std::size_t n_aki = get_aki_gradient(e).size();
    std::printf("%s: n_params %lld, n_aki %zu, n_out %lld\n", title,
                static_cast<long long>(J.cols), n_aki, static_cast<long long>(J.rows));
    const std::vector<double> adjoint(e.true_spectrum.wavelengths.size(), 1.0);
    volatile double sink = 0.0;
    const Figure base = measure(repeat, [&] { sink = sink + compute_loss(e); });
    std::printf("  %-20s %8.2f ms %9.2f MB\n", "compute_loss", base.ms, base.peak_bytes / 1e6);
    struct Op {
        const char* name;
        std::function<void()> call;
        double time_target;
    };
    const double n_params = static_cast<double>(J.cols);
    const Op ops[] = {
        {"get_gradients", [&] { sink = sink + get_gradients(e).size(); }, 4.0},
        {"get_aki_gradient", [&] { sink = sink + get_aki_gradient(e).size(); }, 4.0},
        {"get_stark_gradient", [&] { sink = sink + get_stark_gradient(e).size(); }, 4.0},
        {"spectrum_vjp_aki", [&] { sink = sink + spectrum_vjp_aki(e, adjoint).size(); }, 4.0},
        {"spectrum_vjp_stark", [&] { sink = sink + spectrum_vjp_stark(e, adjoint).size(); }, 4.0},
        {"get_jacobian", [&] { sink = sink + static_cast<double>(get_jacobian(e).cols); }, n_params},
    };
    for (const Op& op : ops) {
        const Figure f = measure(repeat, op.call);
        std::printf("  %-20s %8.2f ms x %5.2f (target %5.2f) %9.2f MB x %5.2f%s\n", op.name, f.ms,
                    f.ms / base.ms, op.time_target, f.peak_bytes / 1e6,
                    f.peak_bytes / base.peak_bytes,
                    op.time_target == 4.0 ? " (target 3)" : "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int repeat = std::max(1, bench::setup(argc, argv) / 4);
    const std::map<std::string, double>& ratios = bench::five_elements;
    const LTEModel model(ratios, 10000.0, 1e23, 1e-3);
    const GenericSpectrometer generic(0.05, 0.01);
    const Spectrum measured = bench::five_element_measurement();

    run_case("LTEModel, GenericSpectrometer", Experiment(L2Loss, model, generic, measured, MaxNorm),
             repeat);
    const LTELayers layers({ratios, ratios, ratios}, {10000.0, 8000.0, 6000.0}, {1e23, 5e22, 2e22},
                           {1e-3, 5e-4, 5e-4});
    run_case("LTELayers (3 layers), GenericSpectrometer",
             Experiment(L2Loss, layers, generic, measured, MaxNorm), repeat);
    run_case("LTEModel, ChemCam", Experiment(L2Loss, model, ChemCam(), measured, MaxNorm), repeat);
}
