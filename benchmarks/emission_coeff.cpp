// Emission coefficient of a five-element LTE plasma on a fine grid: the inner
// loop of every irradiance and every derivative evaluation.
//
// Plasma: Al, Ca, Cu, Fe, Mg in equal mass ratios (element order of a model's
// ratio map), 10000 K, 1e23 m^-3, length 1 mm (a typical LIBS plume), the default
// accuracy 1e-5; grid 200-900 nm in steps of 0.005 nm (140001 points).
//
// Prints the time per call of the double kernel and per evaluated wing point
// (all Voigt evaluations of the wing walks, including the one that stops each
// walk), the time of one forward pass with five dual directions, and the time of
// LTEModel::calculate_irradiance on the same plasma and grid, which adds the data
// build and the transfer step to the kernel, with its parts and its ratio to the
// kernel.
//
// usage: bench_emission_coeff --database DIR [--repeat N]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_setup.hpp"
#include "atomic/settings.hpp"
#include "models/lte_model.hpp"
#include "physics/dual.hpp"
#include "physics/emission_coeff.hpp"
#include "physics/emission_coeff_impl.hpp"
#include "physics/plasma_data.hpp"
#include "physics/slab_irradiance.hpp"

namespace {

using namespace plasmetra;
using Clock = std::chrono::steady_clock;

// Counts the walk decisions of one pass without changing them.
struct CountingWalk {
    std::size_t lines_in_range = 0, kept = 0, evaluated = 0, deposited = 0;
    void begin(std::size_t) {}
    bool keep(std::size_t, bool keep) {
        ++lines_in_range;
        kept += keep;
        return keep;
    }
    bool extend(std::size_t, physics::WingSide, std::int64_t, bool above) {
        ++evaluated;
        deposited += above;
        return above;
    }
    void wing_end(std::size_t, physics::WingSide, std::int64_t) {}
};

template <class F>
std::vector<double> time_calls(int repeat, F&& call) {
    std::vector<double> seconds;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        call();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeat = bench::setup(argc, argv);

    const std::vector<std::string> elements = {"Al", "Ca", "Cu", "Fe", "Mg"};
    const physics::PlasmaData data = physics::build_data_from_elements(elements, get_accuracy());
    const std::vector<double> ratios(elements.size(), 0.2);
    const double temperature = 10000.0, electron_density = 1e23, length = 1e-3;
    const std::int64_t n = 140001;
    std::vector<double> grid(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) grid[static_cast<std::size_t>(i)] = 200.0 + 0.005 * i;

    std::vector<double> out;
    CountingWalk counts;
    physics::compute_emission_coeff(temperature, electron_density, length, ratios.data(), 5, &data,
                                    grid.data(), n, out, nullptr, nullptr, counts);

    using D = physics::Dual<5>;
    std::vector<D> dual_out;
    std::vector<D> dual_ratios(ratios.begin(), ratios.end());
    for (int e = 0; e < 2; ++e) dual_ratios[static_cast<std::size_t>(e)] = D::variable(0.2, 3 + e);
    const std::vector<double> dual = time_calls(std::max(1, repeat / 4), [&] {
        physics::compute_emission_coeff<D, double>(
            D::variable(temperature, 0), D::variable(electron_density, 1), D::variable(length, 2),
            dual_ratios.data(), 5, &data, grid.data(), n, dual_out, nullptr, nullptr);
    });

    // The model on the same plasma, timed in turns with the bare kernel so that both
    // figures see the same machine load; then its two steps beside the kernel.
    LTEModel model({{"Al", 0.2}, {"Ca", 0.2}, {"Cu", 0.2}, {"Fe", 0.2}, {"Mg", 0.2}}, temperature,
                   electron_density, length);
    std::vector<double> irradiance;
    std::vector<double> plain;
    std::vector<double> model_times;
    for (int r = 0; r < repeat; ++r) {
        plain.push_back(time_calls(1, [&] {
            physics::compute_emission_coeff(temperature, electron_density, length, ratios.data(), 5,
                                            &data, grid.data(), n, out, nullptr, nullptr);
        }).front());
        model_times.push_back(
            time_calls(1, [&] { irradiance = model.calculate_irradiance(grid); }).front());
    }
    std::sort(plain.begin(), plain.end());
    std::sort(model_times.begin(), model_times.end());
    const std::vector<double> build_times = time_calls(repeat, [&] {
        const physics::PlasmaData rebuilt = physics::build_data_from_elements(elements, get_accuracy());
        if (rebuilt.n_elements != 5) std::abort();
    });
    std::vector<double> transferred;
    const std::vector<double> transfer_times = time_calls(repeat, [&] {
        transferred = out;
        physics::slab_irradiance(temperature, length, grid.data(), n, transferred.data());
    });
    const auto zero_points = static_cast<std::size_t>(std::count(out.begin(), out.end(), 0.0));

    const double best = plain.front(), median = plain[plain.size() / 2];
    std::printf("emission_coeff: Al Ca Cu Fe Mg, 10000 K, 1e23 m^-3, L = 1 mm, accuracy %g,\n"
                "  grid 200-900 nm step 0.005 nm (%lld points), %zu lines in range, %zu kept\n",
                data.accuracy, static_cast<long long>(n), counts.lines_in_range, counts.kept);
    std::printf("  wing points: %zu evaluated, %zu deposited\n", counts.evaluated, counts.deposited);
    std::printf("  double: %.2f ms per call (median %.2f ms over %d), %.2f ns per evaluated wing point\n",
                best * 1e3, median * 1e3, repeat, best / static_cast<double>(counts.evaluated) * 1e9);
    std::printf("  dual, 5 directions: %.2f ms per call (%.1fx the double call)\n",
                dual.front() * 1e3, dual.front() / best);
    const double model_median = model_times[model_times.size() / 2];
    std::printf("  LTEModel::calculate_irradiance: %.2f ms per call (median %.2f ms), %.3fx the kernel"
                " (medians: %.3fx)\n",
                model_times.front() * 1e3, model_median * 1e3, model_times.front() / best,
                model_median / median);
    std::printf("    of which data build %.2f ms, transfer step %.2f ms (%zu of %lld points without emission)\n",
                build_times.front() * 1e3, transfer_times.front() * 1e3, zero_points,
                static_cast<long long>(n));
    return 0;
}
