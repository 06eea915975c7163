#pragma once

#include <QString>

namespace rtf {

// How a list or the notes count.
enum class NumberStyle {
    Decimal,
    UpperRoman,
    LowerRoman,
    UpperLetter,
    LowerLetter,
    Chicago,   // *, †, ‡, §, then doubled
    Bullet,    // \pnlvlblt: no number, the text before it alone
    Continue,  // \pnlvlcont: a paragraph of the item before, with no number of its own
};

// `number` (from 1) as the style writes it.
QString FormatNumber(int number, NumberStyle style);

}  // namespace rtf
