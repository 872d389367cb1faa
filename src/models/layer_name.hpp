#pragma once
/// The names by which the layered models address a parameter of one layer:
/// "layer_" + index + "_" + the layer's own parameter name.

#include <cstdint>
#include <string>

namespace plasmetra {

/// A parameter name split at its layer prefix.
struct LayerName {
    enum class Status {
        ok,            ///< index and rest are set
        no_prefix,     ///< does not begin with "layer_"
        no_separator,  ///< no "_" after the "layer_" prefix
        bad_index,     ///< index text without digits, or above 2^64 − 1
    };
    Status status = Status::no_prefix;
    std::uint64_t index = 0;
    /// Everything after the separator; may be empty and may hold further "_".
    std::string rest;
};

/// Splits `name` into layer index and per-layer name. The separator is the first
/// "_" after the prefix. The index text between them is read as an unsigned
/// decimal number the way strtoull reads one: leading white space skipped, one
/// optional sign ("-" negates modulo 2^64), at least one digit, anything after
/// the digits ignored, values above 2^64 − 1 refused. Never throws.
LayerName split_layer_name(const std::string& name);

/// "layer_" + decimal index + "_" + name.
std::string layer_parameter_name(std::size_t index, const std::string& name);

}  // namespace plasmetra
