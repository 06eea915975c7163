// Characters of symbol fonts and the code page of text.
#include "ReaderState.h"
#include "SymbolFonts.h"

namespace rtf {

void ReaderState::Unicode(int value) {
    skip_ = state_.unicodeSkip;
    if (value < 0) {
        value += 65536;
    }
    if (value <= 0 || value > 0x10FFFF) {
        return;
    }
    char32_t codePoint = char32_t(value);
    // A symbol font's codes, written as the private-area characters that stand for them: never
    // letters, whichever way the font was chosen.
    const Font* font = header_.FontOf(state_.chars);
    if (const SymbolFont* symbols = font ? font->symbols : nullptr;
        symbols && state_.destination != Destination::FontTable && codePoint >= 0xF020 &&
        codePoint <= 0xF0FF) {
        if (const char32_t drawn = symbols->Draws(codePoint - 0xF000); drawn != 0) {
            codePoint = drawn;
        }
    }
    Decoded(QString::fromUcs4(&codePoint, 1));
}

// A symbol font's bytes are its symbols where the text chose the font itself (a document's
// default font of symbols holds letters); other bytes are in the font's code page, else the
// document's, else the system's.
Encoding ReaderState::CurrentEncoding() const {
    const bool fontTable = state_.destination == Destination::FontTable;
    const Font* font = fontTable ? header_.FindFont(currentFont_) : header_.FontOf(state_.chars);
    Encoding encoding;
    encoding.codePage = font && font->codePage != 0 ? font->codePage
                        : header_.codePage != 0     ? header_.codePage
                                                    : systemCodePage_;
    if (font && !fontTable && state_.chars.font >= 0 && state_.chars.font != header_.defaultFont) {
        encoding.symbols = font->symbols;
    }
    return encoding;
}

}  // namespace rtf
