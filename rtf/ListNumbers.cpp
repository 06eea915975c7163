// The numbers of lists and notes.
#include <algorithm>

#include "DocumentSink.h"
#include "ReaderState.h"
#include "Words.h"

namespace rtf {
namespace {

constexpr std::size_t kMaxLists = 4096;  // lists counted; the numbers of more restart
constexpr int kMaxNumber = 1 << 20;      // \pnstart and the notes' starts

}  // namespace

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
    auto pieces = std::exchange(blankListText_, {});
    const bool numbered = !pieces.empty() && number_ && number_->style != NumberStyle::Continue;
    if (numbered) {
        QString label = number_->before;
        if (number_->style != NumberStyle::Bullet) {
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
        sink_.Text(std::move(label), pieces.front().second, state_.paragraph);
    }
    if (numbered || ownText) {
        for (auto& [blanks, chars] : pieces) {
            BeforeEvent();
            sink_.Text(std::move(blanks), chars, state_.paragraph);
        }
    }
}

// A note's first word tells whether it is an endnote (\ftnalt); a mark without a note after it
// is a footnote's.
void ReaderState::NoteWord(Act act) {
    if (act == Act::Footnote) {
        mark_->noteOpened = true;
    } else if (mark_->noteOpened) {
        ShowMark(act == Act::Endnote);
    }
}

void ReaderState::ShowMark(bool endnote) {
    const PendingMark mark = *std::exchange(mark_, std::nullopt);
    NoteNumbers& notes = endnote ? endnotes_ : footnotes_;
    BeforeEvent();
    paragraphShown_ = true;
    sink_.Text(FormatNumber(notes.next++, notes.style), mark.chars, mark.paragraph);
}

}  // namespace rtf
