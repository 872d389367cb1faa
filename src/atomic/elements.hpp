#pragma once
/// The compiled-in periodic table and the naming of ions.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace plasmetra {

/// One chemical element: atomic number Z and atomic mass in u.
struct ElementData {
    std::int32_t atomic_number;
    double atomic_mass;
};

/// The 118 elements keyed by symbol ("H" .. "Og"). Only ever looked up with
/// `.at(symbol)`, whose failure is std::out_of_range("unordered_map::at").
extern const std::unordered_map<std::string, ElementData> ELEMENTS;

/// Roman numeral of n, greedy over M CM D CD C XC L XL X IX V IV I; 0 gives "".
std::string to_roman(std::uint32_t n);

/// Number of modelled ionization stages of an element of atomic number Z:
/// min(Z - 1, 5), so hydrogen has none and helium only its neutral stage.
inline std::uint32_t stage_count(std::int32_t atomic_number) {
    const auto z_minus_1 = static_cast<std::uint32_t>(atomic_number - 1);
    return z_minus_1 < 5u ? z_minus_1 : 5u;
}

/// Ion name of stage s (0 = neutral) of an element: "Fe" + " " + "II" for s = 1.
inline std::string ion_name(const std::string& symbol, std::uint32_t stage) {
    return symbol + " " + to_roman(stage + 1);
}

}  // namespace plasmetra
