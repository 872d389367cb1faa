// ChemCam detectors and the Aryelle's direct integration.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "full_length_reference.hpp"
#include "instruments/aryelle.hpp"
#include "instruments/chemcam.hpp"
#include "instruments/generic_spectrometer.hpp"
#include "mock_plasma_model.hpp"

using plasmetra::Aryelle;
using plasmetra::ChemCam;

namespace {

// Each value is i·step + first computed afresh, not by adding step repeatedly, so rounding does
// not build up along the grid: first 440, step 0.1, n 500 gives 440.0 to 489.9.
std::vector<double> uniform_grid(double first, double step, std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<double>(i) * step + first;
    return w;
}

// Both ends are inclusive, so `last` is the index of the final element kept: slice(out, 0, 293)
// holds 294 values.
std::vector<double> slice(const std::vector<double>& v, std::size_t first, std::size_t last) {
    return {v.begin() + static_cast<std::ptrdiff_t>(first), v.begin() + static_cast<std::ptrdiff_t>(last) + 1};
}

// Bounds and gaps of every detector, each bound with neighbours inside its range.
const std::vector<double> detector_edges = {
    230.0, 240.1, 241.0, 341.0, 342.2, 343.0, 380.0, 382.1, 383.0, 468.0,
    469.3, 470.0, 474.0, 475.0, 905.0, 906.5, 910.0,
};

}  // namespace

TEST(ChemCam, BoundsInclusiveAndGapsZero) {
    const MockPlasmaModel model(constant_profile(1.0), 0.5);
    const std::vector<double> y = ChemCam().calculate_spectrum(detector_edges, model);
    // One value per requested wavelength, gaps included.
    ASSERT_EQ(y.size(), detector_edges.size());
    for (std::size_t j = 0; j < y.size(); ++j) {
        const double w = detector_edges[j];
        // These five edges lie outside every detector range listed in
        // AgreesWithFullLengthTransforms (240.1–342.2, 382.1–469.3, 474.0–906.5); every other edge
        // lies inside one.
        const bool gap = w == 230.0 || w == 343.0 || w == 380.0 || w == 470.0 || w == 910.0;
        if (gap)
            EXPECT_EQ(y[j], 0.0) << w;
        else
            EXPECT_GT(y[j], 0.0) << w;
    }
    // Each of the three detectors evaluates the model once on its own grid.
    EXPECT_EQ(model.grids.size(), 3u);
}

TEST(ChemCam, EachDetectorIsAGaussianGenericSpectrometerOnItsSubRange) {
    const MockPlasmaModel model([](double w) { return 1.0 + std::sin(w); }, 0.3);
    // Index 293 is 469.3, the VIO top, and index 340 is 474.0, the VISNIR bottom; 294..339 fall in
    // the gap.
    const std::vector<double> out = uniform_grid(440.0, 0.1, 500);  // VIO, gap, VISNIR
    ChemCam chemcam;
    chemcam.scale_visnir = 3.0;
    const std::vector<double> y = chemcam.calculate_spectrum(out, model);

    // 440.0 .. 469.3 is VIO (indices 0..293); 474.0 .. is VISNIR (from 340).
    const auto vio = plasmetra::GenericSpectrometer(0.2 * 0.42466090014400953, 0.0)
                         .calculate_spectrum(slice(out, 0, 293), model);
    const auto visnir = plasmetra::GenericSpectrometer(0.61 * 0.42466090014400953, 0.0)
                            .calculate_spectrum(slice(out, 340, 499), model);
    // Exact equality: ChemCam must reproduce the generic spectrometer bit for bit on each
    // sub-range.
    for (std::size_t k = 0; k < vio.size(); ++k) EXPECT_EQ(y[k], vio[k]) << k;
    for (std::size_t j = 294; j < 340; ++j) EXPECT_EQ(y[j], 0.0) << j;
    // scale_visnir multiplies the VISNIR output after its convolution.
    for (std::size_t k = 0; k < visnir.size(); ++k) EXPECT_EQ(y[340 + k], visnir[k] * 3.0) << k;
}

