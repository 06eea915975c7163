#include "ReaderState.h"

#include <QChar>

#include <algorithm>

#include "DocumentSink.h"
#include "Words.h"
#include "rtf/RtfReader.h"

// The groups and their state, the destinations and the words of text and paragraphs; the
// header's tables, the lists and notes, the symbols and the table rows are read in units of
// their own beside this one.
namespace rtf {
namespace {

constexpr std::size_t kMaxTabs = 64;         // tab stops of one paragraph; more are ignored
constexpr qsizetype kMaxPropertyName = 64;   // a shape property's name; longer ones match none
constexpr std::size_t kMaxBlankPieces = 64;  // blank pieces of a list's number held back
constexpr qsizetype kMaxNumberText = 32;     // a number's text before or after it
constexpr qsizetype kMaxLevelBytes = 128;    // a list level's text, and the places in it
// Bytes of a \u's fallback: the one character in a code page, a few bytes in any.
constexpr int kMaxFallback = 8;

bool IsBlank(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

}  // namespace

void StarredGroup::Star(Destination& destination) {
    const bool atStart = std::exchange(atStart_, false);
    if (atStart && destination != Destination::Upr && destination != Destination::Shape) {
        from_ = destination;
        starred_ = true;
        destination = Destination::Skip;
    }
}

bool StarredGroup::Word(const rtf::Word* word, Destination& destination) {
    atStart_ = false;
    if (!std::exchange(starred_, false)) {
        return word != nullptr;
    }
    if (!word || !ShownAfterStar(word->act, from_)) {
        return false;
    }
    destination = from_;
    return true;
}

// A destination that shows its text where it stands, also when written after \* (as AbiWord
// writes \fldrslt), or has words that act on the text around it.
bool StarredGroup::ShownAfterStar(Act act, Destination from) {
    switch (act) {
        case Act::FieldResult:
        case Act::FieldInstruction:
        case Act::NestedTableProps:
        case Act::Numbering:
        case Act::Drawing:
        case Act::ListTable:
        case Act::OverrideTable:
            return from == Destination::Text;
        case Act::Result:
            return from == Destination::Object;
        default:
            return false;
    }
}

ReaderState::ReaderState(DocumentSink& sink, Header& header, std::size_t maxDepth,
                         int systemCodePage)
    : sink_(sink),
      header_(header),
      maxDepth_(maxDepth),
      systemCodePage_(systemCodePage),
      decoder_([this] { return state_.destination != Destination::Text || Shown(); },
               [this](QString text) { Decoded(std::move(text)); }) {}

bool ReaderState::Read(Tokenizer& tokens) {
    while (!sink_.Full()) {
        const Token token = tokens.Next();
        switch (token.kind) {
            case Token::Kind::End:
                // A document cut short still shows what it had.
                decoder_.Flush();
                Finish();
                return true;
            case Token::Kind::GroupOpen:
                decoder_.Flush();
                OpenGroup();
                break;
            case Token::Kind::GroupClose:
                decoder_.Flush();
                if (groups_.size() == 1) {
                    // The end of the document: whatever follows is not part of it.
                    Finish();
                    return true;
                }
                CloseGroup();
                break;
            case Token::Kind::Word:
                ControlWord(token);
                break;
            case Token::Kind::Symbol:
                Symbol(token.symbol);
                break;
            case Token::Kind::Byte:
                starred_.Other();
                Byte(token.symbol);
                break;
            case Token::Kind::Text:
                starred_.Other();
                Bytes(token.bytes);
                break;
            case Token::Kind::Binary:
                // Raw bytes: never text, and counted as one character when skipping a \u
                // fallback.
                starred_.Other();
                decoder_.Flush();
                if (skip_ > 0) {
                    --skip_;
                }
                break;
        }
    }
    decoder_.Flush();
    Finish();
    return false;
}

void ReaderState::OpenGroup() {
    skip_ = 0;
    if (groups_.size() >= maxDepth_) {
        throw RtfError("groups nest too deep");
    }
    groups_.push_back(state_);
    state_.breakAfter = false;
    state_.field = false;
    starred_.Opened();
}

void ReaderState::CloseGroup() {
    skip_ = 0;
    starred_.Other();
    if (state_.breakAfter && paragraphShown_) {
        EndParagraph();
        sink_.Paragraph(state_.paragraph, state_.chars.size);
    }
    if (state_.field) {
        EndField();
    }
    const Destination closing = state_.destination;
    // Moved, not copied: a file may close groups by the million.
    state_ = std::move(groups_.back());
    groups_.pop_back();
    // A row may have begun or ended inside the group.
    state_.paragraph.inTable = state_.paragraph.marked || RowHolds();
    if (closing != state_.destination) {
        EndDestination(closing);
    }
}

void ReaderState::Symbol(char c) {
    decoder_.Flush();
    if (Skipping()) {
        starred_.Other();
        return;
    }
    if (c == '*') {
        starred_.Star(state_.destination);
        return;
    }
    starred_.Other();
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
        default:
            break;
    }
}

void ReaderState::ControlWord(const Token& token) {
    decoder_.Flush();
    if (Skipping()) {
        starred_.Other();
        return;
    }
    const Word* word = token.ignored ? nullptr : FindWord(token.name);
    if (word && mark_) {
        NoteWord(word->act);
    }
    if (!starred_.Word(word, state_.destination)) {
        return;
    }
    Apply(*word, token.hasParameter, token.parameter);
}

void ReaderState::Apply(const Word& word, bool hasParameter, int value) {
    // Of a nested table's properties only its row's definition and end mean anything.
    if (state_.destination == Destination::NestedTable && word.act != Act::NestedRow &&
        (word.act <= Act::LastOfHeader || word.act > Act::LastOfRow)) {
        return;
    }
    if (state_.destination >= Destination::ListTable) {
        ApplyList(word, value);
        return;
    }
    if (word.act <= Act::LastOfCharacters) {
        ApplyCharacter(word, hasParameter, value);
    } else if (word.act <= Act::LastOfParagraphs) {
        ApplyParagraph(word, value);
    } else if (word.act <= Act::LastOfText) {
        ApplyText(word, value);
    } else if (word.act <= Act::LastOfDestinations) {
        ApplyDestination(word);
    } else if (word.act <= Act::LastOfHeader) {
        ApplyHeader(word, value);
    } else if (word.act <= Act::LastOfRow) {
        ApplyRow(word, value);
    } else {
        ApplyNumbers(word, hasParameter, value);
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
        case Act::Caps:
            chars.caps = on;
            break;
        case Act::SmallCaps:
            chars.smallCaps = on;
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
        // Raised or lowered by so many half-points: shown as a superscript or subscript.
        case Act::Up:
            chars.vertical = on ? 1 : 0;
            break;
        case Act::Down:
            chars.vertical = on ? -1 : 0;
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
        // A list's number is written with a \pard of its own, inside the paragraph it numbers:
        // it does not take the paragraph out of its table.
        case Act::Pard: {
            const bool inTable = paragraph.inTable;
            const bool marked = paragraph.marked;
            paragraph = ParagraphProps{};
            paragraph.marked = state_.listText && marked;
            paragraph.inTable = (state_.listText && inTable) || RowHolds();
            if (!state_.listText) {
                number_.reset();
            }
            break;
        }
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
                paragraph.tabs.Add({std::clamp(value, 0, kMaxIndent), paragraph.nextTab});
            }
            paragraph.nextTab = TabStop::Kind::Left;
            break;
        case Act::TabKind:
            paragraph.nextTab = TabStop::Kind(word.value);
            break;
        case Act::InTable:
            paragraph.inTable = paragraph.marked = true;
            break;
        case Act::List:
            paragraph.list = value;
            break;
        case Act::ListLevel:
            paragraph.level = std::clamp(value, 0, 8);
            break;
        case Act::TableDepth:
            paragraph.nesting = std::clamp(value, 0, kMaxTableDepth + 1);
            break;
        default:
            break;
    }
}

