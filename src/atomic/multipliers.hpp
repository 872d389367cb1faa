#pragma once
/// Per-line adjustments of the loaded atomic data: Einstein A factors and Stark
/// width multipliers, keyed by ion name with one value per line in LINES order.

#include <string>
#include <unordered_map>
#include <vector>

namespace plasmetra {

using IonValueTable = std::unordered_map<std::string, std::vector<double>>;

/// Multiplies each named ion's `aki` values by the given factors. A factor that is
/// NaN or infinite is refused (std::runtime_error) before any line changes.
void set_aki_multipliers(const IonValueTable& multipliers);
/// Restores every `aki` from LINES_BACKUP.
void reset_aki();
/// Sets each named ion's `stark_mult` values; refuses NaN and infinite values as
/// set_aki_multipliers does.
void set_stark_multipliers(const IonValueTable& multipliers);
/// Sets every `stark_mult` to 1.0.
void reset_stark();

IonValueTable get_stark_multipliers();
IonValueTable get_aki_accuracies();
IonValueTable get_aki_values();

}  // namespace plasmetra
