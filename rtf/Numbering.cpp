#include "Numbering.h"

#include <QChar>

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
        case NumberStyle::Bullet:
        case NumberStyle::Continue:
            return {};
        case NumberStyle::Decimal:
            break;
    }
    return QString::number(number);
}

}  // namespace rtf
