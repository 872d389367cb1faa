// Emission coefficient of a five-element LTE plasma on a fine grid: the inner
// loop of every irradiance and every derivative evaluation, with its wing walks
// at the vector width against the point-by-point (scalar) walks.
//
// Plasma: Al, Ca, Cu, Fe, Mg in equal mass ratios (element order of a model's
// ratio map), 10000 K, 1e23 m^-3, length 1 mm (a typical LIBS plume), the default
// accuracy 1e-5; grid 200-900 nm in steps of 0.005 nm (140001 points).
//
// Every figure is a median over calls taken in turns, so that all of them see
// the same machine load, and is given per evaluated wing point (all Voigt
// evaluations of the wing walks that decide, including the one that stops each
// walk), for every path the processor can run (scalar, AVX2, AVX-512; the
// library's default is marked):
//   - the straight-loop limit: the same four-term profile over the same points,
//     one plain loop per line over the points its walks evaluated (no stops, no
//     comparisons), compiled for each vector unit (on the scalar row for the
//     baseline instruction set, which the compiler vectorises two lanes wide);
//     the limit is the fastest of them: what the four divisions per point allow;
//   - the wing walks alone, line by line as the kernel walks them;
//   - the whole kernel, and LTEModel::calculate_irradiance on the same plasma and
//     grid, which adds the data build and the transfer step.
// Targets: the walks at most 1.3x the limit, calculate_irradiance at most 2x the
// limit and at most 1.1x the kernel.
//
// Then the fitting road on the experiment of bench_flat_loss (the same plasma at
// 10000 K against its spectrum at 10500 K, GenericSpectrometer(0.05, 0.01), 5000
// wavelengths, L2 loss under MaxNorm): the forward spectrum, compute_loss,
// get_gradients and get_jacobian with the scalar paths and with the default
// paths, in turns.
//
// usage: bench_emission_coeff --database DIR [--repeat N]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_setup.hpp"
#include "atomic/settings.hpp"
#include "fitting/derivatives.hpp"
#include "fitting/objective_table.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "models/lte_model.hpp"
#include "physics/dual.hpp"
#include "physics/emission_coeff.hpp"
#include "physics/emission_coeff_impl.hpp"
#include "physics/plasma_data.hpp"
#include "physics/simd.hpp"
#include "physics/slab_irradiance.hpp"
#include "physics/wing_walk.hpp"

namespace {

using namespace plasmetra;
using Clock = std::chrono::steady_clock;

// Counts the walk decisions of one pass without changing them (it walks point by
// point: the counts are those of any path).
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

// What the kernel's pass 2 hands the walks of one kept line, and the points its
// walks evaluated: first .. last − 1.
struct KeptLine {
    VoigtShape<double> shape;
    double centre;
    double amplitude;
    std::int64_t start;
    std::int64_t first;
    std::int64_t last;
};

// The straight loop, once per instruction set.
#define STRAIGHT_LOOP_BODY                                                                   \
    const VoigtShape<double> shape = line_shape; /* no aliasing with out */                 \
    for (std::int64_t j = first; j < last; ++j) out[j] = out[j] + shape(w[j] - centre) * amplitude;

void straight_loop_scalar(const VoigtShape<double>& line_shape, double centre, double amplitude,
                          const double* w, std::int64_t first, std::int64_t last, double* out) {
    STRAIGHT_LOOP_BODY
}
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("avx2"))) void straight_loop_avx2(const VoigtShape<double>& line_shape,
                                                         double centre, double amplitude,
                                                         const double* w, std::int64_t first,
                                                         std::int64_t last, double* out) {
    STRAIGHT_LOOP_BODY
}
__attribute__((target("avx512f"))) void straight_loop_avx512(const VoigtShape<double>& line_shape,
                                                              double centre, double amplitude,
                                                              const double* w, std::int64_t first,
                                                              std::int64_t last, double* out) {
    STRAIGHT_LOOP_BODY
}
#else
#define straight_loop_avx2 straight_loop_scalar
#define straight_loop_avx512 straight_loop_scalar
#endif

using bench::median;

// Seconds of one call of f.
template <class F>
double seconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Calls every entry `rounds` times in turns (after one warm-up round) and returns
// the median seconds of each.
std::vector<double> in_turns(int rounds, const std::vector<std::function<void()>>& calls) {
    std::vector<std::vector<double>> t(calls.size());
    for (int r = 0; r <= rounds; ++r)
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const double s = seconds(calls[i]);
            if (r > 0) t[i].push_back(s);
        }
    std::vector<double> medians;
    for (const auto& v : t) medians.push_back(median(v));
    return medians;
}

