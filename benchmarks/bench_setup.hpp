#pragma once
// What every benchmark program shares: its command line (--database DIR
// [--repeat N]), loading the atomic database it times against, the fitting case
// most of them time, and the timing helpers.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "atomic/database.hpp"
#include "fitting/spectrum.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "models/lte_model.hpp"

namespace bench {

/// Parses the command line and loads the database; exits with status 2 on bad
/// usage. Returns the number of repetitions.
inline int setup(int argc, char** argv) {
    std::string database;
    int repeat = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--database") == 0) database = argv[i + 1];
        else if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
    }
    if (database.empty() || repeat < 1) {
        std::fprintf(stderr, "usage: %s --database DIR [--repeat N]\n", argv[0]);
        std::exit(2);
    }
    plasmetra::set_database_path(database);
    plasmetra::load_databases(0);
    return repeat;
}

/// Milliseconds of one call of f.
template <class F>
double time_ms(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// The plasma of the fitting benchmarks: Al, Ca, Cu, Fe and Mg in equal mass
/// ratios, 1e23 m^-3, 1 mm.
inline const std::map<std::string, double> five_elements{
    {"Al", 0.2}, {"Ca", 0.2}, {"Cu", 0.2}, {"Fe", 0.2}, {"Mg", 0.2}};

/// n wavelengths evenly over 200-900 nm.
inline std::vector<double> wavelengths_200_900(std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = 200.0 + 700.0 * static_cast<double>(i) / static_cast<double>(n - 1);
    return w;
}

/// The measured spectrum of the fitting benchmarks: the five-element plasma at
/// 10500 K through a GenericSpectrometer(0.05, 0.01) at 5000 wavelengths over
/// 200-900 nm.
inline plasmetra::Spectrum five_element_measurement() {
    const std::vector<double> w = wavelengths_200_900(5000);
    const plasmetra::LTEModel truth(five_elements, 10500.0, 1e23, 1e-3);
    return plasmetra::Spectrum{w, plasmetra::GenericSpectrometer(0.05, 0.01).calculate_spectrum(w, truth)};
}

}  // namespace bench
