/*
 * Linearises the model irradiance around one parameter vector by splitting it into homogeneous
 * slabs, whose transmission, Planck function and absorptance come from physics::SlabLinearization.
 * The constructor picks a build step by model_kind. Stacks record the radiance entering each slab
 * in incoming_. Two-time keeps an early and a late slab blended by a weight. Time-integrated
 * stores no slabs and rebuilds each time sample from SampleState in both derivative passes.
 * adjoint and tangent chain the slab derivatives through the same combination rules: reverse mode
 * walks the slabs last to first, forward mode first to last, and both read the borrowed arrays the
 * constructor was given.
 */
#include "fitting/model_linearization.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "fitting/flat_models.hpp"
#include "physics/dual.hpp"
#include "physics/interrupt.hpp"
#include "physics/chain_rule_terms.hpp"

namespace plasmetra {

namespace {

using D10 = physics::Dual<10>;

// Parameter indices of one slab are three consecutive state entries from `temperature` (T, n_e,
// L), then n_elements ratio indices from `ratios`; e.g. (5, 8, 2) gives {5, 6, 7, 8, 9}.
std::vector<std::int64_t> slab_inputs(std::int64_t temperature, std::int64_t ratios,
                                      std::int32_t n_elements) {
    std::vector<std::int64_t> inputs{temperature, temperature + 1, temperature + 2};
    for (std::int32_t e = 0; e < n_elements; ++e) inputs.push_back(ratios + e);
    return inputs;
}

}  // namespace

/// Temperature, electron density and length of one time sample and the weight of
/// every sample, as functions of the ten time parameters (start, end and time
/// constant of each quantity, then the integration time), computed as the model
/// kernel computes them.
struct ModelLinearization::SampleState {
    D10 temperature, electron_density, length, weight;

