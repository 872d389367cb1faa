#include "fitting/derivatives.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "fitting/enzyme_const_data.hpp"
#include "fitting/flat_linearization.hpp"
#include "fitting/flat_objective.hpp"
#include "fitting/loss_adjoint.hpp"
#include "fitting/param_vector.hpp"
#include "physics/allocation_error.hpp"
#include "physics/interrupt.hpp"

namespace plasmetra {

namespace {

/// The experiment flattened: its constant block, its parameter vector and its
/// primal evaluation, linearised.
struct Flattened {
    EnzymeConstData data;
    std::vector<double> params;

    explicit Flattened(const Experiment& experiment)
        : data(build_const_data(experiment)), params(build_param_vector(experiment, data)) {}
};

/// A derivative of a value that is infinite or NaN is not finite either. The
/// sweeps cannot always carry such a value to the inputs: a clamp drops a NaN
/// irradiance, the maximum of an all-zero spectrum falls back to 1, a mask or a
/// dropped line passes no adjoint. So every entry of g[0 .. n − 1] that came out
/// finite takes the value itself (NaN, or the infinity with its sign); a finite
/// value changes nothing.
void carry_non_finite(double value, double* g, std::size_t n) {
    if (std::isfinite(value) || g == nullptr) return;
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(g[i])) g[i] = value;
}

/// Reverse sweep of the loss: ∂loss/∂params into g_params (n_params values) and,
/// where not null, ∂loss/∂A and ∂loss/∂(Stark multiplier) per line. Where the loss
/// is not finite, no entry is finite (carry_non_finite).
void loss_adjoint(const Flattened& f, double* g_params, double* g_aki, double* g_stark) {
    const EnzymeConstData& d = f.data;
    const FlatLinearization lin(d, f.params.data(), d.aki_values.data(), d.stark_multipliers.data());
    std::vector<double> gy(static_cast<std::size_t>(d.n_out));
    const std::int64_t s = scale_factor_index(d);
    const double x = s >= 0 ? f.params[static_cast<std::size_t>(s)] : 0.0;
    const bool weighted = !d.loss_weights.empty();
    const double* weights = weighted ? d.loss_weights.data() : nullptr;
    const auto n_weights = static_cast<std::int64_t>(d.loss_weights.size());
    const double g_x = normalized_loss_adjoint(lin.y_sim().data(), d.n_out,
                                               d.true_intensities.data(), d.normalization_type,
                                               d.loss_type, weights, x, n_weights, 1.0, gy.data());
    if (s >= 0) g_params[s] += g_x;
    lin.adjoint(gy.data(), g_params, g_aki, g_stark);
    const double loss = compute_normalized_loss(lin.y_sim().data(), d.n_out,
                                                d.true_intensities.data(), d.normalization_type,
                                                d.loss_type, weights, x, n_weights);
    carry_non_finite(loss, g_params, static_cast<std::size_t>(d.n_params));
    carry_non_finite(loss, g_aki, static_cast<std::size_t>(d.n_aki));
    carry_non_finite(loss, g_stark, static_cast<std::size_t>(d.n_aki));
}

enum class PerLine { aki, stark };

std::vector<double> per_line_gradient(const Experiment& experiment, PerLine which) {
    const Flattened f(experiment);
    std::vector<double> g_params(static_cast<std::size_t>(f.data.n_params), 0.0);
    std::vector<double> g(static_cast<std::size_t>(f.data.n_aki), 0.0);
    loss_adjoint(f, g_params.data(), which == PerLine::aki ? g.data() : nullptr,
                 which == PerLine::stark ? g.data() : nullptr);
    return g;
}

std::vector<double> per_line_vjp(const Experiment& experiment, const std::vector<double>& adjoint,
                                 PerLine which, const char* name) {
    const Flattened f(experiment);
    const EnzymeConstData& d = f.data;
    if (adjoint.size() != static_cast<std::size_t>(d.n_out))
        throw std::runtime_error(std::string(name) + ": adjoint length (" +
                                 std::to_string(adjoint.size()) + ") must equal n_out (" +
                                 std::to_string(d.n_out) + ")");
    const FlatLinearization lin(d, f.params.data(), d.aki_values.data(), d.stark_multipliers.data());
    std::vector<double> g_params(static_cast<std::size_t>(d.n_params), 0.0);
    std::vector<double> g(static_cast<std::size_t>(d.n_aki), 0.0);
    lin.adjoint(adjoint.data(), g_params.data(), which == PerLine::aki ? g.data() : nullptr,
                which == PerLine::stark ? g.data() : nullptr);
    // The product differentiates <adjoint, y_sim>: not finite where an output that
    // the adjoint weighs is not.
    double weighed = 0.0;
    const std::vector<double>& y = lin.y_sim();
    for (std::size_t i = 0; i < y.size(); ++i)
        if (!std::isfinite(y[i]) && adjoint[i] != 0.0) weighed += adjoint[i] * y[i];
    carry_non_finite(weighed, g.data(), g.size());
    return g;
}

}  // namespace

