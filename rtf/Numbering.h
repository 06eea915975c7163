#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace rtf {

// How a list or the notes count.
enum class NumberStyle {
    Decimal,
    UpperRoman,
    LowerRoman,
    UpperLetter,
    LowerLetter,
    Chicago,      // *, †, ‡, §, then doubled
    Bullet,       // \pnlvlblt: no number, the text before it alone
    Continue,     // \pnlvlcont: a paragraph of the item before, with no number of its own
    LeadingZero,  // 01, 02, ... 10
};

// `number` (from 1) as the style writes it.
QString FormatNumber(int number, NumberStyle style);

// The style of a list level's \levelnfcN.
NumberStyle LevelStyle(int nfc);

inline constexpr int kListLevels = 9;

// A level of a list of the list table (\listlevel): its number's text, the levels' numbers in
// it at their placeholders.
struct ListLevel {
    NumberStyle style = NumberStyle::Decimal;
    int start = 1;
    QString text;                   // \leveltext without its length
    std::vector<qsizetype> places;  // where in text a level's number stands: its level, 0 to 8
    QString follow = QStringLiteral("\t");
};

// A \leveltext as the file writes it, its first character its length; `numbers`: the places
// of \levelnumbers, counted from that length as 0; without them, every character below 9 is one.
void SetLevelText(ListLevel& level, QStringView text, std::optional<QStringView> numbers);

// The lists of the list table and the \ls numbers that name them, and how far each list has
// counted: a list's number is counted at each level, a level's going back to its start once a
// level above it has counted on, and a \ls that numbers a level anew (\lfolevel) restarts it
// where it first numbers it.
class ListTable {
public:
    using Levels = std::vector<ListLevel>;
    using Restarts = std::array<std::optional<int>, kListLevels>;

    void AddList(int id, Levels levels);
    void AddOverride(int ls, int id, const Restarts& restarts);
    // The number of the next paragraph of \ls `ls` at `level`, counted, or none where the
    // table has no such list.
    std::optional<QString> Next(int ls, int level);

private:
    struct Override {
        int id = 0;
        Restarts restarts;
        std::array<bool, kListLevels> restarted{};
    };
    struct Count {
        std::array<int, kListLevels> numbers{};
        std::array<bool, kListLevels> counted{};
    };

    std::map<int, Levels> lists_;
    std::map<int, Override> overrides_;
    std::map<int, Count> counts_;
};

}  // namespace rtf
