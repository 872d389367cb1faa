/*
 * Linearizes the flat simulation at one parameter point for reverse (adjoint) and forward
 * (tangent) derivatives. The constructor splits the work into stages, each a model linearization
 * on its own grid followed by one instrument step, and records the simulated spectrum in y_sim_.
 * adjoint pulls output gradients back through each stage's instrument and then its model. tangent
 * pushes parameter directions through the model and then the instrument. ChemCam stages put a
 * per-detector scale between the instrument and the output.
 */
#include "fitting/flat_linearization.hpp"

#include <algorithm>
#include <optional>
#include <variant>

#include "fitting/param_vector.hpp"

namespace plasmetra {

// One grid's chain: the model linearization produces the irradiance on that grid, and the
// instrument maps it to outputs. The monostate alternative stands for no instrument: it reports
// zero outputs and its derivative calls do nothing.
struct FlatLinearization::Stage {
    std::int64_t n_grid = 0;
    ModelLinearization model;
    std::variant<std::monostate, UniformGridConvolution, SlopingInstrumentLinearization,
                 AryelleInstrumentLinearization>
        instrument;
    // ChemCam detectors: where their outputs go, their scale's parameter (−1 for
    // the fixed UV scale) and their unscaled outputs.
    std::int64_t out_offset = 0;
    std::int64_t scale_index = -1;
    double scale = 1.0;
    // The detector's outputs before scaling. It is empty for every non-ChemCam stage, which is how
    // adjoint and tangent tell the two kinds apart.
    std::vector<double> unscaled;

    Stage(const double* params, const double* aki, const double* stark, const EnzymeConstData& data,
          const std::vector<double>& grid, std::vector<double>& irradiance)
        : n_grid(static_cast<std::int64_t>(grid.size())),
          model(params, aki, stark, &data, grid.data(), n_grid, irradiance) {}

    std::int64_t n_out() const {
        return std::visit(
            [](const auto& step) -> std::int64_t {
                if constexpr (std::is_same_v<std::decay_t<decltype(step)>, std::monostate>)
                    return 0;
                else
                    return step.n_out();
            },
            instrument);
    }
    void instrument_adjoint(const double* gy, double* g_irradiance) const {
        std::visit(
            [&](const auto& step) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(step)>, std::monostate>)
                    step.adjoint(gy, g_irradiance);
            },
            instrument);
    }
    void instrument_tangent(const double* d_irradiance, double* dy) const {
        std::visit(
            [&](const auto& step) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(step)>, std::monostate>)
                    step.tangent(d_irradiance, dy);
            },
            instrument);
    }
};

FlatLinearization::FlatLinearization(const EnzymeConstData& data, const double* params,
                                     const double* aki_values, const double* stark_multipliers)
    : data_(data), params_(params), y_sim_(static_cast<std::size_t>(data.n_out), 0.0) {
    std::vector<double> irradiance;
    // Stages are held through unique_ptr, so the returned reference keeps a fixed address as
    // stages_ grows. All stages share one irradiance buffer, so each instrument is built from
    // irradiance.data() right after its own stage is added.
    auto add = [&](const std::vector<double>& grid) -> Stage& {
        stages_.push_back(std::make_unique<Stage>(params, aki_values, stark_multipliers, data, grid,
                                                  irradiance));
        return *stages_.back();
    };
    switch (data.instrument_kind) {
        case GenericSpectrometerKind: {
            Stage& s = add(data.fine_wavelengths);
            s.instrument = UniformGridConvolution::generic(data, irradiance.data(), y_sim_.data());
            break;
        }
        case SlopingSpectrometerKind: {
            Stage& s = add(data.fine_wavelengths);
            s.instrument.emplace<SlopingInstrumentLinearization>(data, irradiance.data(), y_sim_.data());
            break;
        }
        case AryelleKind: {
            Stage& s = add(data.out_wavelengths);
            s.instrument.emplace<AryelleInstrumentLinearization>(data, irradiance.data(), y_sim_.data());
            break;
        }
        case ChemCamKind: {
            // Scale parameters follow the model block and the optional scale_factor. With a model
            // block of 10 and use_scale_factor set, first_scale is 11, so VIO reads params[11] and
            // VISNIR reads params[12].
            const std::int64_t first_scale = model_block_length(data) + (data.use_scale_factor ? 1 : 0);
            for (std::size_t r = 0; r < data.ccd_ranges.size() && r < 3; ++r) {
                const EnzymeConstData::CCDRange& range = data.ccd_ranges[r];
                // An empty detector is skipped but still uses up its r, so each scale index stays
                // tied to the detector's position.
                if (range.n_out <= 0) continue;
                Stage& s = add(range.fine_wavelengths);
                s.unscaled.resize(static_cast<std::size_t>(range.n_out));
                s.instrument = UniformGridConvolution::detector(range, irradiance.data(), s.unscaled.data());
                s.out_offset = range.out_offset;
                s.scale_index = r == 0 ? -1 : first_scale + static_cast<std::int64_t>(r) - 1;
                s.scale = s.scale_index < 0 ? 1.0 : params[s.scale_index];
                for (std::size_t j = 0; j < s.unscaled.size(); ++j)
                    y_sim_[static_cast<std::size_t>(s.out_offset) + j] = s.unscaled[j] * s.scale;
            }
            break;
        }
        // An unknown kind builds no stage: y_sim_ stays all zero, adjoint adds nothing and tangent
        // returns zeros.
        default: break;
    }
}

