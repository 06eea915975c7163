// Table rows: their definitions, cells and ends, and the cells and rows of nested tables.
#include <algorithm>

#include "DocumentSink.h"
#include "ReaderState.h"
#include "Words.h"

namespace rtf {
namespace {

constexpr std::size_t kMaxCellEdges = 64;  // cells of a row definition; more are ignored

}  // namespace

// The row's definition stands until the next \trowd; the sink learns of it before the next
// event, so that a definition written after its cells (before \row) still reaches it.
void ReaderState::ApplyRow(const Word& word, int value) {
    switch (word.act) {
        case Act::RowDefaults:
            row_.cells.clear();
            nextCell_ = {};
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
}

void ReaderState::Cell() {
    if (state_.destination != Destination::Text) {
        return;
    }
    EndParagraph();
    sink_.Cell(state_.chars, state_.paragraph);
}

// Every writer marks each paragraph of a cell; what follows a row without the mark is no longer
// in the table.
void ReaderState::Row() {
    if (state_.destination != Destination::Text) {
        return;
    }
    EndParagraph();
    sink_.Row(state_.chars, state_.paragraph);
    state_.paragraph.inTable = false;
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
