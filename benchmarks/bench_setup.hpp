#pragma once
// What every benchmark program shares: its command line (--database DIR
// [--repeat N]) and loading the atomic database it times against.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "atomic/database.hpp"

namespace bench {

/// Parses the command line and loads the database; exits with status 2 on bad
/// usage. Returns the number of repetitions.
inline int setup(int argc, char** argv) {
    std::string database;
    int repeat = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--database") == 0) database = argv[i + 1];
        else if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
    }
    if (database.empty() || repeat < 1) {
        std::fprintf(stderr, "usage: %s --database DIR [--repeat N]\n", argv[0]);
        std::exit(2);
    }
    plasmetra::set_database_path(database);
    plasmetra::load_databases(0);
    return repeat;
}

}  // namespace bench
