/*
 * Scalar losses and a scale factor over plain vectors. Each loss sums one term per index of its
 * first argument and reads the second argument, and the weights, at the same index. A length check
 * runs first and throws std::runtime_error when a vector read that way is shorter; extra trailing
 * elements are ignored.
 */
#include "fitting/losses.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace plasmetra {

namespace {

// The sums read the second vector at every index of the first.
void require_covering(const char* operation, const char* what, std::size_t needed,
                      std::size_t given) {
    // Equal or longer is accepted, so only an index past the end is ruled out.
    if (given < needed)
        throw std::runtime_error(std::string(operation) + ": " + what + " length (" +
                                 std::to_string(given) + ") is shorter than the first argument (" +
                                 std::to_string(needed) + ")");
}

}  // namespace

double optimal_scale_factor(const std::vector<double>& y_sim, const std::vector<double>& y_ref) {
    if (y_ref.size() > y_sim.size())
        throw std::runtime_error("optimal_scale_factor: reference length (" +
                                 std::to_string(y_ref.size()) +
                                 ") exceeds simulated length (" + std::to_string(y_sim.size()) +
                                 ")");
    // All of y_sim enters the squared sum, but the cross sum covers only y_ref's indices: y_sim =
    // {1, 2} and y_ref = {1, 1} give 5 / 3.
    double sim_sq = 0.0;
    for (double v : y_sim) sim_sq += v * v;
    double cross = 0.0;
    for (std::size_t i = 0; i < y_ref.size(); ++i) cross += y_sim[i] * y_ref[i];
    // The 1e-30 keeps a zero cross sum from dividing by zero, and the result then becomes very
    // large.
    return sim_sq / (cross + 1e-30);
}

double l2loss(const std::vector<double>& a, const std::vector<double>& b) {
    require_covering("l2loss", "second argument", a.size(), b.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

double intensity_weighted_loss(const std::vector<double>& a, const std::vector<double>& b) {
    require_covering("intensity_weighted_loss", "second argument", a.size(), b.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - b[i];
        // The denominator uses the first argument only, and the 0.05 keeps it positive.
        sum += d * d / (a[i] * a[i] + 0.05);
    }
    return sum;
}

double l1loss(const std::vector<double>& a, const std::vector<double>& b) {
    require_covering("l1loss", "second argument", a.size(), b.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return sum;
}

double log_l2loss(const std::vector<double>& a, const std::vector<double>& b) {
    require_covering("log_l2loss", "second argument", a.size(), b.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Values at or below −1 make the logarithm NaN or infinite.
        const double d = std::log(a[i] + 1.0) - std::log(b[i] + 1.0);
        sum += d * d;
    }
    return sum;
}

double weighted_l2loss(const std::vector<double>& a, const std::vector<double>& b,
                       const std::vector<double>& w) {
    // Empty weights give the plain, unnormalised L2 sum instead of a weighted mean.
    if (w.empty()) return l2loss(a, b);
    require_covering("weighted_l2loss", "second argument", a.size(), b.size());
    require_covering("weighted_l2loss", "weights", a.size(), w.size());
    double weighted = 0.0;
    double total = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - b[i];
        weighted += w[i] * (d * d);
        total += w[i];
    }
    // Weighted mean, for example w = {1, 3} and d = {2, 0} give 4 / 4 = 1. An empty a returns 0.
    return weighted / (total + 1e-30);
}

}  // namespace plasmetra