FlatLinearization::~FlatLinearization() = default;

void FlatLinearization::adjoint(const double* gy, double* g_params, double* g_aki,
                                double* g_stark) const {
    std::vector<double> g_irradiance, g_unscaled;
    for (const auto& stage : stages_) {
        const Stage& s = *stage;
        const double* g_out = gy;
        // For a scaled output, the gradient reaches the instrument multiplied by scale. The
        // scale's own gradient is the sum of g · unscaled, and it is added only for VIO and
        // VISNIR, because UV's scale is fixed.
        if (!s.unscaled.empty()) {
            // y = unscaled · scale
            g_unscaled.resize(s.unscaled.size());
            double g_scale = 0.0;
            for (std::size_t j = 0; j < s.unscaled.size(); ++j) {
                const double g = gy[static_cast<std::size_t>(s.out_offset) + j];
                g_unscaled[j] = g * s.scale;
                g_scale += g * s.unscaled[j];
            }
            if (s.scale_index >= 0) g_params[s.scale_index] += g_scale;
            g_out = g_unscaled.data();
        }
        // The buffer is resized to this stage's grid and zeroed before the instrument adjoint
        // writes into it, since the ChemCam detectors' grids differ.
        g_irradiance.assign(static_cast<std::size_t>(s.n_grid), 0.0);
        s.instrument_adjoint(g_out, g_irradiance.data());
        s.model.adjoint(g_irradiance.data(), g_params, g_aki, g_stark);
    }
}

void FlatLinearization::tangent(const double* d_params, std::int32_t P, double* dy) const {
    const auto n_out = static_cast<std::size_t>(data_.n_out);
    const auto np = static_cast<std::size_t>(P < 0 ? 0 : P);
    const auto n_params = static_cast<std::size_t>(data_.n_params);
    // dy is zeroed first because ChemCam stages write only their own output ranges, and an unknown
    // instrument writes nothing.
    std::fill(dy, dy + np * n_out, 0.0);
    std::vector<double> d_irradiance, d_unscaled;
    for (const auto& stage : stages_) {
        const Stage& s = *stage;
        const auto n_grid = static_cast<std::size_t>(s.n_grid);
        // d_irradiance holds P directions of n_grid values each, dy holds P columns of n_out
        // values, and d_params holds P rows of n_params values.
        d_irradiance.resize(np * n_grid);
        s.model.tangent(d_params, P, d_irradiance.data());
        for (std::size_t p = 0; p < np; ++p) {
            double* column = dy + p * n_out;
            if (s.unscaled.empty()) {
                s.instrument_tangent(d_irradiance.data() + p * n_grid, column);
                continue;
            }
            d_unscaled.resize(s.unscaled.size());
            s.instrument_tangent(d_irradiance.data() + p * n_grid, d_unscaled.data());
            // This is the tangent of the product, d_unscaled · scale + unscaled · d_scale, where
            // the fixed UV scale has a d_scale of 0.
            const double d_scale = s.scale_index < 0 ? 0.0 : d_params[p * n_params + static_cast<std::size_t>(s.scale_index)];
            for (std::size_t j = 0; j < s.unscaled.size(); ++j)
                column[static_cast<std::size_t>(s.out_offset) + j] =
                    d_unscaled[j] * s.scale + s.unscaled[j] * d_scale;
        }
    }
}

}  // namespace plasmetra