void ReaderState::ApplyText(const Word& word, int value) {
    switch (word.act) {
        case Act::Paragraph:
            Paragraph();
            break;
        case Act::Cell:
            Cell();
            break;
        case Act::Row:
            Row();
            break;
        case Act::NestedCell:
            NestedCell();
            break;
        case Act::NestedRow:
            NestedRow();
            break;
        case Act::Insert:
            Text(QChar(char16_t(word.value)));
            break;
        // The footnote is not shown, its mark in the text is: the notes' number, counted.
        case Act::FootnoteMark:
            if (Shown()) {
                if (mark_) {
                    ShowMark(false);
                }
                mark_ = PendingMark{state_.chars, state_.paragraph};
            }
            break;
        case Act::Unicode:
            Unicode(value);
            break;
        case Act::UnicodeSkip:
            state_.unicodeSkip = std::clamp(value, 0, kMaxFallback);
            break;
        default:
            break;
    }
}

void ReaderState::ApplyDestination(const Word& word) {
    Destination& destination = state_.destination;
    switch (word.act) {
        case Act::Skip:
        case Act::Footnote:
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
            state_.fieldResult = true;
            break;  // shown where the field is, a destination of its own only after \*
        case Act::ListText:
            if (destination == Destination::Text) {
                state_.listText = true;
                listTextSeen_ = true;
            }
            break;
        case Act::Field:
            if (destination == Destination::Text) {
                StartField();
            }
            break;
        case Act::FieldInstruction:
            destination = destination == Destination::Text && !fields_.empty()
                              ? Destination::FieldInstruction
                              : Destination::Skip;
            break;
        // An old-style drawing's text box: its text a paragraph of its own, as a shape's.
        case Act::Drawing:
            Enter(Destination::Drawing);
            break;
        case Act::DrawingText:
            if (destination == Destination::Drawing) {
                destination = Destination::Text;
                OwnParagraph();
            }
            break;
        case Act::ListTable:
            Enter(Destination::ListTable);
            break;
        case Act::OverrideTable:
            Enter(Destination::OverrideTable);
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
        // it nowhere else. A shape in a field's result stands in the line as a character; any
        // other floats beside the text, its own text in a paragraph of its own.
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
            if (destination == Destination::ShapeProperty && propertyName_ == "gtextUNICODE") {
                destination = Destination::Text;
                if (!state_.fieldResult) {
                    OwnParagraph();
                }
            } else {
                destination = Destination::Skip;
            }
            break;
        case Act::FontTable:
            Enter(Destination::FontTable);
            break;
        case Act::ColorTable:
            Enter(Destination::ColorTable);
            break;
        case Act::NestedTableProps:
            Enter(Destination::NestedTable);
            break;
        case Act::Numbering:
            Enter(Destination::Numbering);
            if (destination == Destination::Numbering) {
                number_ = ParagraphNumber{};
            }
            break;
        case Act::NumberBefore:
        case Act::NumberAfter:
            destination = destination != Destination::Numbering ? Destination::Skip
                          : word.act == Act::NumberBefore       ? Destination::NumberBefore
                                                                : Destination::NumberAfter;
            break;
        default:
            break;
    }
}