TEST(ChemCam, AgreesWithFullLengthTransforms) {
    // Each detector is a generic spectrometer; against the literal route of three
    // complex transforms of the full length per detector.
    MockPlasmaModel model(constant_profile(0.0), 0.1);
    // add_line_spectrum is seeded the same on every call, so equal grids get equal lines; ChemCam
    // and the reference therefore see the same irradiance.
    model.on_grid = [](const std::vector<double>& w, std::vector<double>& v) {
        reference::add_line_spectrum(w, v, 0.1);
    };
    // A step of 700/4999 makes the 5000 samples run from 200 to 900.
    const std::vector<double> out = uniform_grid(200.0, 700.0 / 4999.0, 5000);
    ChemCam chemcam;
    chemcam.scale_vio = 1.5;
    chemcam.scale_visnir = 0.25;
    const std::vector<double> got = chemcam.calculate_spectrum(out, model);

    // Each row is {lower bound, upper bound, FWHM in nm}, in the order UV, VIO, VISNIR; UV keeps
    // scale 1.
    const double ranges[3][3] = {{240.1, 342.2, 0.15}, {382.1, 469.3, 0.2}, {474.0, 906.5, 0.61}};
    const double scales[3] = {1.0, 1.5, 0.25};
    std::vector<double> want(out.size(), 0.0);
    for (int r = 0; r < 3; ++r) {
        // If no sample fell in a range, first would stay at out.size(); each range here holds
        // samples.
        std::size_t first = out.size(), last = 0;
        for (std::size_t j = 0; j < out.size(); ++j)
            if (out[j] >= ranges[r][0] && out[j] <= ranges[r][1]) first = std::min(first, j), last = j;
        const std::vector<double> y = reference::full_length_generic_spectrum(
            slice(out, first, last), model, ranges[r][2] * 0.42466090014400953, 0.0);
        for (std::size_t k = 0; k < y.size(); ++k) want[first + k] = y[k] * scales[r];
    }
    // deviation is relative to the largest wanted value.
    EXPECT_LT(reference::deviation(got, want), 4e-12);
}

TEST(ChemCam, ScaleVioScalesOnlyVio) {
    const MockPlasmaModel model(constant_profile(2.0), 0.5);
    // Samples run from 300.0 to 799.5, crossing all three detectors.
    const std::vector<double> out = uniform_grid(300.0, 0.5, 1000);  // UV, VIO, VISNIR
    ChemCam chemcam;
    const std::vector<double> base = chemcam.calculate_spectrum(out, model);
    chemcam.scale_vio = 2.0;
    // Same object, so the second call differs from the first only by scale_vio.
    const std::vector<double> scaled = chemcam.calculate_spectrum(out, model);
    for (std::size_t j = 0; j < out.size(); ++j) {
        const bool vio = out[j] >= 382.1 && out[j] <= 469.3;
        EXPECT_EQ(scaled[j], vio ? 2.0 * base[j] : base[j]) << out[j];
    }
}

TEST(ChemCam, NothingInRangeMeansZerosWithoutEvaluation) {
    const MockPlasmaModel model(constant_profile(1.0), 0.5);
    // Each wavelength falls in a gap or outside every detector.
    const std::vector<double> y = ChemCam().calculate_spectrum({100.0, 350.0, 471.0, 1000.0}, model);
    for (const double v : y) EXPECT_EQ(v, 0.0);
    // No detector had samples, so the model was never evaluated.
    EXPECT_TRUE(model.grids.empty());
    EXPECT_TRUE(ChemCam().calculate_spectrum({}, model).empty());
}

TEST(ChemCam, DetectorWithOneWavelengthRecordsZero) {
    const MockPlasmaModel model(constant_profile(1.0), 0.5);
    // One UV sample, several VIO samples, one VISNIR sample.
    const std::vector<double> out = {342.0, 400.0, 400.5, 401.0, 500.0};
    // Output 342.0 is the only UV sample and 500.0 the only VISNIR one.
    const std::vector<double> y = ChemCam().calculate_spectrum(out, model);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_GT(y[1], 0.0);
    EXPECT_GT(y[2], 0.0);
    EXPECT_EQ(y[4], 0.0);
    // Only VIO, with three samples, evaluated the model.
    EXPECT_EQ(model.grids.size(), 1u);
}

TEST(ChemCam, UnsortedOrNonFiniteOutputsAreRefusedBeforeEvaluation) {
    const MockPlasmaModel model(constant_profile(1.0), 0.5);
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Out of order inside a detector, after an ordered start, across detectors, and
    // a NaN in a gap, where no detector would have seen it.
    for (const std::vector<double>& out :
         {std::vector<double>{300.0, 250.0, 320.0}, {300.0, 300.5, 310.0, 305.0},
          {400.0, 401.0, 300.0, 301.0}, {300.0, 301.0, kNaN, 400.0, 401.0}})
        EXPECT_THROW(ChemCam().calculate_spectrum(out, model), std::invalid_argument) << out[2];
    // All four inputs are refused before any detector evaluates the model.
    EXPECT_TRUE(model.grids.empty());
}

TEST(ChemCam, CloneIsIndependent) {
    ChemCam original;
    original.scale_vio = 2.0;
    const auto copy = original.clone();
    // clone returns a pointer to the base; the cast checks the dynamic type.
    auto* chemcam = dynamic_cast<ChemCam*>(copy.get());
    ASSERT_NE(chemcam, nullptr);
    EXPECT_EQ(chemcam->scale_vio, 2.0);
    EXPECT_EQ(chemcam->scale_visnir, 1.0);
    // Changing the copy must leave the original untouched.
    chemcam->scale_vio = 5.0;
    EXPECT_EQ(original.scale_vio, 2.0);
}

