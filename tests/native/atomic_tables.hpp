// Test helpers for code that reads the process-wide atomic tables: a fixture that
// starts every test from empty tables and restores the previous ones afterwards,
// and builders for synthetic ions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "atomic/database.hpp"
#include "atomic/elements.hpp"

namespace plasmetra::test_support {

class AtomicTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        lines_ = std::exchange(LINES, {});
        ionization_ = std::exchange(IONIZATION_ENERGIES, {});
        levels_ = std::exchange(LEVELS, {});
    }
    void TearDown() override {
        LINES = std::move(lines_);
        IONIZATION_ENERGIES = std::move(ionization_);
        LEVELS = std::move(levels_);
    }

private:
    LineTable lines_;
    IonizationTable ionization_;
    LevelTable levels_;
};

/// A line with a Stark full width of 0.01 nm at 1e16 cm⁻³ and no shift.
inline EmissionLine make_line(double wavelength, double aki, double ek, double g_k = 3.0) {
    EmissionLine line{};
    line.wavelength = wavelength;
    line.aki = aki;
    line.ei = 0.0;
    line.ek = ek;
    line.g_i = 1.0;
    line.g_k = g_k;
    line.stark_ref_density = 1e16;
    line.stark_a0 = -1.0;
    line.acc = 0.1;
    line.stark_mult = 1.0;
    return line;
}

/// A line with temperature-dependent Stark width (a1, a2 on log10 T) and a Stark
/// shift (b0, b1, b2), the rest as make_line.
inline EmissionLine make_stark_line(double wavelength, double aki, double ek, double a1, double a2,
                                    double b0, double b1, double b2) {
    EmissionLine line = make_line(wavelength, aki, ek);
    line.stark_a1 = a1;
    line.stark_a2 = a2;
    line.stark_b0 = b0;
    line.stark_b1 = b1;
    line.stark_b2 = b2;
    return line;
}

/// Levels and ionization energies for every stage 0 .. n of `symbol`: a ground
/// level and one excited level per ion, ionization energies rising by stage.
inline void add_simple_ions(const std::string& symbol, unsigned n) {
    for (unsigned s = 0; s <= n; ++s) {
        const std::string ion = symbol + " " + to_roman(s + 1);
        IONIZATION_ENERGIES[ion] = 6.0 + 8.0 * s;
        LEVELS[ion] = {{1.0 + s, 0.0}, {3.0, 2.0 + s}};
    }
}

}  // namespace plasmetra::test_support
