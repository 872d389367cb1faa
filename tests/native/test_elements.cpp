// Element table and ion naming: native pieces the Python module does not expose.

#include <gtest/gtest.h>

#include <cctype>

#include <stdexcept>
#include <string>
#include <utility>

#include "atomic/elements.hpp"

using plasmetra::ELEMENTS;

// Greedy subtraction: 1994 is 1000 + 900 + 90 + 4, giving M CM XC IV. 0 gives an empty string, and
// 4000 gives MMMM because no numeral above M exists.
TEST(ToRoman, GreedyNumerals) {
    const std::pair<unsigned, const char*> cases[] = {
        {0, ""},     {1, "I"},      {4, "IV"},       {5, "V"},         {6, "VI"},
        {9, "IX"},   {14, "XIV"},   {40, "XL"},      {90, "XC"},       {400, "CD"},
        {1994, "MCMXCIV"}, {3999, "MMMCMXCIX"}, {4000, "MMMM"},
    };
    for (const auto& [n, numeral] : cases) EXPECT_EQ(plasmetra::to_roman(n), numeral) << n;
}

TEST(Elements, KnownRows) {
    EXPECT_EQ(ELEMENTS.at("Fe").atomic_number, 26);
    EXPECT_EQ(ELEMENTS.at("Fe").atomic_mass, 55.845);
    EXPECT_EQ(ELEMENTS.at("Og").atomic_number, 118);
    EXPECT_EQ(ELEMENTS.at("Og").atomic_mass, 294.0);
    EXPECT_EQ(ELEMENTS.at("H").atomic_number, 1);
    EXPECT_EQ(ELEMENTS.at("H").atomic_mass, 1.007);
    EXPECT_EQ(ELEMENTS.at("Ge").atomic_mass, 72.64);
    EXPECT_EQ(ELEMENTS.at("Mo").atomic_mass, 95.96);
}

TEST(Elements, TableIsCompleteAndConsistent) {
    ASSERT_EQ(ELEMENTS.size(), 118u);
    // There are 119 slots, so each atomic number from 1 to 118 indexes the array directly; slot 0
    // stays unused.
    bool seen[119] = {};
    for (const auto& [symbol, data] : ELEMENTS) {
        ASSERT_GE(data.atomic_number, 1);
        ASSERT_LE(data.atomic_number, 118);
        EXPECT_FALSE(seen[data.atomic_number]) << symbol;
        seen[data.atomic_number] = true;
        ASSERT_FALSE(symbol.empty());
        // The cast to unsigned char keeps isupper and islower defined for every byte value.
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(symbol[0]))) << symbol;
        if (symbol.size() == 2)
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(symbol[1]))) << symbol;
    }
}

TEST(Elements, UnknownSymbolsAreOutOfRange) {
    // Lookups must match exactly: a wrong case, a trailing space, an unknown symbol, an empty
    // string or an ion name all throw.
    for (const char* bad : {"fe", "Fe ", "Xx", "", "Fe II"}) {
        try {
            (void)ELEMENTS.at(bad);
            FAIL() << "no error for '" << bad << "'";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "unordered_map::at");
        }
    }
}

TEST(Elements, StageCounts) {
    const std::pair<const char*, unsigned> cases[] = {
        {"H", 0}, {"He", 1}, {"Li", 2}, {"Be", 3}, {"B", 4}, {"C", 5}, {"Fe", 5}, {"U", 5},
    };
    for (const auto& [symbol, n] : cases)
        EXPECT_EQ(plasmetra::stage_count(ELEMENTS.at(symbol).atomic_number), n) << symbol;
}

TEST(Elements, IonNames) {
    // The numeral is the stage plus one, so stage 0 gives "I".
    EXPECT_EQ(plasmetra::ion_name("Ca", 0), "Ca I");
    EXPECT_EQ(plasmetra::ion_name("Ca", 1), "Ca II");
    EXPECT_EQ(plasmetra::ion_name("Ca", 4), "Ca V");
}
