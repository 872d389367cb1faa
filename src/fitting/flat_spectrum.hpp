#pragma once
/// The simulated spectrum of the flat pipeline: a model kernel followed by an
/// instrument step, for every pair of model traits and instrument traits.
///
/// compute_y_sim<Model>(params, aki_values, stark_multipliers, data, y_sim) fills
/// y_sim (n_out values, zeros on entry) with the spectrum simulated on the output
/// wavelengths. The double and dual instances of all twenty pairs live in the
/// flat_instances_*.cpp files; flat_spectrum_impl.hpp has the bodies.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fitting/enzyme_const_data.hpp"
#include "fitting/flat_models.hpp"
#include "physics/dual.hpp"

namespace plasmetra {

struct GenericInstrumentTraits {
    static constexpr std::int32_t kind = GenericSpectrometerKind;
    template <class Model, class T>
    static void compute_y_sim(const T* params, const T* aki_values, const T* stark_multipliers,
                              const EnzymeConstData* data, std::vector<T>& y_sim);
};

struct SlopingInstrumentTraits {
    static constexpr std::int32_t kind = SlopingSpectrometerKind;
    template <class Model, class T>
    static void compute_y_sim(const T* params, const T* aki_values, const T* stark_multipliers,
                              const EnzymeConstData* data, std::vector<T>& y_sim);
};

/// The three detectors, each a generic spectrometer with a Gaussian kernel on its
/// own fine grid, the VIO and VISNIR ones times scale_vio and scale_visnir (the
/// last entries of params). Outputs outside every detector are left as they are.
struct ChemCamInstrumentTraits {
    static constexpr std::int32_t kind = ChemCamKind;
    template <class Model, class T>
    static void compute_y_sim(const T* params, const T* aki_values, const T* stark_multipliers,
                              const EnzymeConstData* data, std::vector<T>& y_sim);
};

/// The model evaluated on the output wavelengths themselves, integrated directly.
struct AryelleInstrumentTraits {
    static constexpr std::int32_t kind = AryelleKind;
    template <class Model, class T>
    static void compute_y_sim(const T* params, const T* aki_values, const T* stark_multipliers,
                              const EnzymeConstData* data, std::vector<T>& y_sim);
};

/// Calls f.template operator()<Model, Instrument>() for the traits of the given
/// kinds; std::runtime_error for a pair the flat pipeline does not have.
template <class F>
decltype(auto) dispatch_traits(std::int32_t model_kind, std::int32_t instrument_kind, F&& f);

// The instances of the library: double, and dual numbers of these widths.
#define PLASMETRA_FLAT_DUAL_WIDTHS(X) X(1)

#define PLASMETRA_FLAT_Y_SIM(EXTERN, INSTRUMENT, MODEL, T)                                  \
    EXTERN template void INSTRUMENT::compute_y_sim<MODEL, T>(const T*, const T*, const T*, \
                                                             const EnzymeConstData*,        \
                                                             std::vector<T>&);
#define PLASMETRA_FLAT_Y_SIM_MODELS(EXTERN, INSTRUMENT, T)                        \
    PLASMETRA_FLAT_Y_SIM(EXTERN, INSTRUMENT, LTEModelTraits, T)                   \
    PLASMETRA_FLAT_Y_SIM(EXTERN, INSTRUMENT, LTELayersTraits, T)                  \
    PLASMETRA_FLAT_Y_SIM(EXTERN, INSTRUMENT, LTESharedLayersTraits, T)            \
    PLASMETRA_FLAT_Y_SIM(EXTERN, INSTRUMENT, LTETimeIntegratedTraits, T)          \
    PLASMETRA_FLAT_Y_SIM(EXTERN, INSTRUMENT, LTETwoTimeTraits, T)
/// Every compute_y_sim of scalar type T (twenty functions).
#define PLASMETRA_FLAT_Y_SIM_ALL(EXTERN, T)                          \
    PLASMETRA_FLAT_Y_SIM_MODELS(EXTERN, GenericInstrumentTraits, T)  \
    PLASMETRA_FLAT_Y_SIM_MODELS(EXTERN, SlopingInstrumentTraits, T)  \
    PLASMETRA_FLAT_Y_SIM_MODELS(EXTERN, ChemCamInstrumentTraits, T)  \
    PLASMETRA_FLAT_Y_SIM_MODELS(EXTERN, AryelleInstrumentTraits, T)

PLASMETRA_FLAT_Y_SIM_ALL(extern, double)
#define PLASMETRA_FLAT_Y_SIM_DUAL(N) PLASMETRA_FLAT_Y_SIM_ALL(extern, physics::Dual<N>)
PLASMETRA_FLAT_DUAL_WIDTHS(PLASMETRA_FLAT_Y_SIM_DUAL)
#undef PLASMETRA_FLAT_Y_SIM_DUAL

// ---- dispatch --------------------------------------------------------------------

template <class F>
decltype(auto) dispatch_traits(std::int32_t model_kind, std::int32_t instrument_kind, F&& f) {
    auto with_model = [&]<class Model>() -> decltype(auto) {
        switch (instrument_kind) {
            case GenericSpectrometerKind:
                return f.template operator()<Model, GenericInstrumentTraits>();
            case SlopingSpectrometerKind:
                return f.template operator()<Model, SlopingInstrumentTraits>();
            case ChemCamKind: return f.template operator()<Model, ChemCamInstrumentTraits>();
            case AryelleKind: return f.template operator()<Model, AryelleInstrumentTraits>();
            default: throw std::runtime_error("the flat pipeline has no instrument of kind " +
                                              std::to_string(instrument_kind));
        }
    };
    switch (model_kind) {
        case LTEModelKind: return with_model.template operator()<LTEModelTraits>();
        case LTELayersKind: return with_model.template operator()<LTELayersTraits>();
        case LTESharedLayersKind: return with_model.template operator()<LTESharedLayersTraits>();
        case LTETimeIntegratedKind:
            return with_model.template operator()<LTETimeIntegratedTraits>();
        case LTETwoTimeKind: return with_model.template operator()<LTETwoTimeTraits>();
        default: throw std::runtime_error("the flat pipeline has no model of kind " +
                                          std::to_string(model_kind));
    }
}

}  // namespace plasmetra
