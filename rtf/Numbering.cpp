#include "Numbering.h"

#include <QChar>

#include <algorithm>
#include <limits>

namespace rtf {
namespace {

constexpr int kMaxRoman = 3999;  // past it, decimal: no roman numeral has a letter for more

struct RomanDigit {
    int value;
    const char* letters;
};
constexpr RomanDigit kRoman[] = {
    {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
    {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"},
};

constexpr char16_t kChicago[] = {u'*', u'\u2020', u'\u2021', u'\u00A7'};

constexpr std::size_t kMaxLists = 4096;  // lists and \ls numbers; later ones are not numbered
constexpr qsizetype kMaxLevelText = 64;  // characters of a level's number

// \levelnfcN: the styles of numbers a list level may have, by N. Words (one, first) are shown
// as digits, and the scripts' own numbers too; 23 is a bullet, 255 no number.
struct NfcStyle {
    int nfc;
    NumberStyle style;
};
constexpr NfcStyle kNfcStyles[] = {
    {0, NumberStyle::Decimal},     {1, NumberStyle::UpperRoman},  {2, NumberStyle::LowerRoman},
    {3, NumberStyle::UpperLetter}, {4, NumberStyle::LowerLetter}, {22, NumberStyle::LeadingZero},
    {23, NumberStyle::Bullet},     {255, NumberStyle::Bullet},
};

QString Roman(int number) {
    QString text;
    for (const RomanDigit& digit : kRoman) {
        for (; number >= digit.value; number -= digit.value) {
            text += QLatin1StringView(digit.letters);
        }
    }
    return text;
}

// A, B, ... Z, AA, BB, ...: the letter, repeated once more each round of the alphabet.
QString Letters(int number) {
    const int round = (number - 1) / 26;
    return QString(round + 1, QChar(u'A' + (number - 1) % 26));
}

}  // namespace

QString FormatNumber(int number, NumberStyle style) {
    if (number < 1) {
        return QString::number(number);
    }
    switch (style) {
        case NumberStyle::UpperRoman:
            return number <= kMaxRoman ? Roman(number) : QString::number(number);
        case NumberStyle::LowerRoman:
            return number <= kMaxRoman ? Roman(number).toLower() : QString::number(number);
        case NumberStyle::UpperLetter:
            return number <= 26 * 64 ? Letters(number) : QString::number(number);
        case NumberStyle::LowerLetter:
            return number <= 26 * 64 ? Letters(number).toLower() : QString::number(number);
        case NumberStyle::Chicago: {
            const int round = (number - 1) / 4;
            return round < 64 ? QString(round + 1, QChar(kChicago[(number - 1) % 4]))
                              : QString::number(number);
        }
        case NumberStyle::LeadingZero:
            return number < 10 ? u'0' + QString::number(number) : QString::number(number);
        case NumberStyle::Bullet:
        case NumberStyle::Continue:
            return {};
        case NumberStyle::Decimal:
            break;
    }
    return QString::number(number);
}

NumberStyle LevelStyle(int nfc) {
    const auto found = std::find_if(std::begin(kNfcStyles), std::end(kNfcStyles),
                                    [nfc](const NfcStyle& entry) { return entry.nfc == nfc; });
    return found != std::end(kNfcStyles) ? found->style : NumberStyle::Decimal;
}

void SetLevelText(ListLevel& level, QStringView text, std::optional<QStringView> numbers) {
    level.text.clear();
    level.places.clear();
    if (text.isEmpty()) {
        return;
    }
    const qsizetype length = std::min<qsizetype>(text.front().unicode(), kMaxLevelText);
    level.text = text.sliced(1).first(std::min(length, text.size() - 1)).toString();
    const auto placeholder = [&level](qsizetype place) {
        return place >= 0 && place < level.text.size() && level.text[place].unicode() < kListLevels;
    };
    if (numbers) {
        for (const QChar number : *numbers) {
            if (const qsizetype place = qsizetype(number.unicode()) - 1;
                placeholder(place) && !std::ranges::count(level.places, place)) {
                level.places.push_back(place);
            }
        }
        std::ranges::sort(level.places);
    } else {
        for (qsizetype place = 0; place < level.text.size(); ++place) {
            if (placeholder(place)) {
                level.places.push_back(place);
            }
        }
    }
}

void ListTable::AddList(int id, Levels levels) {
    if (!levels.empty() && (lists_.contains(id) || lists_.size() < kMaxLists)) {
        lists_[id] = std::move(levels);
    }
}

void ListTable::AddOverride(int ls, int id, const Restarts& restarts) {
    if (overrides_.contains(ls) || overrides_.size() < kMaxLists) {
        overrides_[ls] = Override{id, restarts};
    }
}

std::optional<QString> ListTable::Next(int ls, int level) {
    const auto override = overrides_.find(ls);
    if (override == overrides_.end()) {
        return std::nullopt;
    }
    const auto list = lists_.find(override->second.id);
    if (list == lists_.end()) {
        return std::nullopt;
    }
    const Levels& levels = list->second;
    level = std::clamp(level, 0, int(levels.size()) - 1);
    Count& count = counts_[override->second.id];
    Override& by = override->second;
    if (by.restarts[level] && !by.restarted[level]) {
        by.restarted[level] = true;
        count.numbers[level] = *by.restarts[level];
    } else if (count.counted[level]) {
        count.numbers[level] =
            std::min(count.numbers[level], std::numeric_limits<int>::max() - 1) + 1;
    } else {
        count.numbers[level] = levels[level].start;
    }
    count.counted[level] = true;
    std::fill(count.counted.begin() + level + 1, count.counted.end(), false);

    const ListLevel& shown = levels[level];
    QString label;
    qsizetype from = 0;
    for (const qsizetype place : shown.places) {
        label += QStringView(shown.text).sliced(from, place - from);
        const int of = std::min(int(shown.text[place].unicode()), int(levels.size()) - 1);
        const int number = count.counted[of] ? count.numbers[of] : levels[of].start;
        label += FormatNumber(number, levels[of].style);
        from = place + 1;
    }
    label += QStringView(shown.text).sliced(from);
    return label + shown.follow;
}

}  // namespace rtf
