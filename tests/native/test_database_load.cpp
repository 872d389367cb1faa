// Which tables a failed load replaces, and limits of the CSV reader that are
// impractical to reach from Python.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "atomic/csv_reader.hpp"
#include "atomic/database.hpp"

namespace fs = std::filesystem;
using namespace plasmetra;

namespace {

// Header row of the lines table; write_all appends exactly one data row with the same sixteen
// columns after it.
const char* const lines_header =
    "element,sp_num,ritz_wl_vac(nm),Aki(s^-1),Ei(eV),Ek(eV),g_i,g_k,N (cm-3),electron a0,"
    "electron a1,electron a2,electron b0,electron b1,electron b2,Acc\n";

// Fixture that gives each test its own directory and, on teardown, empties the global tables and
// points the database path back at "databases", so that no rows or path leak into the next test.
class DatabaseDir : public ::testing::Test {
protected:
    void SetUp() override {
        // The name comes from the current test, so two tests never write into the same directory.
        dir_ = fs::temp_directory_path() /
               ("plasmetra-" + std::string(::testing::UnitTest::GetInstance()
                                               ->current_test_info()->name()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        // The tables are globals that load_databases fills, so they must be cleared here or the
        // next test would see these rows.
        LINES.clear();
        LINES_BACKUP.clear();
        IONIZATION_ENERGIES.clear();
        LEVELS.clear();
        set_database_path("databases");
    }
    void write(const std::string& name, const std::string& text) {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before any later load reads it.
        std::ofstream(dir_ / name) << text;
    }
    // A complete database whose every table holds one entry named after `tag`.
    void write_all(const std::string& element, const std::string& ion) {
        // The element goes into the lines row while the ion name keys the ionization and levels
        // rows; the test below looks up "Ca I" in every table after writing element "Ca" and ion
        // "Ca I".
        write("lines_processed_all.csv",
              std::string(lines_header) + element + ",1,400,1e7,0,3,1,3,1e16,-1,0,0,0,0,0,0.1\n");
        write("ionization_energies_processed.csv",
              "Sp. Name,Ionization Energy (b) (eV)\n" + ion + ",7.9\n");
        write("levels_processed.csv", "g,Level (eV),Sp. Name\n1,0," + ion + "\n");
    }
    void load() {
        // The path must be set before loading, since load_databases reads from whatever path is
        // current.
        set_database_path(dir_.string());
        load_databases(0);
    }
    fs::path dir_;
};

}  // namespace

TEST_F(DatabaseDir, FailureInEachFileReplacesOnlyTheTablesReadBefore) {
    struct Case {
        const char* broken_file;
        bool lines_new, ionization_new, levels_new;
    };
    // The cases follow the load order lines, ionization, levels: a broken file leaves only the
    // tables read before it holding Ca. For example, a broken levels file leaves Ca in lines and
    // ionization but Fe in levels.
    const Case cases[] = {
        {"lines_processed_all.csv", false, false, false},
        {"ionization_energies_processed.csv", true, false, false},
        {"levels_processed.csv", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken_file);
        // A complete Fe load first, so that every table has old content that a partial reload
        // could either keep or replace.
        write_all("Fe", "Fe I");
        load();
        write_all("Ca", "Ca I");
        // A header without the expected columns makes the reader throw csv::Error with a "Missing
        // column" message.
        write(c.broken_file, "no header we know\n");
        testing::internal::CaptureStderr();
        EXPECT_THROW(load(), csv::Error);
        const std::string err = testing::internal::GetCapturedStderr();
        // rfind with position 0 returns 0 only when stderr begins with this prefix.
        EXPECT_EQ(err.rfind("❌ Error loading databases: Missing column", 0), 0u) << err;
        EXPECT_FALSE(DATABASES_LOADED);
        EXPECT_EQ(LINES.count("Ca I") == 1, c.lines_new);
        EXPECT_EQ(LINES_BACKUP.count("Ca I") == 1, c.lines_new);
        EXPECT_EQ(IONIZATION_ENERGIES.count("Ca I") == 1, c.ionization_new);
        EXPECT_EQ(LEVELS.count("Ca I") == 1, c.levels_new);
        EXPECT_EQ(LEVELS.count("Fe I") == 1, !c.levels_new);
    }
}

TEST_F(DatabaseDir, RepeatedIonizationEntryKeepsTheLast) {
    // Duplicate ionization keys overwrite, so 6.2 is kept, while duplicate level keys append, so
    // both rows remain.
    write("ie.csv", "Sp. Name,Ionization Energy (b) (eV)\nCa I,6.1\nCa I,6.2\n");
    EXPECT_EQ(get_ionization_energies((dir_ / "ie.csv").string()).at("Ca I"), 6.2);
    write("lv.csv", "Sp. Name,g,Level (eV)\nCa I,1,0\nCa I,1,0\n");
    EXPECT_EQ(get_levels_data((dir_ / "lv.csv").string()).at("Ca I").size(), 2u);
}

TEST_F(DatabaseDir, OverlongLineIsRefused) {
    const std::string long_name(csv::max_line_length + 10, 'x');
    write("ie.csv", "Sp. Name,Ionization Energy (b) (eV)\nCa I,6.1\n" + long_name + ",1\n");
    try {
        get_ionization_energies((dir_ / "ie.csv").string());
        FAIL() << "no error";
    } catch (const csv::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Line number 3 in file \"" + (dir_ / "ie.csv").string() +
                                             "\" exceeds the maximum length of 2^24-1.");
    }
}

TEST_F(DatabaseDir, LastLineWithoutLineEnd) {
    // CRLF line ends and a final line without any line end still give two rows.
    write("ie.csv", "Sp. Name,Ionization Energy (b) (eV)\r\nCa I,6.1\r\nCa II,11.9");
    const auto table = get_ionization_energies((dir_ / "ie.csv").string());
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("Ca II"), 11.9);
}

TEST_F(DatabaseDir, DirectoryInPlaceOfAFile) {
    // The path exists but is a directory, so the open fails and the error carries the system's
    // reason.
    fs::create_directories(dir_ / "ie.csv");
    try {
        get_ionization_energies((dir_ / "ie.csv").string());
        FAIL() << "no error";
    } catch (const csv::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Can not open file \"" + (dir_ / "ie.csv").string() +
                                             "\" because \"Is a directory\".");
    }
}
