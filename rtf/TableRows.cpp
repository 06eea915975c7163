// Table rows: their definitions, cells and ends, and the cells and rows of nested tables.
#include <algorithm>

#include "DocumentSink.h"
#include "ReaderState.h"
#include "Words.h"

namespace rtf {
namespace {

constexpr std::size_t kMaxCellEdges = 64;  // cells of a row definition; more are ignored
// What one cell of a row holds of paragraphs the file does not mark as the table's: past it, the
// row ends and the rest is read as text after the table.
constexpr int kMaxHeldParagraphs = 64;
constexpr qsizetype kMaxHeldCharacters = 16 << 10;

}  // namespace

// The row's definition stands until the next \trowd; the sink learns of it before the next
// event, so that a definition written after its cells (before \row) still reaches it.
void ReaderState::ApplyRow(const Word& word, int value) {
    switch (word.act) {
        case Act::RowDefaults:
            row_.cells.clear();
            nextCell_ = {};
            if (state_.destination == Destination::Text) {
                openRow_ = OpenRow{true};
            }
            break;
        case Act::CellEdge:
            if (row_.cells.size() < kMaxCellEdges) {
                nextCell_.right = std::clamp(value, 0, kMaxIndent);
                row_.cells.push_back(nextCell_);
            }
            nextCell_ = {};
            break;
        case Act::CellMergeAcross:
            nextCell_.across = CellDefinition::Merge(word.value);
            break;
        case Act::CellMergeDown:
            nextCell_.down = CellDefinition::Merge(word.value);
            break;
        case Act::CellAlignment:
            nextCell_.alignment = Qt::Alignment(word.value);
            break;
        default:
            return;
    }
    rowChanged_ = true;
    state_.paragraph.inTable = state_.paragraph.marked || RowHolds();
}

void ReaderState::Cell() {
    if (state_.destination != Destination::Text) {
        return;
    }
    // The cells after a row's bound end as they would outside a table.
    if (openRow_.cut && !state_.paragraph.marked) {
        Text(QChar(u'\t'));
        return;
    }
    EndParagraph();
    sink_.Cell(state_.chars, state_.paragraph);
    ++openRow_.cellsEnded;
    openRow_.paragraphs = 0;
    openRow_.characters = 0;
    if (openRow_.open && !RowHolds()) {
        EndHeldRow();
    }
}

// What follows a row without the mark is no longer in the table.
void ReaderState::Row() {
    if (state_.destination != Destination::Text) {
        return;
    }
    EndParagraph();
    sink_.Row(state_.chars, state_.paragraph);
    openRow_ = {};
    state_.paragraph.inTable = state_.paragraph.marked = false;
}

// A defined row holds the paragraphs after it, marked or not (several writers mark none), while
// it has cells left to end.
bool ReaderState::RowHolds() const {
    return openRow_.open && openRow_.cellsEnded < int(row_.cells.size());
}

// Before unmarked text that a row holds.
void ReaderState::HeldText(qsizetype size) {
    if (openRow_.characters >= kMaxHeldCharacters) {
        EndHeldRow();
        return;
    }
    openRow_.characters += size;
}

// After an unmarked paragraph mark that a row held.
void ReaderState::HeldParagraph() {
    if (++openRow_.paragraphs >= kMaxHeldParagraphs) {
        EndHeldRow();
    }
}

// Past the bound, the row is no longer read: what follows is text after the table, unless it
// is marked.
void ReaderState::EndHeldRow() {
    openRow_.open = false;
    openRow_.cut = true;
    state_.paragraph.inTable = state_.paragraph.marked;
}

// A nested table's cells are told apart by tabs, its rows by paragraphs of the cell it stands
// in: the tab after a row's last cell is dropped.
void ReaderState::NestedCell() {
    if (Shown()) {
        if (std::exchange(nestedCell_, false)) {
            Text(QChar(u'\t'));
        }
        nestedCell_ = true;
    }
}

void ReaderState::NestedRow() {
    if (state_.destination == Destination::NestedTable) {
        const Destination nested = std::exchange(state_.destination, Destination::Text);
        Paragraph();
        state_.destination = nested;
    } else {
        Paragraph();
    }
}

}  // namespace rtf
