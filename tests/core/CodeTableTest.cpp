#include "core/CodeTable.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Fixture.h"

namespace zorvane {
namespace {

using test::Bytes;
using test::Cp1251Letter;
using test::Cp866Letter;

// A run of source bytes mapped onto a run of targets that starts at `target`.
struct Row {
    int first;
    int last;
    int target;
};

// The two tables as they read, row by row.
constexpr Row kDosToWinRows[] = {
    {0x00, 0x7F, 0x00},  // never looked up
    {0x80, 0xAF, 0xC0},  // А..Я, а..п
    {0xB0, 0xC3, 0xB0},  // shading and box drawing
    {0xC4, 0xC4, 0x97},  // single horizontal line -> em dash
    {0xC5, 0xDF, 0xC5},  // box drawing and blocks
    {0xE0, 0xEF, 0xF0},  // р..я
    {0xF0, 0xF0, 0xA8},  // Ё
    {0xF1, 0xF1, 0xB8},  // ё
    {0xF2, 0xFE, 0xF2},  // Ukrainian and Belarusian letters, signs
    {0xFF, 0xFF, 0xA9},  // no-break space -> copyright sign
};

constexpr Row kWinToDosRows[] = {
    {0x00, 0x7F, 0x00},                      // never looked up
    {0x80, 0x96, 0x80},                      // Serbian and Macedonian letters, quotes, ...
    {0x97, 0x97, 0xC4},                      // em dash -> single horizontal line
    {0x98, 0xA7, 0x98}, {0xA8, 0xA8, 0xF0},  // Ё
    {0xA9, 0xA9, 0xFF},                      // copyright sign -> no-break space
    {0xAA, 0xB7, 0xAA}, {0xB8, 0xB8, 0xF1},  // ё
    {0xB9, 0xBF, 0xB9}, {0xC0, 0xEF, 0x80},  // А..Я, а..п
    {0xF0, 0xFF, 0xE0},                      // р..я
};

template <std::size_t N>
std::array<int, 256> Expand(const Row (&rows)[N]) {
    std::array<int, 256> table;
    table.fill(-1);
    for (const Row& row : rows) {
        for (int b = row.first; b <= row.last; ++b) {
            EXPECT_EQ(table[b], -1) << "rows overlap at " << b;
            table[b] = row.target + (b - row.first);
        }
    }
    return table;
}

// Byte ranges as the round-trip statements list them.
std::set<int> Ranges(std::initializer_list<std::pair<int, int>> ranges) {
    std::set<int> bytes;
    for (auto [first, last] : ranges) {
        for (int b = first; b <= last; ++b)
            bytes.insert(b);
    }
    return bytes;
}

const std::set<int> kDosRoundTripFails =
    Ranges({{0xB8, 0xB8}, {0xC0, 0xC3}, {0xC5, 0xDF}, {0xF2, 0xFE}});
const std::set<int> kWinRoundTripFails = Ranges({{0x80, 0x96}, {0x98, 0xA7}, {0xAA, 0xAF}});

std::uint8_t Recode(const CodeTable& table, int b) {
    return RecodeByte(table, static_cast<std::uint8_t>(b));
}

struct TableCase {
    const char* name;
    const CodeTable* table;
    std::array<int, 256> expected;
};

TEST(CodeTableTest, EveryByteInBothDirectionsMatchesTheTable) {
    const TableCase cases[] = {
        {"DosToWin", &DosToWin, Expand(kDosToWinRows)},
        {"WinToDos", &WinToDos, Expand(kWinToDosRows)},
    };
    for (const auto& c : cases) {
        for (int b = 0; b < 256; ++b) {
            ASSERT_NE(c.expected[b], -1) << "rows leave out " << b;
            EXPECT_EQ(Recode(*c.table, b), c.expected[b]) << c.name << " of 0x" << std::hex << b;
        }
        // Stored as (target - 0x80), so nothing in the upper half maps below it.
        for (int i = 0; i < 128; ++i) {
            EXPECT_EQ((*c.table)[i], c.expected[0x80 + i] - 0x80) << c.name << " entry " << i;
            EXPECT_LT((*c.table)[i], 0x80) << c.name << " entry " << i;
        }
    }
}

TEST(CodeTableTest, RoundTripsFailExactlyOnTheStatedSets) {
    ASSERT_EQ(kDosRoundTripFails.size(), 45u);
    ASSERT_EQ(kWinRoundTripFails.size(), 45u);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(Recode(WinToDos, Recode(DosToWin, b)) == b, kDosRoundTripFails.count(b) == 0)
            << "DOS->Win->DOS of 0x" << std::hex << b;
        EXPECT_EQ(Recode(DosToWin, Recode(WinToDos, b)) == b, kWinRoundTripFails.count(b) == 0)
            << "Win->DOS->Win of 0x" << std::hex << b;
    }
}

TEST(CodeTableTest, CyrillicLettersFollowTheStandardCodePages) {
    const auto letters = test::CyrillicLetters();
    ASSERT_EQ(letters.size(), 66u);
    std::set<int> dosLetters;
    std::set<int> winLetters;
    for (char32_t u : letters) {
        const int dos = Cp866Letter(u);
        const int win = Cp1251Letter(u);
        dosLetters.insert(dos);
        winLetters.insert(win);
        EXPECT_EQ(Recode(DosToWin, dos), win) << "U+" << std::hex << static_cast<unsigned>(u);
        EXPECT_EQ(Recode(WinToDos, win), dos) << "U+" << std::hex << static_cast<unsigned>(u);
        EXPECT_EQ(kDosRoundTripFails.count(dos), 0u);
        EXPECT_EQ(kWinRoundTripFails.count(win), 0u);
    }
    EXPECT_EQ(dosLetters.size(), 66u);
    EXPECT_EQ(winLetters.size(), 66u);
}

struct ByteCase {
    const char* name;
    const CodeTable* table;
    int in;
    int out;
};

TEST(CodeTableTest, EdgeBytes) {
    const ByteCase cases[] = {
        {"0x7F passes DosToWin", &DosToWin, 0x7F, 0x7F},
        {"0x7F passes WinToDos", &WinToDos, 0x7F, 0x7F},
        {"0x80 is a letter", &DosToWin, 0x80, 0xC0},
        {"horizontal line to em dash", &DosToWin, 0xC4, 0x97},
        {"em dash to horizontal line", &WinToDos, 0x97, 0xC4},
        {"no-break space to copyright", &DosToWin, 0xFF, 0xA9},
        {"copyright to no-break space", &WinToDos, 0xA9, 0xFF},
        {"box corner passes DosToWin", &DosToWin, 0xC0, 0xC0},
        {"box corner becomes А in WinToDos", &WinToDos, 0xC0, 0x80},
        {"DosToWin twice on а", &DosToWin, Recode(DosToWin, 0xA0), 0xF0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Recode(*c.table, c.in), c.out) << c.name;
    }
}

TEST(CodeTableTest, LookupStartsAt0x80) {
    CodeTable marked;
    marked.fill(0x55);
    EXPECT_EQ(Recode(marked, 0x00), 0x00);
    EXPECT_EQ(Recode(marked, 0x7F), 0x7F);
    EXPECT_EQ(Recode(marked, 0x80), 0xD5);
    EXPECT_EQ(Recode(marked, 0xFF), 0xD5);
}

TEST(CodeTableTest, RecodeStringRecodesEveryByteInPlace) {
    std::string all = test::AllBytes();
    std::string expected;
    for (unsigned char c : all)
        expected.push_back(static_cast<char>(Recode(WinToDos, c)));
    RecodeString(WinToDos, all);
    EXPECT_EQ(all, expected);

    std::string text = test::Dos(U"Ёлки, Привет мир! ёж\r\n");
    RecodeString(DosToWin, text);
    EXPECT_EQ(text, test::Win(U"Ёлки, Привет мир! ёж\r\n"));

    std::string empty;
    RecodeString(DosToWin, empty);
    EXPECT_TRUE(empty.empty());
}

// Blocks are recoded many bytes at a time: every length, alignment and table must give what
// RecodeByte gives byte by byte, in place or into another buffer.
TEST(CodeTableTest, BlockRecodingMatchesByteRecoding) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> entry(0, 127);
    std::vector<CodeTable> tables = {DosToWin, WinToDos};
    for (int t = 0; t < 4; ++t) {
        CodeTable table;
        for (auto& e : table)
            e = static_cast<std::uint8_t>(entry(random));
        tables.push_back(table);
    }
    const std::string noise = test::AllBytes() + test::AllBytes() + test::NoiseText(300, 9) +
                              Bytes({0x1A, 0x80, 0xFF, 0x7F});
    for (const Recoder& recoder : AvailableRecoders()) {
        SCOPED_TRACE(recoder.name);
        for (const CodeTable& table : tables) {
            for (std::size_t offset : {0u, 1u, 7u, 31u}) {
                for (std::size_t n = 0; n + offset <= noise.size(); n += n < 70 ? 1 : 37) {
                    const std::string in = noise.substr(offset, n);
                    std::string expected;
                    for (unsigned char c : in)
                        expected.push_back(static_cast<char>(RecodeByte(table, c)));
                    std::string out(n + 2, '#');
                    recoder.recode(table, in.data(), out.data() + 1, n);
                    ASSERT_EQ(out.substr(1, n), expected)
                        << "offset " << offset << ", " << n << " bytes";
                    ASSERT_EQ(out.front(), '#');
                    ASSERT_EQ(out.back(), '#') << "wrote past the end";
                    std::string inPlace = in;
                    recoder.recode(table, inPlace.data(), inPlace.data(), n);
                    ASSERT_EQ(inPlace, expected) << "in place, " << n << " bytes";
                }
            }
        }
    }
}

}  // namespace
}  // namespace zorvane
