#include "atomic/multipliers.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "atomic/database.hpp"
#include "atomic/utf8.hpp"

namespace plasmetra {

namespace {

// An ion name given as bytes may be anything: the messages show it with the
// bytes that are not UTF-8 escaped.

// A NaN Einstein A gives a NaN line peak, which never passes the line-selection
// threshold: the line would drop out of every spectrum as if its factor were 0.
// So a factor that is not finite is refused before any line changes.
void require_finite(const IonValueTable& values, const char* operation) {
    for (const auto& [ion, factors] : values)
        for (std::size_t i = 0; i < factors.size(); ++i) {
            const double f = factors[i];
            if (std::isfinite(f)) continue;
            const char* shown = std::isnan(f) ? "nan" : (f > 0 ? "inf" : "-inf");
            throw std::runtime_error(std::string(operation) +
                                     ": expected a finite factor at index " +
                                     std::to_string(i) + " for '" +
                                     escape_invalid_utf8(ion) + "', got " + shown);
        }
}

// Checks every ion just before changing it, so an unknown ion or a wrong count
// leaves the ions walked before it changed and the rest untouched.
template <class Apply>
void apply_per_line(const IonValueTable& values, const char* operation, Apply apply) {
    require_finite(values, operation);
    for (const auto& [ion, factors] : values) {
        const auto it = LINES.find(ion);
        if (it == LINES.end())
            throw std::runtime_error(std::string(operation) + ": unknown ion '" +
                                     escape_invalid_utf8(ion) + "'");
        auto& lines = it->second;
        if (factors.size() != lines.size())
            throw std::runtime_error(std::string(operation) + ": expected " +
                                     std::to_string(lines.size()) + " factors for '" + ion +
                                     "', got " + std::to_string(factors.size()));
        for (std::size_t i = 0; i < lines.size(); ++i) apply(lines[i], factors[i]);
    }
}

template <class Field>
IonValueTable collect(Field field) {
    IonValueTable result;
    for (const auto& [ion, lines] : LINES) {
        auto& values = result[ion];
        values.reserve(lines.size());
        for (const auto& line : lines) values.push_back(line.*field);
    }
    return result;
}

}  // namespace

void set_aki_multipliers(const IonValueTable& multipliers) {
    apply_per_line(multipliers, "set_aki_multipliers",
                   [](EmissionLine& line, double f) { line.aki = f * line.aki; });
}

void reset_aki() {
    for (auto& [ion, lines] : LINES) {
        const auto backup = LINES_BACKUP.find(ion);
        if (backup == LINES_BACKUP.end()) continue;
        const std::size_t n = std::min(lines.size(), backup->second.size());
        for (std::size_t i = 0; i < n; ++i) lines[i].aki = backup->second[i].aki;
    }
}

void set_stark_multipliers(const IonValueTable& multipliers) {
    apply_per_line(multipliers, "set_stark_multipliers",
                   [](EmissionLine& line, double f) { line.stark_mult = f; });
}

void reset_stark() {
    for (auto& [ion, lines] : LINES)
        for (auto& line : lines) line.stark_mult = 1.0;
}

IonValueTable get_stark_multipliers() { return collect(&EmissionLine::stark_mult); }
IonValueTable get_aki_accuracies() { return collect(&EmissionLine::acc); }
IonValueTable get_aki_values() { return collect(&EmissionLine::aki); }

}  // namespace plasmetra
