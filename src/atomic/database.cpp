/*
 * Fills the process-wide line, level and ionization tables from three CSV files under
 * DATABASE_PATH. Each get_ function builds a new table through a csv::Reader that finds its
 * columns by name. load_databases assigns the tables in the order lines, backup, ionization
 * energies, levels, and sets DATABASES_LOADED only after all three succeed. A failure part-way
 * therefore leaves the earlier tables replaced and the flag unset. set_database_path and
 * reload_databases clear the flag so that the next load reads the files again.
 */
#include "atomic/database.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <iostream>
#include <utility>

#include "atomic/csv_reader.hpp"
#include "atomic/elements.hpp"

namespace plasmetra {

LineTable LINES;
LineTable LINES_BACKUP;
IonizationTable IONIZATION_ENERGIES;
LevelTable LEVELS;
std::string DATABASE_PATH = "databases";
bool DATABASES_LOADED = false;

namespace {

// EmissionLine fields in the order of the lines file's numeric columns.
constexpr std::array<double EmissionLine::*, 14> line_columns{
    &EmissionLine::wavelength, &EmissionLine::aki,      &EmissionLine::ei,
    &EmissionLine::ek,         &EmissionLine::g_i,      &EmissionLine::g_k,
    &EmissionLine::stark_ref_density, &EmissionLine::stark_a0, &EmissionLine::stark_a1,
    &EmissionLine::stark_a2,   &EmissionLine::stark_b0, &EmissionLine::stark_b1,
    &EmissionLine::stark_b2,   &EmissionLine::acc,
};

}  // namespace

// Requested columns from index 2 on follow the order of line_columns; column c + 2 goes into field
// line_columns[c], so a new field needs its name and its pointer at matching positions.
LineTable get_lines_data(const std::string& file_name) {
    csv::Reader reader(file_name,
                       {"element", "sp_num", "ritz_wl_vac(nm)", "Aki(s^-1)", "Ei(eV)", "Ek(eV)",
                        "g_i", "g_k", "N (cm-3)", "electron a0", "electron a1", "electron a2",
                        "electron b0", "electron b1", "electron b2", "Acc"});
    LineTable table;
    while (reader.next_row()) {
        // read_text requires valid UTF-8 because the element becomes part of the table key.
        const std::string_view element = reader.read_text(0);
        const std::int32_t sp_num = reader.read_int32(1);
        // A spectrum number is 1 for a neutral atom; a negative one would name the
        // ion with billions of "M" (it is taken as unsigned), so it is refused.
        if (sp_num < 0) reader.fail_negative(1);
        EmissionLine line{};
        for (std::size_t c = 0; c < line_columns.size(); ++c)
            line.*line_columns[c] = reader.read_double(c + 2);
        // stark_mult is not a column in the file, so every line starts with a multiplier of 1.0.
        line.stark_mult = 1.0;
        // The key joins the element, a blank and to_roman of the spectrum number; lines of the
        // same ion are appended in file order.
        std::string ion(element);
        ion += ' ';
        ion += to_roman(static_cast<std::uint32_t>(sp_num));
        table[std::move(ion)].push_back(line);
    }
    return table;
}

IonizationTable get_ionization_energies(const std::string& file_name) {
    csv::Reader reader(file_name, {"Sp. Name", "Ionization Energy (b) (eV)"});
    IonizationTable table;
    while (reader.next_row()) table[std::string(reader.read_text(0))] = reader.read_double(1);
    return table;
}

LevelTable get_levels_data(const std::string& file_name) {
    // The accessors index in this request order (0 is g, 1 the level, 2 the name), not in the
    // file's column order.
    csv::Reader reader(file_name, {"g", "Level (eV)", "Sp. Name"});
    LevelTable table;
    while (reader.next_row())
        table[std::string(reader.read_text(2))].push_back(
            EnergyLevel{reader.read_double(0), reader.read_double(1)});
    return table;
}

// This only clears the flag; the tables keep their contents until load_databases runs again.
void set_database_path(const std::string& path) {
    DATABASE_PATH = path;
    DATABASES_LOADED = false;
}

std::string get_database_path() { return DATABASE_PATH; }

namespace {

void print_report(std::int32_t verbose) {
    std::cout << "✓ Databases loaded successfully!" << std::endl;
    std::int32_t total = 0;
    for (const auto& [ion, lines] : LINES) total += static_cast<std::int32_t>(lines.size());
    if (verbose >= 2) {
        // The per-ion listing is sorted by name, because an unordered_map has no fixed order.
        std::vector<std::pair<std::string, std::size_t>> counts;
        counts.reserve(LINES.size());
        for (const auto& [ion, lines] : LINES) counts.emplace_back(ion, lines.size());
        std::sort(counts.begin(), counts.end());
        for (const auto& [ion, n] : counts)
            std::cout << "  " << ion << ": " << n << " lines" << std::endl;
    }
    std::cout << "  Lines: " << total << " lines across " << LINES.size() << " ions"
              << std::endl;
    std::cout << "  Ionization energies: " << IONIZATION_ENERGIES.size() << " entries"
              << std::endl;
    std::cout << "  Levels: " << LEVELS.size() << " ions" << std::endl;
}

}  // namespace

void load_databases(std::int32_t verbose) {
    // Once the tables are loaded this returns at once, whatever verbose is, so nothing is printed
    // twice.
    if (DATABASES_LOADED) return;
    if (verbose > 0) std::cout << "Loading databases from: " << DATABASE_PATH << std::endl;
    try {
        // Each table is replaced only once its file has been read completely.
        LINES = get_lines_data(DATABASE_PATH + "/lines_processed_all.csv");
        // The backup is copied as soon as the lines are read, so it holds the file's values before
        // any later change to aki.
        LINES_BACKUP = LINES;
        IONIZATION_ENERGIES =
            get_ionization_energies(DATABASE_PATH + "/ionization_energies_processed.csv");
        LEVELS = get_levels_data(DATABASE_PATH + "/levels_processed.csv");
        DATABASES_LOADED = true;
        // With verbose 0 or below, a successful load prints nothing.
        if (verbose <= 0) return;
        print_report(verbose);
    } catch (const std::exception& e) {
        std::cerr << "❌ Error loading databases: " << e.what() << std::endl;
        // After printing, the error is rethrown, so callers still see it and DATABASES_LOADED
        // stays false.
        throw;
    }
}

void reload_databases() {
    // Clearing the flag first makes load_databases read all three files again from the current
    // path.
    DATABASES_LOADED = false;
    load_databases(1);
}

}  // namespace plasmetra
