#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>

namespace rtf {

// A font whose codes draw symbols, not the letters of a code page: its 8-bit codes from 0x20,
// and the private-area characters U+F020 to U+F0FF that stand for them, as the Unicode
// characters it draws.
struct SymbolFont {
    const char* name;
    std::array<char32_t, 224> chars;  // from 0x20; 0: the font draws nothing there

    // The character the code draws, or 0.
    char32_t Draws(unsigned code) const;
    QString Decode(QByteArrayView bytes) const;
};

// The symbol font of that name (as the font table gives it, any case), or null.
const SymbolFont* FindSymbolFont(QStringView name);

}  // namespace rtf
