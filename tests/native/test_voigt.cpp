// Voigt line shape: the four-term rational approximation against an exact Voigt
// function, its symmetry, its peak and its area.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "physics/voigt.hpp"

namespace {

using plasmetra::voigt_profile;

// Exact Voigt function K(x, y) = Re w(x + iy) = (1/√π) ∫₀^∞ exp(−yt − t²/4) cos(xt) dt,
// by composite 5-point Gauss-Legendre on [0, 13] (the Gaussian factor is below
// 1e-18 beyond). Checked against an independent Faddeeva implementation to
// better than 1e-15 absolute for 0 ≤ x ≤ 10, 0 ≤ y ≤ 10.
class ExactVoigt {
public:
    explicit ExactVoigt(double y) {
        const double node[5] = {-0.9061798459386640, -0.5384693101056831, 0.0,
                                0.5384693101056831, 0.9061798459386640};
        const double weight[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                  0.4786286704993665, 0.2369268850561891};
        const double h = 0.01;
        for (int p = 0; p < 1300; ++p) {
            const double mid = (p + 0.5) * h;
            for (int i = 0; i < 5; ++i) {
                const double t = mid + 0.5 * h * node[i];
                t_.push_back(t);
                w_.push_back(0.5 * h * weight[i] * std::exp(-y * t - 0.25 * t * t) /
                             std::sqrt(M_PI));
            }
        }
    }
    double operator()(double x) const {
        double sum = 0.0;
        for (std::size_t i = 0; i < t_.size(); ++i) sum += w_[i] * std::cos(x * t_[i]);
        return sum;
    }

private:
    std::vector<double> t_, w_;
};

// V(x, y) of the approximation, from the profile at sigma = 1/√2 (then q = 1,
// x = offset, y = gamma, and the prefactor is 1/√π).
double approx_V(double x, double y) {
    const double sigma = 1.0 / std::sqrt(2.0);
    return voigt_profile(x, sigma, y) * sigma / 0.39894228040143265;
}

TEST(Voigt, PeakAndGaussianCore) {
    // The approximation overshoots the exact K(0, 0) = 1 by about 2.5e-5.
    EXPECT_NEAR(approx_V(0.0, 0.0) - 1.0, 2.45e-5, 0.05e-5);
    // Slightly below the exact Gaussian e^-1 at one unit of x.
    const double v1 = approx_V(1.0, 0.0);
    EXPECT_NEAR(v1, 0.37, 0.005);
    EXPECT_LT(v1, std::exp(-1.0));
    // Peak of a pure Gaussian profile: 1/(σ√(2π)) times that factor.
    EXPECT_DOUBLE_EQ(voigt_profile(0.0, 0.02, 0.0), 0.39894228040143265 / 0.02 * approx_V(0.0, 0.0));
}

TEST(Voigt, SymmetricAboutTheCentre) {
    const double shapes[][2] = {{0.01, 0.0}, {0.01, 0.005}, {0.003, 0.05}, {1.0, 1e-4}};
    for (const auto& [sigma, gamma] : shapes)
        for (double d = 0.0; d < 20.0 * (sigma + gamma); d += 0.37 * sigma)
            EXPECT_EQ(voigt_profile(d, sigma, gamma), voigt_profile(-d, sigma, gamma))
                << sigma << " " << gamma << " " << d;
}

TEST(Voigt, AreaFallsShortByTheLorentzianWings) {
    // σ = 0.01 nm, γ = 0.005 nm over −20 .. 20 nm: the wings beyond ±20 nm carry
    // about 1.4e-4 of the area. Trapezoid with a step of σ/20.
    const double sigma = 0.01, gamma = 0.005, h = 0.0005;
    const long n = static_cast<long>(40.0 / h);
    double sum = 0.5 * (voigt_profile(-20.0, sigma, gamma) + voigt_profile(20.0, sigma, gamma));
    for (long i = 1; i < n; ++i) sum += voigt_profile(-20.0 + i * h, sigma, gamma);
    EXPECT_NEAR(1.0 - sum * h, 1.4e-4, 0.1e-4);
}

TEST(Voigt, ApproximationErrorAgainstExactVoigt) {
    // The four-term approximation is good to about 1e-3 of the peak: its error is
    // 2.5e-5 relative at the centre of a Gaussian-dominated line (up to 1.9e-4 at
    // y = 3), up to 1.1e-3 relative within one unit of x, and at most 1.5e-3 of the
    // peak anywhere (near |x| = 2). Far in the Gaussian wings the relative error is
    // unbounded: the rational terms fall off as a power of x, the Gaussian faster.
    const double ys[] = {0.0, 1e-3, 1e-2, 0.03, 0.1, 0.3, 1.0, 3.0, 10.0};
    double worst_centre = 0.0, worst_core = 0.0, worst_peak = 0.0;
    double at_core[2] = {}, at_peak[2] = {};
    for (double y : ys) {
        const ExactVoigt exact(y);
        const double peak = exact(0.0);
        for (int i = 0; i <= 400; ++i) {
            const double x = 0.025 * i;
            const double k = y == 0.0 ? std::exp(-x * x) : exact(x);
            const double v = approx_V(x, y);
            const double rel = std::abs(v / k - 1.0);
            const double of_peak = std::abs(v - k) / peak;
            if (i == 0) worst_centre = std::max(worst_centre, rel);
            if (x <= 1.0 && rel > worst_core) {
                worst_core = rel;
                at_core[0] = x, at_core[1] = y;
            }
            if (of_peak > worst_peak) {
                worst_peak = of_peak;
                at_peak[0] = x, at_peak[1] = y;
            }
        }
    }
    std::printf("Voigt four-term error: centre %.3g relative; |x| <= 1: %.3g relative at "
                "(x, y) = (%g, %g); anywhere: %.3g of the peak at (%g, %g)\n",
                worst_centre, worst_core, at_core[0], at_core[1], worst_peak, at_peak[0],
                at_peak[1]);
    EXPECT_LT(worst_centre, 2e-4);
    EXPECT_LT(worst_core, 1.1e-3);
    EXPECT_LT(worst_peak, 1.5e-3);
}

}  // namespace
