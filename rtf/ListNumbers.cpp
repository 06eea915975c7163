// The numbers of lists and notes.
#include <algorithm>

#include "DocumentSink.h"
#include "ReaderState.h"
#include "SymbolFonts.h"
#include "Words.h"

namespace rtf {
namespace {

// Once the map holds this many lists, each further paragraph of an uncounted list shows its start
// value unchanged.
constexpr std::size_t kMaxLists = 4096;  // lists counted; the numbers of more restart
constexpr int kMaxNumber = 1 << 20;      // \pnstart and the notes' starts

}  // namespace

// The style and start of \pn count only while its own group is being read, so the same words
// elsewhere leave number_ alone. The words for notes take effect anywhere, because footnotes_ and
// endnotes_ belong to the whole document.
void ReaderState::ApplyNumbers(const Word& word, bool hasParameter, int value) {
    switch (word.act) {
        case Act::NumberStyle:
            if (number_ && state_.destination == Destination::Numbering) {
                number_->style = NumberStyle(word.value);
            }
            break;
        case Act::NumberStart:
            if (number_ && state_.destination == Destination::Numbering) {
                number_->start = std::clamp(value, 0, kMaxNumber);
            }
            break;
        case Act::FootnoteStyle:
            footnotes_.style = NumberStyle(word.value);
            break;
        case Act::EndnoteStyle:
            endnotes_.style = NumberStyle(word.value);
            break;
        case Act::FootnoteStart:
            // Without a parameter the count goes back to 1. With one it is clamped, so -3 becomes
            // 0 and a huge value stops at 1048576, far enough from the int limit for later
            // increments.
            footnotes_.next = hasParameter ? std::clamp(value, 0, kMaxNumber) : 1;
            break;
        case Act::EndnoteStart:
            endnotes_.next = hasParameter ? std::clamp(value, 0, kMaxNumber) : 1;
            break;
        default:
            break;
    }
}

// The blanks held back as a list's number, after the number of \pn where there is one (AbiWord
// writes the paragraph's text inside its list text, after the blanks); without one, shown only
// before text of the list text's own.
void ReaderState::ShowListText(bool ownText) {
    // Taking the blanks out first means they are shown at most once; where neither condition below
    // holds, they are dropped here.
    auto pieces = std::exchange(blankListText_, {});
    const bool numbered = !pieces.empty() && number_ && number_->style != NumberStyle::Continue;
    if (numbered) {
        QString label = number_->before;
        if (number_->style != NumberStyle::Bullet) {
            // Each level of each \ls counts by itself. With a start of 5, the first paragraph
            // stores 5, shows 5 and leaves 6 for the next. A bullet never gets here, so it uses up
            // no number.
            const std::pair key(state_.paragraph.list, state_.paragraph.level);
            auto found = listNumbers_.find(key);
            if (found == listNumbers_.end() && listNumbers_.size() < kMaxLists) {
                found = listNumbers_.emplace(key, number_->start).first;
            }
            const int number = found != listNumbers_.end() ? found->second++ : number_->start;
            label += FormatNumber(number, number_->style);
        }
        label += number_->after;
        BeforeEvent();
        paragraphShown_ = true;
        // The label takes the look of the first blanks; pieces is known to be non-empty here,
        // since numbered requires it.
        sink_.Text(std::move(label), pieces.front().second, state_.paragraph);
    }
    if (numbered || ownText) {
        for (auto& [blanks, chars] : pieces) {
            BeforeEvent();
            sink_.Text(std::move(blanks), chars, state_.paragraph);
        }
    }
}

// The list table: \list and its \listlevel entries, \listoverride and its \lfolevel ones. A
// word of one where another stands skips its group.
void ReaderState::ApplyList(const Word& word, int value) {
    // A reference, so that assigning to it changes the state of the group being read.
    Destination& destination = state_.destination;
    // Whether the word's part begins: what it starts is reset only then.
    const auto enter = [&destination](Destination from, Destination to) {
        destination = destination == from ? to : Destination::Skip;
        return destination == to;
    };
    switch (word.act) {
        case Act::ListDefinition:
            // A \list belongs directly in the list table. Anywhere else enter sets Skip and
            // returns false, and the entry being collected keeps its values.
            if (enter(Destination::ListTable, Destination::ListDefinition)) {
                listRead_.id = 0;
                listRead_.levels.clear();
            }
            break;
        case Act::LevelDefinition:
            if (enter(Destination::ListDefinition, Destination::Level)) {
                listRead_.level = {};
                listRead_.levelText.clear();
                // No value means that the level had no \levelnumbers at all, which SetLevelText
                // treats differently from an empty one.
                listRead_.levelNumbers.reset();
                listRead_.levelFont = -1;
            }
            break;
        case Act::LevelText:
            if (enter(Destination::Level, Destination::LevelText)) {
                listRead_.levelText.clear();
            }
            break;
        case Act::LevelNumbers:
            if (enter(Destination::Level, Destination::LevelNumbers)) {
                // An empty string, not an absent one: if nothing follows, the level has no
                // placeholders, rather than every low character being taken for one.
                listRead_.levelNumbers = QString();
            }
            break;
        case Act::ListOverride:
            if (enter(Destination::OverrideTable, Destination::Override)) {
                // Both ids go back to 0 and the restarts are emptied, so that nothing of the
                // override before leaks into this one.
                listRead_.id = 0;
                listRead_.ls = 0;
                listRead_.restarts = {};
                listRead_.overrideLevel = 0;
            }
            break;
        case Act::OverrideLevel:
            // The result is not needed: there is nothing to reset, and the index of the level
            // moves on when its group ends.
            enter(Destination::Override, Destination::OverrideLevel);
            break;
        case Act::ListId:
            // The same word names a list in its definition and points to it from an override; both
            // go to one field, since the two groups never stand in each other.
            if (destination == Destination::ListDefinition ||
                destination == Destination::Override) {
                listRead_.id = value;
            }
            break;
        case Act::List:
            if (destination == Destination::Override) {
                listRead_.ls = value;
            }
            break;
        case Act::LevelStyle:
            if (destination == Destination::Level) {
                listRead_.level.style = LevelStyle(value);
            }
            break;
        case Act::LevelStart:
            // In a \listlevel this is the level's own start. In an \lfolevel it is a restart,
            // stored under that entry's position; entries past the ninth have no slot and are
            // ignored.
            if (destination == Destination::Level) {
                listRead_.level.start = std::clamp(value, 0, kMaxNumber);
            } else if (destination == Destination::OverrideLevel &&
                       listRead_.overrideLevel < kListLevels) {
                listRead_.restarts[std::size_t(listRead_.overrideLevel)] =
                    std::clamp(value, 0, kMaxNumber);
            }
            break;
        case Act::LevelFollow:
            if (destination == Destination::Level) {
                // A value of 1 puts a space after the number and 2 puts nothing; 0 and any other
                // value give the tab.
                listRead_.level.follow = value == 1   ? QStringLiteral(" ")
                                         : value == 2 ? QString()
                                                      : QStringLiteral("\t");
            }
            break;
        case Act::Font:
            if (destination == Destination::Level) {
                listRead_.levelFont = value;
            }
            break;
        case Act::Skip:
            destination = Destination::Skip;
            break;
        case Act::Unicode:
        case Act::UnicodeSkip:
            ApplyText(word, value);
            break;
        default:
            break;
    }
}

// Runs as a group of the list table closes, so inner parts are complete before the outer one is
// stored: levels gather in listRead_ and go to lists_ with their list. A skipped group stores
// nothing.
void ReaderState::EndListPart(Destination closing) {
    switch (closing) {
        case Destination::Level:
            EndLevel();
            break;
        case Destination::ListDefinition:
            lists_.AddList(listRead_.id, std::move(listRead_.levels));
            // A moved-from vector has no promised content, so it is emptied explicitly.
            listRead_.levels.clear();
            break;
        case Destination::OverrideLevel:
            // Counted even where the entry gave no start, so that the third \lfolevel always
            // speaks for level 2.
            ++listRead_.overrideLevel;
            break;
        case Destination::Override:
            lists_.AddOverride(listRead_.ls, listRead_.id, listRead_.restarts);
            break;
        default:
            break;
    }
}

// The level's text in its font (a symbol font's bytes are its symbols), its length first.
void ReaderState::EndLevel() {
    ListLevel& level = listRead_.level;
    const QString& raw = listRead_.levelText;
    const Encoding encoding =
        EncodingOf(listRead_.levelFont >= 0 ? header_.FindFont(listRead_.levelFont) : nullptr);
    // The first character is a count, not text, so it is kept from the decoder, which could turn
    // it into a symbol or join it to the next byte.
    QString text = raw.first(std::min(raw.size(), qsizetype(1)));
    // Characters up to 0xFF are bytes still to be decoded. A whole run goes to the decoder
    // together, so that a character of two bytes is not split; anything higher is already Unicode
    // and is taken one by one.
    for (qsizetype i = 1; i < raw.size();) {
        qsizetype end = i;
        while (end < raw.size() && raw[end].unicode() <= 0xFF) {
            ++end;
        }
        if (end > i) {
            text += decoder_.Decode(QStringView(raw).sliced(i, end - i).toLatin1(), encoding);
            i = end;
            continue;
        }
        const char16_t c = raw[i++].unicode();
        // Symbol fonts are also addressed through the private use area: 0xF0B7 stands for byte
        // 0xB7 of the font. Where the font draws nothing known for it, the character stays as it
        // is.
        const char32_t drawn = encoding.symbols && c >= 0xF020 && c <= 0xF0FF
                                   ? encoding.symbols->Draws(c - 0xF000)
                                   : 0;
        text += drawn != 0 ? QString::fromUcs4(&drawn, 1) : QString(QChar(c));
    }
    SetLevelText(level, text, listRead_.levelNumbers);
    // Next indexes arrays of kListLevels by level, so no list may have more levels than that.
    if (listRead_.levels.size() < std::size_t(kListLevels)) {
        listRead_.levels.push_back(std::move(level));
    }
    level = {};
}

// A paragraph of a list is counted in the list table at its first text; where it has no
// \listtext, the number is shown there.
void ReaderState::ShowListNumber() {
    // Set before the early returns, so a paragraph outside a list, or without a label, is marked
    // as dealt with too.
    paragraphNumbered_ = true;
    if (state_.paragraph.list <= 0) {
        return;
    }
    // Next counts as well as formats, so it must run even where the file's own list text is shown.
    // After two paragraphs with \listtext, a third without it then shows 3, not 1.
    std::optional<QString> label = lists_.Next(state_.paragraph.list, state_.paragraph.level);
    if (!label || label->isEmpty() || listTextSeen_) {
        return;
    }
    BeforeEvent();
    paragraphShown_ = true;
    sink_.Text(std::move(*label), state_.chars, state_.paragraph);
}

// A note's first word tells whether it is an endnote (\ftnalt); a mark without a note after it
// is a footnote's.
void ReaderState::NoteWord(Act act) {
    // Needs a pending mark_. The note's opening word only sets the flag; the word after it decides
    // between the two counts, and ShowMark then clears the mark.
    if (act == Act::Footnote) {
        mark_->noteOpened = true;
    } else if (mark_->noteOpened) {
        ShowMark(act == Act::Endnote);
    }
}

void ReaderState::ShowMark(bool endnote) {
    // Needs a pending mark_, which is already empty by the time BeforeEvent runs.
    const PendingMark mark = *std::exchange(mark_, std::nullopt);
    NoteNumbers& notes = endnote ? endnotes_ : footnotes_;
    BeforeEvent();
    paragraphShown_ = true;
    // The number shown is the one before the increment. It takes the look and paragraph saved with
    // the mark, as the current state may already be the note's.
    sink_.Text(FormatNumber(notes.next++, notes.style), mark.chars, mark.paragraph);
}

}  // namespace rtf