std::map<std::string, double> get_gradients(const Experiment& experiment) {
    const Flattened f(experiment);
    const std::vector<std::string> names = parameter_names(experiment, f.data);
    std::vector<double> g(static_cast<std::size_t>(f.data.n_params), 0.0);
    loss_adjoint(f, g.data(), nullptr, nullptr);
    std::map<std::string, double> result;
    for (std::size_t i = 0; i < g.size() && i < names.size(); ++i) result.insert_or_assign(names[i], g[i]);
    return result;
}

ColumnMajorMatrix get_jacobian(const Experiment& experiment) {
    const Flattened f(experiment);
    const EnzymeConstData& d = f.data;
    ColumnMajorMatrix J;
    J.rows = d.n_out;
    J.cols = d.n_params;
    if (J.cols > 0 && J.rows > std::numeric_limits<std::int64_t>::max() / J.cols)
        throw std::bad_alloc();
    const double entries = static_cast<double>(J.rows) * static_cast<double>(J.cols);
    const std::string refusal = allocation_refusal(entries, sizeof(double), "entries");
    if (!refusal.empty())
        throw AllocationError("get_jacobian: the Jacobian of " + std::to_string(J.rows) +
                              " outputs by " + std::to_string(J.cols) + " parameters would need " +
                              refusal);
    J.values.resize(static_cast<std::size_t>(J.rows) * static_cast<std::size_t>(J.cols));
    const FlatLinearization lin(d, f.params.data(), d.aki_values.data(), d.stark_multipliers.data());
    // Columns in blocks: the linearised model carries a grid-sized array per
    // direction at once.
    constexpr std::int32_t block = 8;
    const auto n_params = static_cast<std::size_t>(d.n_params);
    std::vector<double> directions;
    for (std::int32_t j0 = 0; j0 < d.n_params; j0 += block) {
        poll_interrupt();
        const std::int32_t P = std::min(block, d.n_params - j0);
        directions.assign(static_cast<std::size_t>(P) * n_params, 0.0);
        for (std::int32_t p = 0; p < P; ++p)
            directions[static_cast<std::size_t>(p) * n_params + static_cast<std::size_t>(j0 + p)] = 1.0;
        lin.tangent(directions.data(), P, J.values.data() + static_cast<std::size_t>(j0) * static_cast<std::size_t>(J.rows));
    }
    // A row whose output is not finite has no finite derivative.
    const std::vector<double>& y = lin.y_sim();
    const auto rows = static_cast<std::size_t>(J.rows);
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (std::isfinite(y[i])) continue;
        for (std::size_t j = 0; j < n_params; ++j) {
            double& entry = J.values[j * rows + i];
            if (std::isfinite(entry)) entry = y[i];
        }
    }
    return J;
}

std::vector<double> get_aki_gradient_impl(const Experiment& experiment) {
    return per_line_gradient(experiment, PerLine::aki);
}

std::vector<double> get_aki_gradient(const Experiment& experiment) {
    return get_aki_gradient_impl(experiment);
}

std::vector<double> get_stark_gradient(const Experiment& experiment) {
    return per_line_gradient(experiment, PerLine::stark);
}

std::vector<double> spectrum_vjp_aki(const Experiment& experiment, const std::vector<double>& adjoint) {
    return per_line_vjp(experiment, adjoint, PerLine::aki, "spectrum_vjp_aki");
}

std::vector<double> spectrum_vjp_stark(const Experiment& experiment,
                                       const std::vector<double>& adjoint) {
    return per_line_vjp(experiment, adjoint, PerLine::stark, "spectrum_vjp_stark");
}

}  // namespace plasmetra
