#pragma once
/// The atomic database: emission lines, energy levels and ionization energies of
/// ions, read from three CSV files into process-wide tables keyed by ion name.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace plasmetra {

/// One emission line. Only `aki` and `stark_mult` change after loading.
struct EmissionLine {
    double wavelength;         ///< vacuum Ritz wavelength, nm
    double aki;                ///< Einstein A coefficient, s^-1
    double ei;                 ///< lower level energy, eV
    double ek;                 ///< upper level energy, eV
    double g_i;                ///< lower level statistical weight
    double g_k;                ///< upper level statistical weight
    double stark_ref_density;  ///< electron density (cm^-3) at which the Stark fits hold
    double stark_a0;           ///< Stark width polynomial in log10(T)
    double stark_a1;
    double stark_a2;
    double stark_b0;           ///< Stark shift polynomial in log10(T)
    double stark_b1;
    double stark_b2;
    double acc;                ///< fractional accuracy of `aki`
    double stark_mult;         ///< multiplier on the Stark width, 1.0 after loading
};

/// One level of an ion.
struct EnergyLevel {
    double g;       ///< statistical weight
    double energy;  ///< eV
};

using LineTable = std::unordered_map<std::string, std::vector<EmissionLine>>;
using LevelTable = std::unordered_map<std::string, std::vector<EnergyLevel>>;
using IonizationTable = std::unordered_map<std::string, double>;

/// Current lines of each ion in file order (each ion's lines ascend in wavelength).
extern LineTable LINES;
/// Copy of LINES taken at the last load; only used to restore `aki`.
extern LineTable LINES_BACKUP;
/// Ionization energy of each ion, eV.
extern IonizationTable IONIZATION_ENERGIES;
/// Energy levels of each ion in file order.
extern LevelTable LEVELS;

/// Directory of the three database files; "databases" at start.
extern std::string DATABASE_PATH;
/// True once a load has read all three files; cleared by set_database_path and
/// reload_databases.
extern bool DATABASES_LOADED;

/// Reads the lines file at exactly `file_name` into a new table.
LineTable get_lines_data(const std::string& file_name);
/// Reads the ionization-energy file; a repeated ion name keeps its last value.
IonizationTable get_ionization_energies(const std::string& file_name);
/// Reads the levels file.
LevelTable get_levels_data(const std::string& file_name);

void set_database_path(const std::string& path);
std::string get_database_path();

/// Loads the three files from DATABASE_PATH unless already loaded. Reports on
/// standard output when verbose >= 1 (one line per ion when >= 2); a failure is
/// reported on standard error and rethrown.
void load_databases(std::int32_t verbose);
/// Clears the loaded flag and loads again with the verbose-1 report.
void reload_databases();

}  // namespace plasmetra
