#pragma once
/// The element list that orders the element ratios of the flat pipeline, and the
/// parameter vector: every free quantity of an experiment at a fixed position.
///
/// Layout: the model block (by model kind), then scale_factor under
/// OptimizedScaleNorm, then scale_vio and scale_visnir for a ChemCam.

#include <cstdint>
#include <string>
#include <vector>

#include "fitting/enzyme_const_data.hpp"
#include "fitting/experiment.hpp"

namespace plasmetra {

/// The element symbols of the experiment's model in byte-wise order (for an
/// LTELayers those of its first layer).
std::vector<std::string> get_element_names(const Experiment& experiment);

/// Length of the model block of `params` for the block's model kind and counts:
/// n_el + 3, (n_el + 3)·L, 3·L + n_el, n_el + 13, n_el + 10; 0 for another kind.
std::int64_t model_block_length(std::int32_t model_kind, std::int64_t n_elements,
                                std::int64_t n_layers);
inline std::int64_t model_block_length(const EnzymeConstData& data) {
    return model_block_length(data.model_kind, data.n_elements, data.n_layers);
}

/// n_params of the block: the model block, plus scale_factor, plus the two ChemCam
/// scales.
std::int32_t parameter_count(const EnzymeConstData& data);

/// The current values of the experiment at every position of the parameter
/// vector laid out for `data` (built from the same experiment). An LTELayers
/// layer that lacks a symbol of the first layer is std::out_of_range "map::at".
std::vector<double> build_param_vector(const Experiment& experiment, const EnzymeConstData& data);

/// The name of every position of the parameter vector, in order.
std::vector<std::string> parameter_names(const Experiment& experiment, const EnzymeConstData& data);

}  // namespace plasmetra
