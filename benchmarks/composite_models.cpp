// The models built from single-zone LTE plasmas, against the single zone itself:
// a two-layer stack (LTELayers, LTESharedLayers), a gate of five samples in time
// (LTETimeIntegrated) and an early/late pair (LTETwoTime).
//
// Plasma: Al, Ca, Cu, Fe, Mg in equal mass ratios, 10000 K, 1e23 m^-3, 1 mm (the
// layered and time models around that state), the default accuracy 1e-5; on a
// wide grid, 200-900 nm in steps of 0.005 nm (140001 points), where the emission
// kernel dominates, and a narrow one, 320-330 nm (2001 points), where assembling
// the per-ion data does.
//
// Prints the best time per call of each model and its ratio to the LTEModel calls
// of its zones or samples one by one (the same states). Transfer through a stack
// and time averaging cost little beside the zones themselves, so LTELayers comes
// out near 1; the shared-composition and time models assemble their per-ion data
// once, not once per zone, and come out below 1.
//
// usage: bench_composite_models --database DIR [--repeat N]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench_setup.hpp"
#include "models/lte_layers.hpp"
#include "models/lte_model.hpp"
#include "models/lte_shared_layers.hpp"
#include "models/lte_time_integrated.hpp"
#include "models/lte_two_time.hpp"

namespace {

using namespace plasmetra;
using Clock = std::chrono::steady_clock;

template <class F>
double best_seconds(int repeat, F&& call) {
    double best = 1e300;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        call();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

double best_seconds(int repeat, const PlasmaModel& model, const std::vector<double>& grid) {
    return best_seconds(repeat, [&] {
        if (model.calculate_irradiance(grid).size() != grid.size()) std::abort();
    });
}

// The single zones a model is made of, evaluated one after the other.
double zones_seconds(int repeat, const std::vector<LTEModel>& zones,
                     const std::vector<double>& grid) {
    return best_seconds(repeat, [&] {
        for (const LTEModel& zone : zones)
            if (zone.calculate_irradiance(grid).size() != grid.size()) std::abort();
    });
}

double relaxed(double start, double end, double tau, double t) {
    return end + (start - end) * std::exp(-t / tau);
}

}  // namespace

int main(int argc, char** argv) {
    const int repeat = bench::setup(argc, argv);

    const std::map<std::string, double> ratios = {
        {"Al", 0.2}, {"Ca", 0.2}, {"Cu", 0.2}, {"Fe", 0.2}, {"Mg", 0.2}};

    const LTEModel single(ratios, 10000.0, 1e23, 1e-3);
    const LTELayers layers({ratios, ratios}, {12000.0, 8000.0}, {1e23, 3e22}, {1e-3, 1e-3});
    const LTESharedLayers shared(ratios, {12000.0, 8000.0}, {1e23, 3e22}, {1e-3, 1e-3});
    const LTETimeIntegrated gate(ratios, 13000.0, 6500.0, 2e-7, 2e23, 5e22, 1e-7, 1e-3, 2e-3,
                                 5e-7, 1e-6, 5);
    const LTETwoTime pair(ratios, 12000.0, 1e23, 1e-3, 8000.0, 3e22, 2e-3, 0.5);

    std::vector<LTEModel> samples;
    for (int i = 0; i < gate.integration_points; ++i) {
        const double t = (i + 0.5) * gate.integration_time / gate.integration_points;
        samples.emplace_back(ratios, relaxed(13000.0, 6500.0, 2e-7, t),
                             relaxed(2e23, 5e22, 1e-7, t), relaxed(1e-3, 2e-3, 5e-7, t));
    }
    const std::vector<LTEModel> stack = {LTEModel(ratios, 12000.0, 1e23, 1e-3),
                                         LTEModel(ratios, 8000.0, 3e22, 1e-3)};
    const std::vector<LTEModel> early_late = {LTEModel(ratios, 12000.0, 1e23, 1e-3),
                                              LTEModel(ratios, 8000.0, 3e22, 2e-3)};

    const struct {
        const char* name;
        const PlasmaModel& model;
        const std::vector<LTEModel>& zones;
    } cases[] = {{"LTELayers, 2 layers", layers, stack},
                 {"LTESharedLayers, 2 layers", shared, stack},
                 {"LTETimeIntegrated, 5 points", gate, samples},
                 {"LTETwoTime", pair, early_late}};
    for (const auto& [first, last, n] :
         {std::tuple{200.0, 900.0, 140001}, std::tuple{320.0, 330.0, 2001}}) {
        std::vector<double> grid(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            grid[static_cast<std::size_t>(i)] = first + (last - first) / (n - 1) * i;
        std::printf("composite models: Al Ca Cu Fe Mg, grid %g-%g nm (%d points)\n", first, last,
                    n);
        std::printf("  %-30s %8.2f ms\n", "LTEModel, 10000 K, 1e23 m^-3",
                    best_seconds(repeat, single, grid) * 1e3);
        for (const auto& c : cases) {
            const int turns = std::max(1, repeat / static_cast<int>(c.zones.size()));
            const double t = best_seconds(turns, c.model, grid);
            const double zones = zones_seconds(turns, c.zones, grid);
            std::printf("  %-30s %8.2f ms, its %zu zones one by one %8.2f ms: %.2fx\n", c.name,
                        t * 1e3, c.zones.size(), zones * 1e3, t / zones);
        }
    }
    return 0;
}