    // Each of the ten time parameters is seeded as dual variable q, so the .d[q] partials are
    // derivatives with respect to time_params[q]. Sample k sits at −(k + 0.5)·dt, the midpoint of
    // its slice, and each quantity moves from start towards end with its own time constant. E.g.
    // integration time 2 and 4 points give dt 0.5, weight 0.25 and, for k = 0, temperature = end +
    // (start − end)·exp(−0.25/τ).
    SampleState(const double* time_params, std::int32_t points, std::int32_t k) {
        using std::exp;
        D10 p[10];
        for (int q = 0; q < 10; ++q) p[q] = D10::variable(time_params[q], q);
        const D10 dt = p[9] / static_cast<double>(points);
        // The value of the weight is 1/points, but it stays a dual so its partials with respect to
        // the time parameters enter both derivative passes.
        weight = dt / p[9];
        const D10 s = (static_cast<double>(k) + 0.5) * -dt;
        temperature = exp(s / p[2]) * (p[0] - p[1]) + p[1];
        electron_density = exp(s / p[5]) * (p[3] - p[4]) + p[4];
        length = exp(s / p[8]) * (p[6] - p[7]) + p[7];
    }
};

ModelLinearization::ModelLinearization(const double* params, const double* aki_values,
                                       const double* stark_multipliers,
                                       const EnzymeConstData* data, const double* wavelengths,
                                       std::int64_t n, std::vector<double>& irradiance)
    : params_(params),
      aki_(aki_values),
      stark_(stark_multipliers),
      data_(data),
      w_(wavelengths),
      n_(n) {
    // Two-time and time-integrated have their own builds; every other kind goes to build_stack,
    // which handles only the single zone and the two layer kinds.
    switch (data->model_kind) {
        case LTETwoTimeKind: build_two_time(irradiance); break;
        case LTETimeIntegratedKind: build_time_integrated(irradiance); break;
        default: build_stack(irradiance); break;
    }
}

ModelLinearization::MappedSlab ModelLinearization::make_slab(std::vector<std::int64_t> inputs) const {
    // Every layout keeps a slab's ratios contiguous.
    const double* p = params_;
    // A slab with more than three inputs reads n_elements ratios starting at index inputs[3]; with
    // no ratios, params itself is passed.
    const double* ratios = inputs.size() > 3 ? p + inputs[3] : p;
    physics::SlabLinearization slab(p[inputs[0]], p[inputs[1]], p[inputs[2]], ratios,
                                    data_->n_elements, data_, w_, n_, aki_, stark_);
    return MappedSlab{std::move(inputs), std::move(slab)};
}

// ---- stacks: single zone, layers, layers of one composition ----------------------

void ModelLinearization::build_stack(std::vector<double>& irradiance) {
    const std::int32_t n_el = data_->n_elements;
    const auto size = static_cast<std::size_t>(n_);
    switch (data_->model_kind) {
        // Single zone: the states are at 0..2 and the ratios start at 3.
        case LTEModelKind: slabs_.push_back(make_slab(slab_inputs(0, 3, n_el))); break;
        case LTELayersKind:
            for (std::int32_t i = 0; i < data_->n_layers; ++i) {
                // Each layer owns a block of n_el + 3 entries, its states and then its ratios;
                // e.g. n_el = 2 puts layer 1 at 5..9.
                const std::int64_t base = static_cast<std::int64_t>(i) * (n_el + 3);
                slabs_.push_back(make_slab(slab_inputs(base, base + 3, n_el)));
            }
            break;
        case LTESharedLayersKind:
            for (std::int32_t i = 0; i < data_->n_layers; ++i) {
                // Layer i owns only its three states at 3i..3i+2, and every slab reads the same
                // ratios, placed after the states of all layers at 3·n_layers onward.
                std::vector<std::int64_t> inputs{3 * i, 3 * i + 1, 3 * i + 2};
                for (std::int32_t e = 0; e < n_el; ++e)
                    inputs.push_back(3 * static_cast<std::int64_t>(data_->n_layers) + e);
                slabs_.push_back(make_slab(std::move(inputs)));
            }
            break;
        default: break;
    }
    // Irradiance starts at zero, so the first slab of a stack sees no incoming radiance.
    irradiance.assign(size, 0.0);
    if (data_->model_kind == LTEModelKind) {
        // The single zone stores a zero incoming vector so that adjoint and tangent can treat it
        // as a one-slab stack.
        incoming_.emplace_back(size, 0.0);
        slabs_.front().slab.radiance(irradiance.data());
        return;
    }
    for (const MappedSlab& s : slabs_) {
        // The radiance entering slab i is saved before the update, which gives incoming_[i] for
        // the derivative passes.
        incoming_.push_back(irradiance);
        const std::vector<double>& c = s.slab.transmission();
        const std::vector<double>& B = s.slab.planck();
        const std::vector<double>& a = s.slab.absorptance();
        // Each slab transmits what enters it and adds its own emission: out = c·in + a·B.
        for (std::size_t j = 0; j < size; ++j) irradiance[j] = c[j] * irradiance[j] + a[j] * B[j];
    }
}

// ---- two times -----------------------------------------------------------------------

void ModelLinearization::build_two_time(std::vector<double>& irradiance) {
    const std::int32_t n_el = data_->n_elements;
    // The early slab takes its states from n_el + 3 and the late slab from n_el + 6, and both read
    // the ratios at 3; the weight of the early slab sits at n_el + 9.
    slabs_.push_back(make_slab(slab_inputs(n_el + 3, 3, n_el)));
    slabs_.push_back(make_slab(slab_inputs(n_el + 6, 3, n_el)));
    const auto size = static_cast<std::size_t>(n_);
    std::vector<double> early(size);
    slabs_[0].slab.radiance(early.data());
    irradiance.resize(size);
    slabs_[1].slab.radiance(irradiance.data());
    const double w = params_[n_el + 9];
    const double w_late = 1.0 - w;
    // E.g. w = 0.7 gives 0.7·early + 0.3·late at every wavelength.
    for (std::size_t j = 0; j < size; ++j) irradiance[j] = early[j] * w + irradiance[j] * w_late;
}

// ---- time samples --------------------------------------------------------------------

void ModelLinearization::build_time_integrated(std::vector<double>& irradiance) {
    // The samples are linearised again where they are needed: holding them all
    // would take memory in proportion to the number of samples.
    LTETimeIntegratedTraits::compute_irradiance(params_, data_, w_, n_, irradiance, aki_, stark_);
}

// Only the values of the dual states are passed, so the slab sees no time parameters; the callers
// apply those partials afterwards.
physics::SlabLinearization ModelLinearization::sample_slab(const SampleState& state) const {
    return physics::SlabLinearization(state.temperature.v, state.electron_density.v,
                                      state.length.v, params_ + 3, data_->n_elements, data_, w_,
                                      n_, aki_, stark_);
}

// Each sample adds weight·a·B to the irradiance, so the adjoint is taken sample by sample and
// summed, and the slab is rebuilt for each k.
void ModelLinearization::time_integrated_adjoint(const double* g, double* g_params, double* g_aki,
                                                 double* g_stark) const {
    const std::int32_t n_el = data_->n_elements;
    const std::int32_t points = data_->integration_points;
    const double* time_params = params_ + n_el + 3;
    const auto size = static_cast<std::size_t>(n_);
    std::vector<double> g_c(size), g_B(size), local(static_cast<std::size_t>(n_el) + 3);
    for (std::int32_t k = 0; k < points; ++k) {
        // The interrupt check runs once per sample, between slab rebuilds.
        poll_interrupt();
        const SampleState state(time_params, points, k);
        const physics::SlabLinearization slab = sample_slab(state);
        const std::vector<double>& B = slab.planck();
        const std::vector<double>& a = slab.absorptance();
        double g_weight = 0.0;
        for (std::size_t j = 0; j < size; ++j) {
            const double radiance = a[j] * B[j];
            // g_weight collects the adjoint of this sample's weight, Σ g_j·a_j·B_j.
            g_weight += g[j] * radiance;
            const double g_radiance = g[j] * state.weight.v;
            // Because the absorptance moves as −c, the radiance a·B has ∂/∂c = −B.
            g_c[j] = -B[j] * g_radiance;
            g_B[j] = a[j] * g_radiance;
        }
        // local is reset for each sample, so slab.adjoint yields only this sample's adjoints of T,
        // n_e, L and the ratios.
        std::fill(local.begin(), local.end(), 0.0);
        slab.adjoint(g_c.data(), g_B.data(), local.data(), g_aki, g_stark);
        // Every sample reads the model's own ratios at 3..3 + n_el − 1, so their adjoints go
        // straight there.
        for (std::int32_t e = 0; e < n_el; ++e) g_params[3 + e] += local[3 + static_cast<std::size_t>(e)];
        // The state and weight adjoints reach the ten time parameters at n_el + 3 through the dual
        // partials of each state and of the weight.
        for (std::size_t q = 0; q < 10; ++q)
            g_params[static_cast<std::size_t>(n_el) + 3 + q] +=
                physics::adjoint_term(local[0], state.temperature.d[q]) +
                physics::adjoint_term(local[1], state.electron_density.d[q]) +
                physics::adjoint_term(local[2], state.length.d[q]) +
                physics::adjoint_term(g_weight, state.weight.d[q]);
    }
}

// Mirrors time_integrated_adjoint. For each sample, a direction's time-parameter changes become
// changes of T, n_e, L and the weight through the dual partials, the slab turns them into changes
// of c and B, and the weighted radiance derivatives are summed over the samples.
void ModelLinearization::time_integrated_tangent(const double* d_params, std::int32_t P,
                                                 double* d_irradiance) const {
    const std::int32_t n_el = data_->n_elements;
    const std::int32_t points = data_->integration_points;
    const double* time_params = params_ + n_el + 3;
    const auto size = static_cast<std::size_t>(n_);
    const auto np = static_cast<std::size_t>(P);
    const auto n_params = static_cast<std::size_t>(data_->n_params);
    const std::size_t n_in = static_cast<std::size_t>(n_el) + 3;
    // d_irradiance accumulates over the samples, so it is cleared first.
    std::fill(d_irradiance, d_irradiance + np * size, 0.0);
    std::vector<double> d_local(np * n_in), d_c(np * size), d_B(np * size), d_weight(np);
    for (std::int32_t k = 0; k < points; ++k) {
        poll_interrupt();
        const SampleState state(time_params, points, k);
        const physics::SlabLinearization slab = sample_slab(state);
        for (std::size_t p = 0; p < np; ++p) {
            // d is direction p's full parameter change; dt views its ten time-parameter entries at
            // n_el + 3.
            const double* d = d_params + p * n_params;
            const double* dt = d + n_el + 3;
            double* local = d_local.data() + p * n_in;
            local[0] = local[1] = local[2] = d_weight[p] = 0.0;
            // A time constant far below the sample times has a NaN partial
            // (its derivative underflows to 0·inf): only its own direction sees it.
            for (std::size_t q = 0; q < 10; ++q) {
                local[0] += physics::tangent_term(state.temperature.d[q], dt[q]);
                local[1] += physics::tangent_term(state.electron_density.d[q], dt[q]);
                local[2] += physics::tangent_term(state.length.d[q], dt[q]);
                d_weight[p] += physics::tangent_term(state.weight.d[q], dt[q]);
            }
            // Ratio changes pass through unchanged, since the sample slabs read the model's ratios
            // at 3.
            for (std::int32_t e = 0; e < n_el; ++e) local[3 + e] = d[3 + e];
        }
        slab.tangent(d_local.data(), P, d_c.data(), d_B.data());
        const std::vector<double>& B = slab.planck();
        const std::vector<double>& a = slab.absorptance();
        for (std::size_t p = 0; p < np; ++p)
            for (std::size_t j = 0; j < size; ++j) {
                const std::size_t i = p * size + j;
                const double d_radiance = a[j] * d_B[i] - B[j] * d_c[i];
                // Product rule on weight·a·B, with a moving as −c.
                d_irradiance[i] += d_radiance * state.weight.v + a[j] * B[j] * d_weight[p];
            }
    }
}

// ---- both modes --------------------------------------------------------------------

void ModelLinearization::adjoint(const double* g_irradiance, double* g_params, double* g_aki,
                                 double* g_stark) const {
    // Time-integrated models store no slabs and are handled sample by sample.
    if (data_->model_kind == LTETimeIntegratedKind)
        return time_integrated_adjoint(g_irradiance, g_params, g_aki, g_stark);
    const auto size = static_cast<std::size_t>(n_);
    // g is a working copy; for stacks it is multiplied by each slab's transmission on the way
    // down.
    std::vector<double> g(g_irradiance, g_irradiance + size), g_c(size), g_B(size);
    const bool two_time = data_->model_kind == LTETwoTimeKind;
    const std::int32_t n_el = data_->n_elements;
    const double w = two_time ? params_[n_el + 9] : 1.0;
    if (two_time) {
        // out = early·w + late·(1 − w)
        std::vector<double> early(size), late(size);
        slabs_[0].slab.radiance(early.data());
        slabs_[1].slab.radiance(late.data());
        double g_w = 0.0;
        // ∂out/∂w = early − late.
        for (std::size_t j = 0; j < size; ++j) g_w += g[j] * (early[j] - late[j]);
        g_params[n_el + 9] += g_w;
    }
    // Slabs are visited last to first, so when slab i is reached, g already carries the
    // transmissions of every slab after it.
    for (std::size_t i = slabs_.size(); i-- > 0;) {
        const MappedSlab& s = slabs_[i];
        const std::vector<double>& c = s.slab.transmission();
        const std::vector<double>& B = s.slab.planck();
        const std::vector<double>& a = s.slab.absorptance();
        // In two-time mode each slab's adjoint is scaled by its share of the blend: w for the
        // early slab, 1 − w for the late one.
        const double scale = two_time ? (i == 0 ? w : 1.0 - w) : 1.0;
        // Two-time slabs receive no radiance, so `in` is null and its term counts as zero.
        const std::vector<double>* in = two_time ? nullptr : &incoming_[i];
        // out = c·in + a·B; the absorptance a moves as −c does.
        for (std::size_t j = 0; j < size; ++j) {
            const double gj = g[j] * scale;
            // ∂out/∂c = in − B.
            g_c[j] = ((in ? (*in)[j] : 0.0) - B[j]) * gj;
            g_B[j] = a[j] * gj;
        }
        std::vector<double> local(s.inputs.size(), 0.0);
        s.slab.adjoint(g_c.data(), g_B.data(), local.data(), g_aki, g_stark);
        // Shared-composition slabs map the same ratio indices, so each slab adds its share rather
        // than overwriting.
        for (std::size_t k = 0; k < local.size(); ++k) g_params[s.inputs[k]] += local[k];
        if (!two_time)
            for (std::size_t j = 0; j < size; ++j) g[j] *= c[j];
    }
}

// Forward mode runs over the slabs in build order. For stacks, d_irradiance holds the derivative
// of the radiance leaving the slabs so far and is carried through each transmission in turn.
void ModelLinearization::tangent(const double* d_params, std::int32_t P, double* d_irradiance) const {
    if (data_->model_kind == LTETimeIntegratedKind)
        return time_integrated_tangent(d_params, P, d_irradiance);
    const auto size = static_cast<std::size_t>(n_);
    const auto np = static_cast<std::size_t>(P);
    const auto n_params = static_cast<std::size_t>(data_->n_params);
    const bool two_time = data_->model_kind == LTETwoTimeKind;
    const std::int32_t n_el = data_->n_elements;
    const double w = two_time ? params_[n_el + 9] : 1.0;
    // Cleared so that the first slab of a stack starts from a zero incoming derivative.
    std::fill(d_irradiance, d_irradiance + np * size, 0.0);
    std::vector<double> d_c(np * size), d_B(np * size), d_local, packed_c, packed_B;
    std::vector<std::size_t> active;
    for (std::size_t i = 0; i < slabs_.size(); ++i) {
        const MappedSlab& s = slabs_[i];
        const std::size_t n_in = s.inputs.size();
        // Only the directions that move this slab's inputs go through its lines
        // (a layer's Jacobian columns leave every other layer alone).
        active.clear();
        d_local.clear();
        // A direction is active when any of this slab's inputs has a nonzero entry; its entries at
        // those inputs are packed into d_local in active order. E.g. a direction that moves only
        // layer 2 is active for that slab alone.
        for (std::size_t p = 0; p < np; ++p) {
            bool moves = false;
            for (std::size_t k = 0; k < n_in; ++k)
                moves = moves || d_params[p * n_params + static_cast<std::size_t>(s.inputs[k])] != 0.0;
            if (!moves) continue;
            active.push_back(p);
            for (std::size_t k = 0; k < n_in; ++k)
                d_local.push_back(d_params[p * n_params + static_cast<std::size_t>(s.inputs[k])]);
        }
        packed_c.resize(active.size() * size);
        packed_B.resize(active.size() * size);
        // The slab works on the packed active directions only; the scatter below leaves zero
        // derivatives of c and B for inactive directions.
        s.slab.tangent(d_local.data(), static_cast<std::int32_t>(active.size()), packed_c.data(),
                       packed_B.data());
        std::fill(d_c.begin(), d_c.end(), 0.0);
        std::fill(d_B.begin(), d_B.end(), 0.0);
        for (std::size_t a = 0; a < active.size(); ++a) {
            std::copy_n(packed_c.begin() + static_cast<std::ptrdiff_t>(a * size), size,
                        d_c.begin() + static_cast<std::ptrdiff_t>(active[a] * size));
            std::copy_n(packed_B.begin() + static_cast<std::ptrdiff_t>(a * size), size,
                        d_B.begin() + static_cast<std::ptrdiff_t>(active[a] * size));
        }
        const std::vector<double>& c = s.slab.transmission();
        const std::vector<double>& B = s.slab.planck();
        const std::vector<double>& a = s.slab.absorptance();
        if (two_time) {
            const double scale = i == 0 ? w : 1.0 - w;
            const double sign = i == 0 ? 1.0 : -1.0;  // ∂(1 − w)/∂w
            for (std::size_t p = 0; p < np; ++p) {
                // dw is the direction's change of the early weight at n_el + 9.
                const double dw = d_params[p * n_params + static_cast<std::size_t>(n_el) + 9];
                for (std::size_t j = 0; j < size; ++j) {
                    const std::size_t q = p * size + j;
                    const double radiance = a[j] * B[j];
                    // Two-time slabs add independently: the scaled slab derivative plus ±dw·a·B
                    // from the blend weight.
                    d_irradiance[q] += (a[j] * d_B[q] - B[j] * d_c[q]) * scale +
                                       sign * dw * radiance;
                }
            }
            continue;
        }
        const std::vector<double>& in = incoming_[i];
        for (std::size_t p = 0; p < np; ++p)
            for (std::size_t j = 0; j < size; ++j) {
                const std::size_t q = p * size + j;
                // This is d(c·in + a·B) with da = −dc: the derivative so far is transmitted, then
                // the slab's own changes are added; inactive directions are only multiplied by c.
                d_irradiance[q] = c[j] * d_irradiance[q] + (in[j] - B[j]) * d_c[q] + a[j] * d_B[q];
            }
    }
}

}  // namespace plasmetra
