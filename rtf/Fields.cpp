// Fields, characters of symbol fonts and the code page of text.
#include "Fields.h"

#include <QStringList>

#include <algorithm>

#include "DocumentSink.h"
#include "Properties.h"
#include "ReaderState.h"
#include "SymbolFonts.h"

namespace rtf {
namespace {

constexpr qsizetype kMaxInstruction = 256;  // of a field's instruction; the rest is not read

// The instruction's words: blanks part them, quotes keep a name of several words together.
QStringList InstructionWords(QStringView instruction) {
    QStringList words;
    QString word;
    bool quoted = false;
    bool any = false;
    for (const QChar c : instruction) {
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c.isSpace() && !quoted) {
            if (any) {
                words.append(std::exchange(word, {}));
            }
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) {
        words.append(word);
    }
    return words;
}

}  // namespace

std::optional<SymbolField> ParseSymbolField(QStringView instruction) {
    const QStringList words = InstructionWords(instruction);
    if (words.size() < 2 || words[0].compare(u"SYMBOL", Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    bool ok = false;
    const QString& number = words[1];
    const uint code = number.startsWith(u"0x", Qt::CaseInsensitive)
                          ? number.sliced(2).toUInt(&ok, 16)
                          : number.toUInt(&ok, 10);
    if (!ok || code == 0 || code > 0x10FFFF) {
        return std::nullopt;
    }
    SymbolField field;
    field.code = code;
    for (qsizetype i = 2; i < words.size(); ++i) {
        const QString& word = words[i];
        const bool hasValue = i + 1 < words.size();
        if (word.compare(u"\\f", Qt::CaseInsensitive) == 0 && hasValue) {
            field.font = words[++i];
        } else if (word.compare(u"\\s", Qt::CaseInsensitive) == 0 && hasValue) {
            field.points = std::clamp(words[++i].toInt(), 0, kMaxSize / 2);
        } else if (word.compare(u"\\u", Qt::CaseInsensitive) == 0) {
            field.unicode = true;
        } else if (word.compare(u"\\j", Qt::CaseInsensitive) == 0) {
            field.shiftJis = true;
        } else if (word.compare(u"\\a", Qt::CaseInsensitive) == 0) {
            field.shiftJis = field.unicode = false;
        }
    }
    return field;
}

// A second \field in the group of one starts it anew: one field a group.
void ReaderState::StartField() {
    if (std::exchange(state_.field, true)) {
        fields_.back() = {};
    } else {
        fields_.emplace_back();
    }
}

void ReaderState::FieldInstructionText(QStringView text) {
    QString& instruction = fields_.back().instruction;
    instruction.append(text.first(
        std::min(text.size(), std::max(kMaxInstruction - instruction.size(), qsizetype(0)))));
}

// A field whose result showed nothing: a SYMBOL field shows its character, in the look of the
// field, in the font and at the size it names (the field's group is left after this).
void ReaderState::EndField() {
    const PendingField field = std::move(fields_.back());
    fields_.pop_back();
    if (field.shown) {
        if (!fields_.empty()) {
            fields_.back().shown = true;
        }
        return;
    }
    const std::optional<SymbolField> symbol = ParseSymbolField(field.instruction);
    if (!symbol || !Shown()) {
        return;
    }
    CharProps& chars = state_.chars;
    if (symbol->points > 0) {
        chars.size = std::clamp(symbol->points * 2, kMinSize, kMaxSize);
    }
    for (const auto& [number, font] : header_.fonts) {
        if (!symbol->font.isEmpty() &&
            font.name.trimmed().compare(symbol->font, Qt::CaseInsensitive) == 0) {
            chars.font = number;
            break;
        }
    }
    Encoding encoding = CurrentEncoding();
    if (!symbol->font.isEmpty()) {
        encoding.symbols = FindSymbolFont(symbol->font);
    }
    char32_t code = symbol->code;
    if (encoding.symbols && code >= 0xF020 && code <= 0xF0FF) {
        code -= 0xF000;
    }
    if (symbol->unicode || (code > 0xFF && !symbol->shiftJis)) {
        const char32_t drawn = encoding.symbols ? encoding.symbols->Draws(code) : 0;
        const char32_t shown = drawn != 0 ? drawn : code;
        Text(QString::fromUcs4(&shown, 1));
        return;
    }
    QByteArray bytes;
    if (code > 0xFF) {
        encoding = {932, nullptr};
        bytes.append(char(code >> 8));
    }
    bytes.append(char(code & 0xFF));
    Text(decoder_.Decode(bytes, encoding));
}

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

// A symbol font's bytes are its symbols, the document's default font included (writers number
// fonts in the order of use: a document that begins with a symbol has its font at \f0); other
// bytes are in the font's code page, else the document's, else the system's.
Encoding ReaderState::CurrentEncoding() const {
    if (state_.destination == Destination::FontTable) {
        return {EncodingOf(header_.FindFont(currentFont_)).codePage, nullptr};
    }
    Encoding encoding = EncodingOf(header_.FontOf(state_.chars));
    // A field's instruction is words in any font.
    if (state_.destination == Destination::FieldInstruction) {
        encoding.symbols = nullptr;
    }
    return encoding;
}

Encoding ReaderState::EncodingOf(const Font* font) const {
    Encoding encoding;
    encoding.codePage = font && font->codePage != 0 ? font->codePage
                        : header_.codePage != 0     ? header_.codePage
                                                    : systemCodePage_;
    encoding.symbols = font ? font->symbols : nullptr;
    return encoding;
}

}  // namespace rtf