const char* isa_name(physics::VectorIsa isa) {
    switch (isa) {
        case physics::VectorIsa::Avx512: return "AVX-512 (8 lanes)";
        case physics::VectorIsa::Avx2: return "AVX2 (4 lanes)";
        default: return "scalar";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int repeat = bench::setup(argc, argv);
    const physics::VectorIsa chosen = physics::vector_isa();
    std::vector<physics::VectorIsa> paths;
    for (physics::VectorIsa isa : {physics::VectorIsa::Scalar, physics::VectorIsa::Avx2,
                                   physics::VectorIsa::Avx512})
        if (physics::vector_isa_supported(isa)) paths.push_back(isa);

    const std::vector<std::string> elements = {"Al", "Ca", "Cu", "Fe", "Mg"};
    const physics::PlasmaData data = physics::build_data_from_elements(elements, get_accuracy());
    const std::vector<double> ratios(elements.size(), 0.2);
    const double temperature = 10000.0, electron_density = 1e23, length = 1e-3;
    const std::int64_t n = 140001;
    std::vector<double> grid(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) grid[static_cast<std::size_t>(i)] = 200.0 + 0.005 * i;
    const double* w = grid.data();

    std::vector<double> out;
    CountingWalk counts;
    physics::compute_emission_coeff(temperature, electron_density, length, ratios.data(), 5, &data,
                                    w, n, out, nullptr, nullptr, counts);
    physics::WalkRecord record;
    physics::WalkRecorder recorder(record);
    physics::compute_emission_coeff(temperature, electron_density, length, ratios.data(), 5, &data,
                                    w, n, out, nullptr, nullptr, recorder);

    // The kept lines as the kernel's pass 2 sees them.
    const physics::MixtureState<double> mix =
        physics::mixture_state(temperature, electron_density, ratios.data(), 5, &data);
    const physics::PlasmaState<double> plasma =
        physics::make_plasma_state(temperature, electron_density, length);
    std::vector<KeptLine> kept;
    double max_peak = 0.0;
    physics::for_each_line_in_range(
        plasma, ratios.data(), mix, &data, w, n, static_cast<const double*>(nullptr),
        static_cast<const double*>(nullptr),
        [&](std::size_t l, const EmissionLine& line, const physics::LineEmission<double>& e) {
            max_peak = std::max(max_peak, e.peak_radiance);
            if (!record.kept[l]) return;
            const std::int64_t k = physics::grid_split(w, n, line.wavelength);
            const std::int64_t start = k < n ? k : n - 1;
            kept.push_back(KeptLine{e.shape, line.wavelength + physics::stark_shift(plasma, e, line),
                                    e.eps * 1e9, start, std::max<std::int64_t>(record.lo[l] - 1, 0),
                                    std::min(record.hi[l] + 1, n)});
        });
    const double cutoff = data.accuracy * max_peak / length;
    std::size_t limit_points = 0;
    for (const KeptLine& k : kept) limit_points += static_cast<std::size_t>(k.last - k.first);

    std::vector<double> scratch(static_cast<std::size_t>(n));
    const auto walks = [&](physics::VectorIsa isa) {
        std::fill(scratch.begin(), scratch.end(), 0.0);
        physics::NoWalkRecord plain;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const KeptLine& k = kept[i];
            if (isa != physics::VectorIsa::Scalar)
                physics::walk_wings_vector(isa, k.shape, k.centre, k.amplitude, w, n, k.start, cutoff,
                                           scratch.data());
            else
                physics::walk_line_wings(k.shape, k.centre, k.amplitude, w, n, k.start, cutoff, i, plain,
                                         [&](std::int64_t j, double v) {
                                             scratch[static_cast<std::size_t>(j)] += v;
                                         });
        }
    };
    const auto limit = [&](physics::VectorIsa isa) {
        std::fill(scratch.begin(), scratch.end(), 0.0);
        const auto loop = isa == physics::VectorIsa::Avx512 ? straight_loop_avx512
                          : isa == physics::VectorIsa::Avx2 ? straight_loop_avx2
                                                            : straight_loop_scalar;
        for (const KeptLine& k : kept) loop(k.shape, k.centre, k.amplitude, w, k.first, k.last, scratch.data());
    };
    const auto kernel = [&](physics::VectorIsa isa) {
        physics::use_vector_isa(isa);
        physics::compute_emission_coeff(temperature, electron_density, length, ratios.data(), 5, &data,
                                        w, n, out, nullptr, nullptr);
        physics::use_default_vector_isa();
    };
    LTEModel model({{"Al", 0.2}, {"Ca", 0.2}, {"Cu", 0.2}, {"Fe", 0.2}, {"Mg", 0.2}}, temperature,
                   electron_density, length);
    std::vector<double> irradiance;
    const auto model_call = [&](physics::VectorIsa isa) {
        physics::use_vector_isa(isa);
        irradiance = model.calculate_irradiance(grid);
        physics::use_default_vector_isa();
    };
    std::vector<double> transferred(out.size());
    const auto transfer = [&] {
        std::copy(out.begin(), out.end(), transferred.begin());
        physics::slab_irradiance(temperature, length, w, n, transferred.data());
    };
    const auto copy = [&] { std::copy(out.begin(), out.end(), transferred.begin()); };

    // Per path: limit, walks, kernel, model (four entries each), then the transfer
    // step and the copy that precedes it.
    std::vector<std::function<void()>> calls;
    for (physics::VectorIsa isa : paths) {
        calls.push_back([&, isa] { limit(isa); });
        calls.push_back([&, isa] { walks(isa); });
        calls.push_back([&, isa] { kernel(isa); });
        calls.push_back([&, isa] { model_call(isa); });
    }
    calls.push_back(transfer);
    calls.push_back(copy);
    const std::vector<double> t = in_turns(repeat, calls);
    const auto at = [&](std::size_t path, int what) { return t[4 * path + static_cast<std::size_t>(what)]; };
    enum { Limit, Walks, Kernel, Model };
    double best_limit = at(0, Limit);
    for (std::size_t p = 1; p < paths.size(); ++p) best_limit = std::min(best_limit, at(p, Limit));
    std::size_t chosen_path = 0;
    for (std::size_t p = 0; p < paths.size(); ++p)
        if (paths[p] == chosen) chosen_path = p;

    using D = physics::Dual<5>;
    std::vector<D> dual_out;
    std::vector<D> dual_ratios(ratios.begin(), ratios.end());
    for (int e = 0; e < 2; ++e) dual_ratios[static_cast<std::size_t>(e)] = D::variable(0.2, 3 + e);
    const std::vector<double> dual = in_turns(std::max(1, repeat / 4), {[&] {
        physics::compute_emission_coeff<D, double>(
            D::variable(temperature, 0), D::variable(electron_density, 1), D::variable(length, 2),
            dual_ratios.data(), 5, &data, w, n, dual_out, nullptr, nullptr);
    }});

    const auto points = static_cast<double>(counts.evaluated);
    const auto ns = [&](double s) { return s / points * 1e9; };
    std::printf("emission_coeff: Al Ca Cu Fe Mg, 10000 K, 1e23 m^-3, L = 1 mm, accuracy %g,\n"
                "  grid 200-900 nm step 0.005 nm (%lld points), %zu lines in range, %zu kept\n",
                data.accuracy, static_cast<long long>(n), counts.lines_in_range, counts.kept);
    std::printf("  wing points: %zu evaluated, %zu deposited; straight loops over %zu points\n",
                counts.evaluated, counts.deposited, limit_points);
    std::printf("  medians of %d calls in turns; ms per call, ns per evaluated wing point, ratio to the\n"
                "  straight-loop limit (the fastest straight loop: %.2f ns); * = the library's default path\n",
                repeat, ns(best_limit));
    std::printf("    %-20s %-22s %-22s %-22s %-22s\n", "", "straight loop", "wing walks (target 1.3)",
                "kernel", "calculate_irradiance");
    for (std::size_t p = 0; p < paths.size(); ++p) {
        std::printf("    %-18s%s ", isa_name(paths[p]), p == chosen_path ? " *" : "  ");
        for (int what : {Limit, Walks, Kernel, Model})
            std::printf("%6.2f ms %5.2f ns %4.2fx ", at(p, what) * 1e3, ns(at(p, what)),
                        at(p, what) / best_limit);
        std::printf("\n");
    }
    const double kernel_ms = at(chosen_path, Kernel), model_ms = at(chosen_path, Model);
    std::printf("  default path: calculate_irradiance %.2fx the limit (target 2), %.3fx the kernel"
                " (target 1.1);\n  transfer step %.2f ms, data build and the rest %.2f ms\n",
                model_ms / best_limit, model_ms / kernel_ms, (t[t.size() - 2] - t.back()) * 1e3,
                (model_ms - kernel_ms - (t[t.size() - 2] - t.back())) * 1e3);
    std::printf("  dual, 5 directions: %.2f ms per call (%.1fx the double kernel)\n", dual[0] * 1e3,
                dual[0] / kernel_ms);

    // The fitting road.
    const GenericSpectrometer generic(0.05, 0.01);
    const Spectrum measured = bench::five_element_measurement();
    const std::vector<double>& wl = measured.wavelengths;
    const Experiment experiment(L2Loss, model, generic, measured, MaxNorm);
    volatile double sink = 0.0;
    struct Road {
        const char* name;
        std::function<void()> call;
    };
    const Road road[] = {
        {"GenericSpectrometer::calculate_spectrum",
         [&] { sink = sink + generic.calculate_spectrum(wl, model).front(); }},
        {"compute_loss", [&] { sink = sink + compute_loss(experiment); }},
        {"get_gradients", [&] { sink = sink + static_cast<double>(get_gradients(experiment).size()); }},
        {"get_jacobian", [&] { sink = sink + static_cast<double>(get_jacobian(experiment).cols); }},
    };
    std::printf("fitting road (5000 wavelengths, GenericSpectrometer, L2 loss, MaxNorm), medians of %d"
                " calls in turns:\n", std::max(1, repeat / 2));
    std::printf("    %-40s %9s %9s %7s\n", "", "scalar", "default", "ratio");
    for (const Road& r : road) {
        const std::vector<double> rt = in_turns(
            std::max(1, repeat / 2),
            {[&] {
                 physics::use_vector_isa(physics::VectorIsa::Scalar);
                 r.call();
                 physics::use_default_vector_isa();
             },
             r.call});
        std::printf("    %-40s %6.2f ms %6.2f ms %6.2fx\n", r.name, rt[0] * 1e3, rt[1] * 1e3,
                    rt[1] / rt[0]);
    }
    return 0;
}