TEST(Aryelle, LastSampleIsZeroAndInteriorIntegratesToTheLevel) {
    const MockPlasmaModel model(constant_profile(4.0), 0.5);
    // The grid spans 500.0 to 500.798 in 0.002 steps.
    const std::vector<double> out = uniform_grid(500.0, 0.002, 400);
    const std::vector<double> y = Aryelle().calculate_spectrum(out, model);
    ASSERT_EQ(model.grids.size(), 1u);
    // Unlike ChemCam, no fine grid is built.
    EXPECT_EQ(model.grids[0], out);  // evaluated on the outputs themselves
    EXPECT_EQ(y.back(), 0.0);
    // The window holds ±4 sigma (0.14 nm) of a unit-area profile: 4 times
    // (1 minus the tails beyond 4 sigma and the trapezoid edges).
    for (std::size_t j = 80; j < 300; ++j) EXPECT_NEAR(y[j], 4.0, 4.0 * 2e-3) << j;
    // Near the start the window is cut by the grid.
    EXPECT_LT(y[0], 2.1);
}

TEST(Aryelle, FewSamplesGiveZeros) {
    const MockPlasmaModel model(constant_profile(1.0), 0.5);
    EXPECT_TRUE(Aryelle().calculate_spectrum({}, model).empty());
    const std::vector<double> one = Aryelle().calculate_spectrum({500.0}, model);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], 0.0);
    // Both the empty and the one-sample call are counted here, so even one sample is evaluated.
    EXPECT_EQ(model.grids.size(), 2u);  // evaluated even then
    // A coarse grid puts at most one sample in every ±4 sigma window.
    for (const double v : Aryelle().calculate_spectrum(uniform_grid(500.0, 0.5, 20), model))
        EXPECT_EQ(v, 0.0);
}

TEST(Aryelle, WindowIsOpenAtPlusMinusFourSigmaOfTheCentre) {
    const double centre = 500.0;
    // The Gaussian sigma of the width law at this centre, ≈ 0.0353 nm.
    const double s = centre * 6.3984e-5 + 0.0033232;
    const double left = centre - s * 4.0, right = centre + s * 4.0;
    // Irradiance only at the two window ends: excluded while exactly on them,
    // counted once they move inside.
    for (const bool inside : {false, true}) {
        // nextafter moves each end one ulp towards the centre, just inside the window.
        const double l = inside ? std::nextafter(left, centre) : left;
        const double r = inside ? std::nextafter(right, centre) : right;
        // Index 3 is the centre, whose window ends at l and r.
        const std::vector<double> out = {l - 0.01, l, (l + centre) / 2, centre, (centre + r) / 2, r, r + 0.01};
        // The irradiance is nonzero only exactly at l and r, so y[3] shows whether the ends were
        // counted.
        const MockPlasmaModel model([=](double w) { return w == l || w == r ? 1.0 : 0.0; }, 0.5);
        const std::vector<double> y = Aryelle().calculate_spectrum(out, model);
        if (inside)
            EXPECT_GT(y[3], 0.0);
        else
            EXPECT_EQ(y[3], 0.0);
    }
}

TEST(Aryelle, UnsortedOutputsAreRefused) {
    const MockPlasmaModel model(constant_profile(1.0), 0.5);
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(Aryelle().calculate_spectrum({500.0, 499.0, 501.0}, model), std::invalid_argument);
    // A NaN breaks the ascending order check just as a reversed pair does.
    EXPECT_THROW(Aryelle().calculate_spectrum({500.0, kNaN, 501.0}, model), std::invalid_argument);
    const double kInf = std::numeric_limits<double>::infinity();
    EXPECT_THROW(Aryelle().calculate_spectrum({500.0, 501.0, kInf}, model), std::invalid_argument);
    // Below -51.94 nm the width law gives no positive Gaussian width.
    EXPECT_THROW(Aryelle().calculate_spectrum({-100.0, -99.0, 1.0}, model), std::invalid_argument);
    // Every refused input is caught before the model is evaluated.
    EXPECT_TRUE(model.grids.empty());
    // Repeated wavelengths are ascending enough.
    EXPECT_NO_THROW(Aryelle().calculate_spectrum({500.0, 500.0, 500.01}, model));
}

TEST(Aryelle, CloneIsAnAryelle) {
    const auto copy = Aryelle().clone();
    EXPECT_NE(dynamic_cast<Aryelle*>(copy.get()), nullptr);
}
