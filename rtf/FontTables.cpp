// The header's font and colour tables.
#include <QColor>

#include <algorithm>

#include "Decoding.h"
#include "ReaderState.h"
#include "SymbolFonts.h"
#include "Words.h"

namespace rtf {
namespace {

constexpr std::size_t kMaxTableEntries = 4096;  // fonts and colours; further entries are ignored
constexpr qsizetype kMaxFontNameLength = 256;   // the rest of a longer name is dropped

}  // namespace

void ReaderState::ApplyHeader(const Word& word, int value) {
    switch (word.act) {
        case Act::DocumentCodePage:
            // A word with a code page of its own wins over the parameter; a negative parameter
            // becomes 0, which EncodingOf() takes as none given.
            header_.codePage = word.value != 0 ? word.value : std::max(value, 0);
            break;
        case Act::DefaultFont:
            header_.defaultFont = value;
            break;
        case Act::FontCharset:
            if (Font* font = CurrentFont()) {
                // Fills only a gap, while FontCodePage overwrites: a nonzero code page from that
                // word holds whichever of the two comes first.
                if (font->codePage == 0) {
                    font->codePage = CodePageOfCharset(value);
                }
            }
            break;
        case Act::FontCodePage:
            if (Font* font = CurrentFont()) {
                font->codePage = value;
            }
            break;
        case Act::Red:
        case Act::Green:
        case Act::Blue:
            // The index needs Red, Green and Blue to stay consecutive in Act.
            colorParts_[int(word.act) - int(Act::Red)] = std::clamp(value, 0, 255);
            colorSet_ = true;
            break;
        default:
            break;
    }
}

void ReaderState::StartFont(int number) {
    // Comes before the number changes, since CurrentEncoding() goes by currentFont_ in the font
    // table.
    decoder_.Flush();
    currentFont_ = number;
    fontNameDone_ = false;
    // A number seen before keeps its entry, and more name text is appended to it; past the limit
    // CurrentFont() finds none and the font's words are ignored.
    if (!header_.fonts.contains(number) && header_.fonts.size() < kMaxTableEntries) {
        header_.fonts.emplace(number, Font{});
    }
}

Font* ReaderState::CurrentFont() {
    const auto found = header_.fonts.find(currentFont_);
    return state_.destination == Destination::FontTable && found != header_.fonts.end()
               ? &found->second
               : nullptr;
}

void ReaderState::FontName(QString text) {
    Font* font = CurrentFont();
    if (!font || fontNameDone_) {
        return;
    }
    DropStructure(text);
    // A name of 250 characters takes 6 more.
    const qsizetype room = kMaxFontNameLength - font->name.size();
    font->name.append(QStringView(text).first(std::min(text.size(), room)));
    // Looked up again with each piece, as a name may come in several.
    font->symbols = FindSymbolFont(font->name);
}

void ReaderState::EndColor() {
    if (header_.colors.size() < kMaxTableEntries) {
        // An entry without components still takes its place as an invalid colour, so the indexes
        // of later ones hold.
        header_.colors.push_back(colorSet_ ? QColor(colorParts_[0], colorParts_[1], colorParts_[2])
                                           : QColor());
    }
    colorParts_[0] = colorParts_[1] = colorParts_[2] = 0;
    colorSet_ = false;
}

}  // namespace rtf