// Only text opens into another destination: what is skipped stays skipped whole.
void ReaderState::Enter(Destination destination) {
    state_.destination = state_.destination == Destination::Text ? destination : Destination::Skip;
}

// A group that was a destination of its own has closed.
void ReaderState::EndDestination(Destination closing) {
    if (closing >= Destination::ListTable) {
        EndListPart(closing);
    }
}

// Text of the group that begins here stands in a paragraph of its own: the one before it ends,
// and so does its own where the group does.
void ReaderState::OwnParagraph() {
    state_.breakAfter = true;
    if (paragraphShown_) {
        EndParagraph();
        sink_.Paragraph(state_.paragraph, state_.chars.size);
    }
}

// Bytes of text in the current code page, joined with their neighbours so that a double-byte
// character written as two \'hh decodes as one.
void ReaderState::Bytes(QByteArrayView bytes) {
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
                decoder_.Flush();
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
            case Destination::NumberBefore:
            case Destination::NumberAfter:
                TextBytes(bytes.first(std::min(bytes.size(), kMaxNumberText)));
                return;
            case Destination::FieldInstruction:
                TextBytes(bytes);
                return;
            // Decoded once the level's font is known: it is written after them.
            case Destination::LevelText:
            case Destination::LevelNumbers: {
                QString& text = state_.destination == Destination::LevelText
                                    ? listRead_.levelText
                                    : *listRead_.levelNumbers;
                text.append(QString::fromLatin1(bytes.first(
                    std::min(bytes.size(), std::max(kMaxLevelBytes - text.size(), qsizetype(0))))));
                return;
            }
            case Destination::Skip:
            case Destination::Object:
            case Destination::Upr:
            case Destination::Shape:
            case Destination::ShapeProperty:
            case Destination::NestedTable:
            case Destination::Numbering:
            case Destination::Drawing:
            case Destination::ListTable:
            case Destination::ListDefinition:
            case Destination::Level:
            case Destination::OverrideTable:
            case Destination::Override:
            case Destination::OverrideLevel:
                return;
        }
    }
}

