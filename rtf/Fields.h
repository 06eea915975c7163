#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace rtf {

// The character a SYMBOL field's instruction names: `SYMBOL 97 \f "Symbol" \s 12`.
struct SymbolField {
    char32_t code = 0;
    QString font;           // \f: the font whose character it is; empty: the text's
    int points = 0;         // \s: its size, 72 at most (as text is shown); 0: the text's
    bool unicode = false;   // \u: the code is Unicode's
    bool shiftJis = false;  // \j: the code is of Shift-JIS
    bool operator==(const SymbolField&) const = default;
};

// The SYMBOL field of an instruction (its number in decimal or as 0x hex), or none.
std::optional<SymbolField> ParseSymbolField(QStringView instruction);

}  // namespace rtf
