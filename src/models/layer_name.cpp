/*
 * Builds and splits the parameter names of the layered models, "layer_" + index + "_" + name.
 * split_layer_name checks the prefix, finds the separator, reads the index with read_index and
 * reports the outcome in a status instead of throwing; layer_parameter_name builds the reverse
 * form.
 */
#include "models/layer_name.hpp"

#include <limits>
#include <string_view>

namespace plasmetra {

namespace {

constexpr std::string_view prefix = "layer_";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// strtoull's reading of a decimal number, without its dependence on the locale
// and on errno. false when there is no digit or the value overflows.
bool read_index(std::string_view text, std::uint64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // An empty index text, or a sign with no digit after it, is refused: "layer__x" gives
    // bad_index.
    if (i == text.size() || !is_digit(text[i])) return false;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t v = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Overflow test before multiplying. With v = 1844674407370955161, digit 5 passes because
        // (max − 5)/10 equals v, which gives exactly 2^64 − 1; digit 6 fails because (max − 6)/10
        // is one less than v.
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    // Negation is modulo 2^64, so "-3" reads as 2^64 − 3.
    value = negative ? std::uint64_t{0} - v : v;
    return true;
}

}  // namespace

LayerName split_layer_name(const std::string& name) {
    LayerName result;
    // A name shorter than the prefix compares unequal here and gives no_prefix.
    if (name.compare(0, prefix.size(), prefix) != 0) return result;
    // The search starts after the prefix so that the "_" inside "layer_" is not taken as the
    // separator.
    const std::size_t separator = name.find('_', prefix.size());
    if (separator == std::string::npos) {
        result.status = LayerName::Status::no_separator;
        return result;
    }
    const std::string_view index_text =
        std::string_view(name).substr(prefix.size(), separator - prefix.size());
    if (!read_index(index_text, result.index)) {
        result.status = LayerName::Status::bad_index;
        return result;
    }
    // rest may be empty: "layer_2_" gives index 2 and an empty rest.
    result.rest = name.substr(separator + 1);
    result.status = LayerName::Status::ok;
    return result;
}

std::string layer_parameter_name(std::size_t index, const std::string& name) {
    return std::string(prefix) + std::to_string(index) + "_" + name;
}

}  // namespace plasmetra
