#include "ReaderState.h"

#include <QChar>

#include <algorithm>

#include "DocumentSink.h"
#include "Words.h"
#include "rtf/ToolkitError.h"

namespace rtf {
namespace {

constexpr std::size_t kMaxTableEntries = 4096;  // fonts and colours; further entries are ignored
constexpr qsizetype kMaxFontNameLength = 256;   // the rest of a longer name is dropped
constexpr int kMaxIndent = 31680;               // twips: 22 inches, the widest page
constexpr std::size_t kMaxTabs = 64;            // tab stops of one paragraph; more are ignored
constexpr std::size_t kMaxCellEdges = 64;       // cells of a row definition; more are ignored
constexpr qsizetype kMaxPropertyName = 64;      // a shape property's name; longer ones match none
constexpr std::size_t kMaxBlankPieces = 64;     // blank pieces of a list's number held back
// Bytes of text are decoded in pieces of about this many, so that what is dropped (past a
// bound, hidden, or never text) is dropped as it is read, not first collected whole. A piece
// ends after a byte that is a character of its own in every code page; where none comes, at
// kMaxPiece, which cuts a character of two bytes only in a file of no real writer.
constexpr qsizetype kPiece = 4096;
constexpr qsizetype kMaxPiece = 16 * kPiece;

// Below '0' no byte is part of a character of two bytes, in UTF-8 or any double-byte code page
// (their second bytes start at 0x31).
bool EndsCharacter(char c) {
    return static_cast<unsigned char>(c) < '0';
}

}  // namespace

void ReaderState::Read(Tokenizer& tokens) {
    while (!sink_.Full()) {
        const Token token = tokens.Next();
        switch (token.kind) {
            case Token::Kind::End:
                // A document cut short still shows what it had.
                FlushBytes();
                Finish();
                return;
            case Token::Kind::GroupOpen:
                FlushBytes();
                OpenGroup();
                break;
            case Token::Kind::GroupClose:
                FlushBytes();
                if (groups_.size() == 1) {
                    // The end of the document: whatever follows is not part of it.
                    Finish();
                    return;
                }
                CloseGroup();
                break;
            case Token::Kind::Word:
                ControlWord(token);
                continue;
            case Token::Kind::Symbol:
                Symbol(token.symbol);
                continue;
            case Token::Kind::Byte:
                Byte(token.symbol);
                break;
            case Token::Kind::Text:
                Bytes(token.bytes);
                break;
            case Token::Kind::Binary:
                // Raw bytes: never text, and counted as one character when skipping a \u
                // fallback.
                FlushBytes();
                if (skip_ > 0) {
                    --skip_;
                }
                groupStart_ = false;
                break;
        }
        starred_ = false;  // \* applies to the control word right after it
    }
    FlushBytes();
    Finish();
}

void ReaderState::OpenGroup() {
    skip_ = 0;
    if (groups_.size() >= maxDepth_) {
        throw ToolkitError("Failed to Load Stream");
    }
    groups_.push_back(state_);
    groupStart_ = true;
}

void ReaderState::CloseGroup() {
    skip_ = 0;
    const bool listText = state_.listText;
    state_ = groups_.back();
    groups_.pop_back();
    if (listText && !state_.listText) {
        blankListText_.clear();
        listTextShown_ = false;
    }
}

void ReaderState::Symbol(char c) {
    starred_ = false;
    FlushBytes();
    if (Skipping()) {
        return;
    }
    const bool atGroupStart = groupStart_;
    groupStart_ = false;
    switch (c) {
        case '\\':
        case '{':
        case '}':
            Text(QChar(c));
            break;
        case '~':
            Text(QChar(QChar::Nbsp));
            break;
        case '-':
            Text(QChar(QChar::SoftHyphen));
            break;
        case '_':
            Text(QChar(0x2011));
            break;
        case '\t':
            Text(QChar('\t'));
            break;
        case '\r':
        case '\n':
            Paragraph();
            break;
        // What follows is skipped unless it is a destination known to be shown here.
        case '*':
            if (atGroupStart && state_.destination != Destination::Upr &&
                state_.destination != Destination::Shape) {
                starredFrom_ = state_.destination;
                starred_ = true;
                state_.destination = Destination::Skip;
            }
            break;
        default:
            break;
    }
}

void ReaderState::ControlWord(const Token& token) {
    FlushBytes();
    if (Skipping()) {
        return;
    }
    groupStart_ = false;
    const bool starred = std::exchange(starred_, false);
    if (token.ignored) {
        return;
    }
    const Word* word = FindWord(token.name);
    if (!word) {
        return;
    }
    if (starred) {
        if (!ShownAfterStar(word->act, starredFrom_)) {
            return;
        }
        state_.destination = starredFrom_;
    }
    Apply(*word, token.hasParameter, token.parameter);
}

// A destination that shows its text where it stands, also when written after \* (as AbiWord
// writes \fldrslt).
bool ReaderState::ShownAfterStar(Act act, Destination from) {
    switch (act) {
        case Act::FieldResult:
            return from == Destination::Text;
        case Act::Result:
            return from == Destination::Object;
        default:
            return false;
    }
}

void ReaderState::Apply(const Word& word, bool hasParameter, int value) {
    if (word.act <= Act::LastOfCharacters) {
        ApplyCharacter(word, hasParameter, value);
    } else if (word.act <= Act::LastOfParagraphs) {
        ApplyParagraph(word, value);
    } else if (word.act <= Act::LastOfDestinations) {
        ApplyDestination(word);
    } else {
        ApplyTable(word, value);
    }
}

void ReaderState::ApplyCharacter(const Word& word, bool hasParameter, int value) {
    CharProps& chars = state_.chars;
    const bool on = !hasParameter || value != 0;
    switch (word.act) {
        case Act::Bold:
            chars.bold = on;
            break;
        case Act::Italic:
            chars.italic = on;
            break;
        case Act::Underline:
            chars.underline = on;
            break;
        case Act::UnderlineNone:
            chars.underline = false;
            break;
        case Act::Strike:
            chars.strike = on;
            break;
        case Act::Hidden:
            chars.hidden = on;
            break;
        case Act::Deleted:
            chars.deleted = on;
            break;
        case Act::Superscript:
            chars.vertical = 1;
            break;
        case Act::Subscript:
            chars.vertical = -1;
            break;
        case Act::NoSuperSub:
            chars.vertical = 0;
            break;
        case Act::Plain:
            chars = CharProps{};
            break;
        case Act::FontSize:
            chars.size = hasParameter ? std::clamp(value, kMinSize, kMaxSize) : kDefaultSize;
            break;
        case Act::Font:
            if (state_.destination == Destination::FontTable) {
                StartFont(value);
            } else {
                chars.font = value;
            }
            break;
        case Act::Color:
            chars.color = value;
            break;
        case Act::Highlight:
        case Act::Background:
            chars.background = value;
            break;
        default:
            break;
    }
}

void ReaderState::ApplyParagraph(const Word& word, int value) {
    ParagraphProps& paragraph = state_.paragraph;
    switch (word.act) {
        case Act::Pard:
            paragraph = ParagraphProps{};
            break;
        case Act::Align:
            paragraph.alignment = Qt::Alignment(word.value);
            break;
        case Act::LeftIndent:
            paragraph.leftIndent = std::clamp(value, -kMaxIndent, kMaxIndent);
            break;
        case Act::FirstIndent:
            paragraph.firstIndent = std::clamp(value, -kMaxIndent, kMaxIndent);
            break;
        case Act::TabStop:
            if (paragraph.tabs.size() < kMaxTabs) {
                paragraph.tabs.push_back(std::clamp(value, 0, kMaxIndent));
            }
            break;
        case Act::InTable:
            paragraph.inTable = true;
            break;
        case Act::Paragraph:
            Paragraph();
            break;
        case Act::Cell:
            if (state_.destination == Destination::Text) {
                sink_.Cell(state_.chars, paragraph);
            }
            break;
        // Every writer marks each paragraph of a cell; what follows a row without the mark is
        // no longer in the table.
        case Act::Row:
            if (state_.destination == Destination::Text) {
                sink_.Row(state_.chars, paragraph);
                paragraph.inTable = false;
            }
            break;
        case Act::Insert:
            Text(QChar(char16_t(word.value)));
            break;
        // The footnote is not shown, its mark in the text is: the notes' number, counted.
        case Act::FootnoteMark:
            if (Shown()) {
                Text(QString::number(++footnoteMarks_));
            }
            break;
        case Act::Unicode:
            Unicode(value);
            break;
        case Act::UnicodeSkip:
            state_.unicodeSkip = std::max(value, 0);
            break;
        default:
            break;
    }
}

void ReaderState::ApplyDestination(const Word& word) {
    Destination& destination = state_.destination;
    switch (word.act) {
        case Act::Skip:
            destination = Destination::Skip;
            break;
        case Act::Object:
            Enter(Destination::Object);
            break;
        case Act::Result:
            if (destination == Destination::Object) {
                destination = Destination::Text;
            }
            break;
        case Act::FieldResult:
            break;  // shown where the field is, a destination of its own only after \*
        case Act::ListText:
            if (destination == Destination::Text) {
                state_.listText = true;
            }
            break;
        // Of the two versions in \upr, the Unicode one.
        case Act::Upr:
            Enter(Destination::Upr);
            break;
        case Act::UnicodeVersion:
            if (destination == Destination::Upr) {
                destination = Destination::Text;
            }
            break;
        // A shape's text is in \shptxt; \shprslt holds it again for readers without shapes.
        case Act::Shape:
            Enter(Destination::Shape);
            break;
        case Act::ShapeText:
            if (destination == Destination::Shape) {
                destination = Destination::Text;
            }
            break;
        case Act::ShapeResult:
            if (destination != Destination::Text) {
                destination = Destination::Skip;
            }
            break;
        // Of a shape's properties, only the text of its fontwork is shown: LibreOffice writes
        // it nowhere else.
        case Act::ShapeProperty:
            destination =
                destination == Destination::Shape ? Destination::ShapeProperty : Destination::Skip;
            propertyName_.clear();
            break;
        case Act::PropertyName:
            destination = destination == Destination::ShapeProperty ? Destination::PropertyName
                                                                    : Destination::Skip;
            break;
        case Act::PropertyValue:
            destination =
                destination == Destination::ShapeProperty && propertyName_ == "gtextUNICODE"
                    ? Destination::Text
                    : Destination::Skip;
            break;
        case Act::FontTable:
            Enter(Destination::FontTable);
            break;
        case Act::ColorTable:
            Enter(Destination::ColorTable);
            break;
        default:
            break;
    }
}

void ReaderState::ApplyTable(const Word& word, int value) {
    switch (word.act) {
        case Act::DocumentCodePage:
            tables_.codePage = word.value != 0 ? word.value : value;
            break;
        case Act::DefaultFont:
            tables_.defaultFont = value;
            break;
        case Act::FontCharset:
            if (Font* font = CurrentFont()) {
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
            colorParts_[int(word.act) - int(Act::Red)] = std::clamp(value, 0, 255);
            colorSet_ = true;
            break;
        case Act::RowDefaults:
            tables_.cellEdges.clear();
            break;
        case Act::CellEdge:
            if (tables_.cellEdges.size() < kMaxCellEdges) {
                tables_.cellEdges.push_back(std::clamp(value, 0, kMaxIndent));
            }
            break;
        default:
            break;
    }
}

// Only text opens into another destination: what is skipped stays skipped whole.
void ReaderState::Enter(Destination destination) {
    state_.destination = state_.destination == Destination::Text ? destination : Destination::Skip;
}

// Bytes of text in the current code page, joined with their neighbours so that a double-byte
// character written as two \'hh decodes as one.
void ReaderState::Bytes(QByteArrayView bytes) {
    groupStart_ = false;
    const qsizetype skipped = std::min(qsizetype(skip_), bytes.size());
    skip_ -= int(skipped);
    bytes = bytes.sliced(skipped);
    while (!bytes.isEmpty()) {
        switch (state_.destination) {
            case Destination::Text:
                TextBytes(bytes);
                return;
            case Destination::FontTable: {
                const auto end = std::find(bytes.begin(), bytes.end(), ';');
                TextBytes(bytes.first(end - bytes.begin()));
                if (end == bytes.end()) {
                    return;
                }
                FlushBytes();
                fontNameDone_ = true;
                bytes = bytes.sliced(end - bytes.begin() + 1);
                break;
            }
            case Destination::ColorTable:
                for (const char c : bytes) {
                    if (c == ';') {
                        EndColor();
                    }
                }
                return;
            case Destination::PropertyName:
                propertyName_.append(
                    bytes.first(std::min(bytes.size(), kMaxPropertyName - propertyName_.size())));
                return;
            case Destination::Skip:
            case Destination::Object:
            case Destination::Upr:
            case Destination::Shape:
            case Destination::ShapeProperty:
                return;
        }
    }
}

void ReaderState::Byte(char c) {
    Bytes(QByteArrayView(&c, 1));
}

void ReaderState::TextBytes(QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    const int codePage = CurrentCodePage();
    if (!bytes_.isEmpty() && codePage != bytesCodePage_) {
        FlushBytes();
    }
    bytesCodePage_ = codePage;
    while (!bytes.isEmpty()) {
        // The bytes held were searched for a piece's end already: the search goes on from the
        // new ones, or a file of \'hh would be searched again at each byte.
        qsizetype from = std::max(kPiece - 1, bytes_.size());
        const QByteArrayView part = bytes.first(std::min(kMaxPiece - bytes_.size(), bytes.size()));
        bytes_.append(part);
        bytes = bytes.sliced(part.size());
        while (bytes_.size() >= kPiece) {
            const auto cut = std::find_if(bytes_.cbegin() + from, bytes_.cend(), EndsCharacter);
            if (cut != bytes_.cend()) {
                FlushBytes(cut - bytes_.cbegin() + 1);
                from = kPiece - 1;
            } else if (bytes_.size() >= kMaxPiece) {
                FlushBytes();
            } else {
                break;
            }
        }
    }
}

void ReaderState::FlushBytes(qsizetype count) {
    if (bytes_.isEmpty()) {
        return;
    }
    count = std::min(count, bytes_.size());
    const bool dropped = state_.destination == Destination::Text && !Shown();
    QString text = dropped ? QString() : decoders_.Decode(bytesCodePage_, bytes_.first(count));
    bytes_.remove(0, count);
    if (state_.destination == Destination::FontTable) {
        FontName(std::move(text));
    } else {
        Text(std::move(text));
    }
}

void ReaderState::Unicode(int value) {
    skip_ = state_.unicodeSkip;
    if (value < 0) {
        value += 65536;
    }
    if (value <= 0 || value > 0x10FFFF) {
        return;
    }
    const char32_t codePoint = char32_t(value);
    QString text = QString::fromUcs4(&codePoint, 1);
    if (state_.destination == Destination::FontTable) {
        FontName(std::move(text));
    } else {
        Text(std::move(text));
    }
}

bool ReaderState::Shown() const {
    return state_.destination == Destination::Text && !state_.chars.hidden && !state_.chars.deleted;
}

void ReaderState::Text(QString text) {
    if (!Shown()) {
        return;
    }
    // A list's number or bullet is shown once it holds more than blanks: LibreOffice writes a
    // lone tab before each heading that has no number.
    if (state_.listText && !listTextShown_) {
        const bool blank =
            std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
        if (blank && blankListText_.size() < kMaxBlankPieces) {
            blankListText_.emplace_back(std::move(text), state_.chars);
            return;
        }
        listTextShown_ = true;
        for (auto& [blanks, chars] : blankListText_) {
            sink_.Text(std::move(blanks), chars, state_.paragraph);
        }
        blankListText_.clear();
    }
    sink_.Text(std::move(text), state_.chars, state_.paragraph);
}

void ReaderState::Paragraph() {
    if (state_.destination == Destination::Text) {
        sink_.Paragraph(state_.paragraph, state_.chars.size);
    }
}

void ReaderState::Finish() {
    sink_.Finish(state_.paragraph);
}

int ReaderState::CurrentCodePage() const {
    const Font* font = state_.destination == Destination::FontTable ? tables_.FindFont(currentFont_)
                                                                    : tables_.FontOf(state_.chars);
    return font && font->codePage != 0 ? font->codePage : tables_.codePage;
}

void ReaderState::StartFont(int number) {
    FlushBytes();
    currentFont_ = number;
    fontNameDone_ = false;
    if (!tables_.fonts.contains(number) && tables_.fonts.size() < kMaxTableEntries) {
        tables_.fonts.emplace(number, Font{});
    }
}

Font* ReaderState::CurrentFont() {
    const auto found = tables_.fonts.find(currentFont_);
    return state_.destination == Destination::FontTable && found != tables_.fonts.end()
               ? &found->second
               : nullptr;
}

void ReaderState::FontName(QString text) {
    Font* font = CurrentFont();
    if (!font || fontNameDone_) {
        return;
    }
    DropStructure(text);
    const qsizetype room = kMaxFontNameLength - font->name.size();
    font->name.append(QStringView(text).first(std::min(text.size(), room)));
}

void ReaderState::EndColor() {
    if (tables_.colors.size() < kMaxTableEntries) {
        tables_.colors.push_back(colorSet_ ? QColor(colorParts_[0], colorParts_[1], colorParts_[2])
                                           : QColor());
    }
    colorParts_[0] = colorParts_[1] = colorParts_[2] = 0;
    colorSet_ = false;
}

// Inside a \u fallback: this token is the one skipped.
bool ReaderState::Skipping() {
    if (skip_ > 0) {
        --skip_;
        groupStart_ = false;
        return true;
    }
    return false;
}

}  // namespace rtf
