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
// A nested table's row is defined in its \nesttableprops, after its cells: that definition is
// the nested row's alone.
void ReaderState::ApplyRow(const Word& word, int value) {
    const bool nested = state_.destination == Destination::NestedTable;
    RowDefinition& row = nested ? nestedRow_ : row_;
    CellDefinition& next = nested ? nestedCell_ : nextCell_;
    switch (word.act) {
        case Act::RowDefaults:
            row.cells.clear();
            next = {};
            if (state_.destination == Destination::Text) {
                openRow_ = OpenRow{true};
            }
            break;
        case Act::CellEdge:
            if (row.cells.size() < kMaxCellEdges) {
                next.right = std::clamp(value, 0, kMaxIndent);
                row.cells.push_back(next);
            }
            next = {};
            break;
        case Act::CellMergeAcross:
            next.across = CellDefinition::Merge(word.value);
            break;
        case Act::CellMergeDown:
            next.down = CellDefinition::Merge(word.value);
            break;
        case Act::CellAlignment:
            next.alignment = Qt::Alignment(word.value);
            break;
        default:
            return;
    }
    if (nested) {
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

// A nested table's cells and rows end in its table inside the cell, down to the depth built;
// past it they are told apart by tabs and paragraphs of the cell they stand in, the tab after a
// row's last cell dropped.
void ReaderState::NestedCell() {
    if (!Shown()) {
        return;
    }
    if (state_.paragraph.NestedTable()) {
        EndParagraph();
        sink_.NestedCell(state_.chars, state_.paragraph);
        return;
    }
    if (std::exchange(nestedTab_, false)) {
        Text(QChar(u'\t'));
    }
    nestedTab_ = true;
}

void ReaderState::NestedRow() {
    if (state_.paragraph.NestedTable()) {
        if (state_.destination == Destination::NestedTable ||
            state_.destination == Destination::Text) {
            EndParagraph();
            sink_.NestedRow(nestedRow_, state_.chars, state_.paragraph);
        }
    } else if (state_.destination == Destination::NestedTable) {
        const Destination nested = std::exchange(state_.destination, Destination::Text);
        Paragraph();
        state_.destination = nested;
    } else {
        Paragraph();
    }
}

}  // namespace rtf