void ReaderState::Byte(char c) {
    Bytes(QByteArrayView(&c, 1));
}

void ReaderState::TextBytes(QByteArrayView bytes) {
    decoder_.Add(bytes, CurrentEncoding());
}

void ReaderState::Decoded(QString text) {
    switch (state_.destination) {
        case Destination::FontTable:
            FontName(std::move(text));
            break;
        case Destination::NumberBefore:
        case Destination::NumberAfter:
            if (number_) {
                QString& part = state_.destination == Destination::NumberBefore ? number_->before
                                                                                : number_->after;
                part.append(QStringView(text).first(
                    std::min(text.size(), std::max(kMaxNumberText - part.size(), qsizetype(0)))));
            }
            break;
        case Destination::LevelText:
            if (listRead_.levelText.size() < kMaxLevelBytes) {
                listRead_.levelText.append(text);
            }
            break;
        default:
            Text(std::move(text));
            break;
    }
}

bool ReaderState::Shown() const {
    return state_.destination == Destination::Text && !state_.chars.hidden && !state_.chars.deleted;
}

void ReaderState::Text(QString text) {
    if (state_.destination == Destination::FieldInstruction) {
        FieldInstructionText(text);
        return;
    }
    if (!Shown() || text.isEmpty()) {
        return;
    }
    // A list's number or bullet is shown once it holds more than blanks: LibreOffice writes a
    // lone tab before each heading that has no number. AbiWord writes blanks alone, the number
    // in \pn: the number goes before them.
    if (state_.listText && !listTextShown_) {
        if (IsBlank(text) && blankListText_.size() < kMaxBlankPieces) {
            blankListText_.emplace_back(std::move(text), state_.chars);
            return;
        }
        listTextShown_ = true;
        ShowListText(true);
    } else if (!state_.listText && !blankListText_.empty()) {
        ShowListText(false);
    }
    if (state_.paragraph.inTable && !state_.paragraph.marked) {
        HeldText(text.size());
    }
    if (!paragraphNumbered_ && !state_.listText) {
        ShowListNumber();
    }
    if (!fields_.empty()) {
        fields_.back().shown = true;
    }
    BeforeEvent();
    paragraphShown_ = true;
    if (std::exchange(nestedTab_, false)) {
        sink_.Text(QStringLiteral("\t"), state_.chars, state_.paragraph);
    }
    sink_.Text(std::move(text), state_.chars, state_.paragraph);
}

// A paragraph mark: one that is hidden or deleted, of a paragraph that showed nothing, takes
// its empty line with it.
void ReaderState::Paragraph() {
    if (state_.destination != Destination::Text) {
        return;
    }
    if (!Shown() && !paragraphShown_) {
        blankListText_.clear();
        return;
    }
    // An item of a list that has no text shows its number all the same.
    if (!paragraphNumbered_ && Shown()) {
        ShowListNumber();
    }
    EndParagraph();
    sink_.Paragraph(state_.paragraph, state_.chars.size);
    if (state_.paragraph.inTable && !state_.paragraph.marked) {
        HeldParagraph();
    }
}

// What the paragraph held back goes to the sink before the paragraph ends.
void ReaderState::EndParagraph() {
    if (!blankListText_.empty()) {
        ShowListText(false);
    }
    BeforeEvent();
    paragraphShown_ = false;
    listTextShown_ = false;
    paragraphNumbered_ = false;
    listTextSeen_ = false;
    nestedTab_ = false;
    number_.reset();
}

void ReaderState::Finish() {
    EndParagraph();
    if (mark_) {
        ShowMark(false);
    }
    sink_.Finish(state_.paragraph);
}

// What the sink must learn of before the next event: the row's definition, a note's mark.
void ReaderState::BeforeEvent() {
    if (rowChanged_) {
        rowChanged_ = false;
        sink_.DefineRow(row_);
    }
    if (mark_) {
        ShowMark(false);
    }
}

// Inside a \u fallback: this token is the one skipped.
bool ReaderState::Skipping() {
    if (skip_ > 0) {
        --skip_;
        return true;
    }
    return false;
}

}  // namespace rtf
