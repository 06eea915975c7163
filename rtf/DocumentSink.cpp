#include "DocumentSink.h"

#include <QFont>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextTable>
#include <QTextTableFormat>

#include <algorithm>
#include <utility>

namespace rtf {
namespace {

// Font names and sets of tab stops shown; later ones give way to the defaults.
constexpr std::size_t kMaxListFormats = 64;
// Faces and formats of text shown as the file gives them (see CharFormat).
constexpr std::size_t kMaxFaces = 256, kMaxFormats = 4096;
constexpr qreal kTwipsPerPixel = 1440.0 / 96;  // the document's pixels are 1/96 inch
constexpr qreal kCellPadding = 2;              // pixels; and a border of one
// No indent takes a line's start past this share of the box: the text stays in it.
constexpr qreal kMaxIndentShare = 0.5;

// The right edges of the row's cells, each right of the one before.
std::vector<int> EdgesOf(const RowDefinition& row) {
    std::vector<int> edges;
    for (const CellDefinition& cell : row.cells) {
        edges.push_back(std::max(cell.right, edges.empty() ? 1 : edges.back() + 1));
    }
    return edges;
}

}  // namespace

DocumentSink::DocumentSink(QTextDocument& document, const RtfLimits& limits, const Header& header)
    : cursor_(&document),
      limits_(limits),
      header_(header),
      estimate_(limits),
      held_([this](Held& event) { LayOut(event); }) {}

void DocumentSink::Text(QString text, const CharProps& chars, const ParagraphProps& paragraph) {
    if (paragraph.Depth() >= 2) {
        held_.Hold({Held::Kind::Text, std::move(text), chars, paragraph, 0, {}}, paragraph.Depth());
        return;
    }
    held_.Release();
    AddText(std::move(text), chars, paragraph);
}

void DocumentSink::Paragraph(const ParagraphProps& paragraph, int size) {
    if (paragraph.Depth() >= 2) {
        held_.Hold({Held::Kind::Paragraph, {}, {}, paragraph, size, {}}, paragraph.Depth());
        return;
    }
    held_.Release();
    AddParagraph(paragraph, size);
}

void DocumentSink::DefineRow(const RowDefinition& row) {
    if (held_.Holding()) {
        held_.Add({Held::Kind::DefineRow, {}, {}, {}, 0, row});
        return;
    }
    definitions_[1] = row;
}

void DocumentSink::Cell(const CharProps& chars, const ParagraphProps& paragraph) {
    held_.Release();
    EndCell(chars, paragraph, 1);
}

void DocumentSink::Row(const CharProps&, const ParagraphProps&) {
    held_.Release();
    EndRow(1);
}

void DocumentSink::NestedCell(const CharProps& chars, const ParagraphProps& paragraph) {
    held_.Hold({Held::Kind::NestedCell, {}, chars, paragraph, 0, {}}, paragraph.Depth());
}

void DocumentSink::NestedRow(const RowDefinition& row, const CharProps& chars,
                             const ParagraphProps& paragraph) {
    const int depth = paragraph.Depth();
    held_.Hold({Held::Kind::NestedRow, {}, chars, paragraph, 0, {}}, depth);
    held_.EndRow(row, depth);
}

// A held event, laid out as if it came now.
void DocumentSink::LayOut(Held& event) {
    switch (event.kind) {
        case Held::Kind::Text:
            AddText(std::move(event.text), event.chars, event.paragraph);
            break;
        case Held::Kind::Paragraph:
            AddParagraph(event.paragraph, event.size);
            break;
        case Held::Kind::DefineRow:
            definitions_[1] = std::move(event.row);
            break;
        case Held::Kind::DefineNested:
            definitions_[std::size_t(event.size)] = std::move(event.row);
            break;
        case Held::Kind::NestedCell:
            EndCell(event.chars, event.paragraph, event.paragraph.Depth());
            break;
        case Held::Kind::NestedRow:
            EndRow(event.paragraph.Depth());
            break;
    }
}

void DocumentSink::AddText(QString text, const CharProps& chars, const ParagraphProps& paragraph) {
    DropStructure(text);
    if (!text.isEmpty() && (full_ || !Append(std::move(text), chars, paragraph))) {
        dropped_ = true;
    }
}

// Whether all of the text went into the document.
bool DocumentSink::Append(QString text, const CharProps& chars, const ParagraphProps& paragraph) {
    if (std::exchange(rowLineEnded_, false)) {
        // A row goes on in the next paragraph whole where it would take this one past half
        // its length.
        if (paragraph.inTable && paragraphCharacters_ < limits_.maxParagraph / 2) {
            text.prepend(QChar::LineSeparator);
        } else {
            BreakParagraph(paragraph, chars.size);
        }
    }
    Place(paragraph, chars.size);
    if (full_) {
        return false;
    }
    if (chars != runProps_) {
        FlushRun();
        runProps_ = chars;
        if (paragraphRuns_ >= limits_.maxParagraphRuns) {
            BreakParagraph(paragraph, chars.size);
        }
        if (full_) {
            return false;
        }
    }
    estimate_.StartRun(runProps_.size);
    QStringView rest(text);
    while (!rest.isEmpty() && !full_) {
        if (paragraphCharacters_ >= limits_.maxParagraph) {
            BreakParagraph(paragraph, chars.size);
            continue;
        }
        const qsizetype room =
            std::max(qsizetype(0), std::min({limits_.maxCharacters - estimate_.Characters(),
                                             estimate_.CharactersBelow(limits_.maxHeld),
                                             limits_.maxParagraph - paragraphCharacters_}));
        QStringView part = rest.first(std::min(room, rest.size()));
        const qsizetype fit = estimate_.Wrap(part, runProps_.size, paragraph);
        if (fit < part.size()) {
            full_ = true;
        }
        part = part.first(fit);
        run_.append(part);
        estimate_.AddCharacters(part.size());
        tableCharacters_ += part.size();
        if (Depth() >= 2) {
            nestedCharacters_ += part.size() << (Depth() - 1);
        }
        paragraphCharacters_ += part.size();
        rest = rest.sliced(part.size());
        if (estimate_.Characters() >= limits_.maxCharacters ||
            estimate_.Held() >= limits_.maxHeld) {
            full_ = true;
        }
    }
    return rest.isEmpty();
}

void DocumentSink::AddParagraph(const ParagraphProps& paragraph, int size) {
    if (full_) {
        dropped_ = true;
        return;
    }
    rowLineEnded_ = false;
    Place(paragraph, size);
    if (table_) {
        // Held back until more text comes to the cell: pandoc ends each cell's text with one.
        // The paragraph keeps its own look, not the one of the cell's end.
        FlushRun();
        FormatBlock(paragraph);
        cellBreak_ = true;
    } else {
        BreakParagraph(paragraph, size);
    }
}

// Past the tables and cells a document may have, the rest are read as before there were
// tables: a cell's end is a tab, a row's a line. So are those of a table nested in a table that
// has come to its bounds.
bool DocumentSink::TableRoom() const {
    return tableCount_ < limits_.maxTables && cells_ < limits_.maxCells &&
           (!table_ || (tableParagraphs_ < limits_.maxTableParagraphs &&
                        tableCharacters_ < limits_.maxTableCharacters));
}

bool DocumentSink::NestedRoom() const {
    return nestedCharacters_ < limits_.maxNestedCharacters;
}

// The end of a cell of the table at the depth; \cell ends the outermost table's.
void DocumentSink::EndCell(const CharProps& chars, const ParagraphProps& paragraph, int depth) {
    if (full_) {
        dropped_ = true;
        return;
    }
    const bool ended = std::exchange(cellBreak_, false);
    ParagraphProps inTable = paragraph;
    inTable.inTable = paragraph.inTable || !definitions_[1].cells.empty();
    inTable.nesting = depth;
    Place(inTable, chars.size);
    if (Depth() < depth) {
        AddText(QStringLiteral("\t"), chars, paragraph);
        return;
    }
    // A nested row read as a line ends with its cell.
    rowLineEnded_ = false;
    FlushRun();
    if (!ended && !PlacementOf(cell_).continued) {
        FormatBlock(paragraph);
    }
    ++cell_;
    Budget(estimate_.Line(chars.size));
    estimate_.EndCell();
}

// Rows read as lines are lines of one paragraph, that Qt keeps and lays out as one: a
// paragraph of their own each would hold as much memory as a table's cell.
void DocumentSink::EndRow(int depth) {
    if (full_) {
        dropped_ = true;
        return;
    }
    if (Depth() < depth) {
        rowLineEnded_ = true;
        return;
    }
    LeaveTables(depth);
    rowLineEnded_ = false;
    if (rowEnded_) {
        return;
    }
    FlushRun();
    rowEnded_ = true;
    cellBreak_ = false;
    estimate_.EndCell();
    estimate_.EndRow();
    Budget(0);
}

void DocumentSink::LeaveTables(int depth) {
    while (Depth() > depth) {
        LeaveTable();
    }
}

// Puts the cursor where text of the paragraph goes: into a table's cell, a table's nested in
// it, or out of the tables.
void DocumentSink::Place(const ParagraphProps& paragraph, int size) {
    // A table that grew past every bound without ending a row ends here; the rest goes on
    // in the next.
    const bool overgrown = table_ && (tableParagraphs_ >= 2 * limits_.maxTableParagraphs ||
                                      tableCharacters_ >= 2 * limits_.maxTableCharacters);
    const int depth = paragraph.Depth();
    LeaveTables(overgrown ? 0 : NestedRoom() ? depth : std::min(depth, 1));
    if (depth == 0 || (!table_ && !TableRoom())) {
        return;
    }
    if (!table_) {
        StartTable();
    }
    for (;;) {
        if (rowEnded_) {
            AddRow();
        }
        if (!table_) {
            return;
        }
        if (cell_ != cursorCell_) {
            MoveToCell();
        }
        if (Depth() >= depth || full_ || !TableRoom() || !NestedRoom()) {
            break;
        }
        // The nested table begins a line of its own in the cell.
        cellBreak_ = false;
        StartTable();
    }
    if (cellBreak_ && !full_) {
        cellBreak_ = false;
        NewBlock(size);
    }
}

// A table is fitted to the box or to the cell it is nested in, its columns in the shares of the
// rows' cell edges; Qt lays out a table whole, so a long one goes on in another, as do its cells
// past the widest row. The bounds of a table count the tables nested in it.
void DocumentSink::StartTable() {
    FlushRun();
    const int depth = Depth() + 1;
    if (table_) {
        // Qt's merges move a cell's content, a nested table a frame of it: a table that holds
        // one adds no more columns, as one with merged cells.
        enclosing_.push_back({table_, std::move(grid_), std::move(placements_),
                              std::move(columnShares_), row_, cell_, cursorCell_, cursorColumn_,
                              rowEnded_, true, tableWidth_, cellWidth_});
        tableWidth_ = cellWidth_;
    } else {
        // Qt keeps the paragraph the table is put in before it: an empty one would be a line
        // of its own that the file does not have.
        const QTextBlock block = cursor_.block();
        if (block.length() == 1 && block.previous().isValid() &&
            !QTextCursor(block.previous()).currentTable()) {
            cursor_.deletePreviousChar();
        }
        tableWidth_ = limits_.lineWidth;
        tableCharacters_ = 0;
        tableParagraphs_ = 0;
    }
    grid_ = EdgesOf(definitions_[std::size_t(depth)]);
    if (int(grid_.size()) > limits_.maxTableColumns) {
        grid_.resize(std::size_t(limits_.maxTableColumns));
    }
    const int columns = std::max(int(grid_.size()), 1);
    QTextTableFormat format;
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setCellPadding(kCellPadding);
    format.setCellSpacing(0);
    format.setBorder(1);
    format.setMargin(0);
    table_ = cursor_.insertTable(1, columns, format);
    merged_ = false;
    SetColumnWidths();
    row_ = 0;
    rowEnded_ = false;
    estimate_.EnterTable();
    estimate_.StartRow();
    ++tableCount_;
    estimate_.AddCells(1);  // the paragraph after the table
    AddCells(columns);
    LayRow();
}

void DocumentSink::AddRow() {
    rowEnded_ = false;
    if (table_->rows() >= limits_.maxTableRows || tableParagraphs_ >= limits_.maxTableParagraphs ||
        tableCharacters_ >= limits_.maxTableCharacters || !TableRoom()) {
        LeaveTable();
        if (TableRoom()) {
            StartTable();
        }
        return;
    }
    FlushRun();
    AddEdges();
    table_->appendRows(1);
    ++row_;
    estimate_.StartRow();
    AddCells(table_->columns());
    LayRow();
}

// The row's cells among the table's columns: a cell as wide as several spans them, merged cells
// join the one before them or above them.
void DocumentSink::LayRow() {
    cell_ = 0;
    cursorCell_ = -1;
    cursorColumn_ = -1;
    placements_.clear();
    const RowDefinition& definition = Definition();
    if (!grid_.empty()) {
        const std::vector<int> edges = EdgesOf(definition);
        const auto columnOf = [this](int edge) {
            const auto found = std::lower_bound(grid_.begin(), grid_.end(), edge);
            return int(std::min(found, grid_.end() - 1) - grid_.begin());
        };
        int next = 0;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            Placement place;
            place.column = next;
            place.span = std::max(columnOf(edges[i]) - next + 1, 1);
            next = place.column + place.span;
            const CellDefinition& cell = definition.cells[i];
            if (cell.across == CellDefinition::Merge::Continued && !placements_.empty()) {
                Placement& first = placements_.back();
                first.span = next - first.column;
                place = first;
                place.continued = true;
            }
            place.continued = place.continued || cell.down == CellDefinition::Merge::Continued;
            placements_.push_back(place);
        }
    }
    const int columns = table_->columns();
    for (std::size_t i = 0; i < placements_.size(); ++i) {
        const Placement& place = placements_[i];
        const CellDefinition& cell = definition.cells[i];
        if (place.column + place.span > columns) {
            break;
        }
        if (cell.down == CellDefinition::Merge::Continued && row_ > 0) {
            const QTextTableCell above = table_->cellAt(row_ - 1, place.column);
            if (above.column() == place.column && above.columnSpan() == place.span) {
                table_->mergeCells(above.row(), place.column, row_ - above.row() + 1, place.span);
                merged_ = true;
            }
        } else if (place.span > 1 && cell.across != CellDefinition::Merge::Continued) {
            table_->mergeCells(row_, place.column, 1, place.span);
            merged_ = true;
        }
        if (cell.alignment != Qt::AlignTop && !place.continued) {
            QTextTableCell shown = table_->cellAt(row_, place.column);
            QTextTableCellFormat format = shown.format().toTableCellFormat();
            format.setVerticalAlignment(cell.alignment == Qt::AlignBottom
                                            ? QTextCharFormat::AlignBottom
                                            : QTextCharFormat::AlignMiddle);
            shown.setFormat(format);
        }
    }
    MoveToCell();
}

// A row whose cells end where no column of the table does splits those columns, the cells of
// the rows before spanning both halves; a table whose rows defined no cells takes the first
// definition that fits it.
void DocumentSink::AddEdges() {
    const std::vector<int> edges = EdgesOf(Definition());
    if (grid_.empty()) {
        if (int(edges.size()) == table_->columns()) {
            grid_ = edges;
            SetColumnWidths();
        }
        return;
    }
    bool split = false;
    for (const int edge : edges) {
        const auto found = std::lower_bound(grid_.begin(), grid_.end(), edge);
        if (found == grid_.end() || *found == edge || merged_ ||
            int(grid_.size()) >= limits_.maxTableColumns ||
            table_->columns() != int(grid_.size())) {
            continue;
        }
        const int column = int(found - grid_.begin());
        grid_.insert(found, edge);
        SplitColumn(column);
        split = true;
    }
    if (split) {
        SetColumnWidths();
    }
}

// The new column is the right half: the cells that ended at the column take it in (Qt widens
// those that went past it), their text first, which merges without a blank. Qt's table loses
// its cells' places when columns are added beside merged cells: a table with merged cells
// splits no more columns.
void DocumentSink::SplitColumn(int column) {
    table_->insertColumns(column + 1, 1);
    AddCells(table_->rows());
    for (int row = 0; row < table_->rows(); ++row) {
        const QTextTableCell cell = table_->cellAt(row, column);
        if (cell.row() == row && cell.column() >= 0 &&
            cell.column() + cell.columnSpan() == column + 1) {
            table_->mergeCells(row, cell.column(), cell.rowSpan(), cell.columnSpan() + 1);
        }
    }
}

// The columns' widths in the shares of their edges, or alike where the edges are not known.
void DocumentSink::SetColumnWidths() {
    const int columns = table_->columns();
    columnShares_.assign(std::size_t(columns), 1.0 / columns);
    if (int(grid_.size()) == columns) {
        int left = 0;
        for (int i = 0; i < columns; ++i) {
            columnShares_[std::size_t(i)] = qreal(grid_[std::size_t(i)] - left) / grid_.back();
            left = grid_[std::size_t(i)];
        }
    }
    QList<QTextLength> widths;
    for (const qreal share : columnShares_) {
        widths.append(QTextLength(QTextLength::PercentageLength, share * 100));
    }
    QTextTableFormat format = table_->format();
    format.setColumnWidthConstraints(widths);
    table_->setFormat(format);
}

// Cells past the row's definition follow its last one, a column each.
DocumentSink::Placement DocumentSink::PlacementOf(int cell) const {
    if (std::size_t(cell) < placements_.size()) {
        return placements_[std::size_t(cell)];
    }
    Placement place;
    place.column = placements_.empty() ? cell
                                       : placements_.back().column + placements_.back().span +
                                             (cell - int(placements_.size()));
    return place;
}

// Out of a nested table, the cell it stands in goes on in the paragraph after it.
void DocumentSink::LeaveTable() {
    FlushRun();
    estimate_.LeaveTable();
    if (enclosing_.empty()) {
        table_ = nullptr;
        cursor_.movePosition(QTextCursor::End);
        rowEnded_ = false;
    } else {
        const int after = table_->lastPosition() + 1;
        Enclosing& outer = enclosing_.back();
        table_ = outer.table;
        grid_ = std::move(outer.grid);
        placements_ = std::move(outer.placements);
        columnShares_ = std::move(outer.columnShares);
        row_ = outer.row;
        cell_ = outer.cell;
        cursorCell_ = outer.cursorCell;
        cursorColumn_ = outer.cursorColumn;
        rowEnded_ = outer.rowEnded;
        merged_ = outer.merged;
        tableWidth_ = outer.width;
        cellWidth_ = outer.cellWidth;
        enclosing_.pop_back();
        cursor_.setPosition(after);
        // That paragraph is a line of the cell.
        Budget(estimate_.Line(kDefaultSize));
    }
    blockProps_.reset();
    paragraphCharacters_ = 0;
    paragraphRuns_ = 0;
    cellBreak_ = false;
}

// A cell past the last column makes another where the table may have one, else its text goes
// on in the last cell after a tab. A merged cell's text goes on in the cell it is merged into.
void DocumentSink::MoveToCell() {
    FlushRun();
    const Placement place = PlacementOf(cell_);
    // Qt's table loses its cells' places when columns are added beside merged cells: past
    // the columns of such a table, a cell's text goes on in the last one after a tab.
    const int column =
        std::min(place.column, merged_ ? table_->columns() - 1 : limits_.maxTableColumns - 1);
    if (column >= table_->columns()) {
        const int added = column - table_->columns() + 1;
        table_->appendColumns(added);
        AddCells(added * table_->rows());
        grid_.clear();
        SetColumnWidths();
    } else if (column < place.column && column == cursorColumn_) {
        // A cell past the widest row: its text goes on after a tab.
        cursorCell_ = cell_;
        run_.append(u'\t');
        estimate_.AddCharacters(1);
        Budget(estimate_.Line(runProps_.size));
        return;
    }
    const QTextTableCell cell = table_->cellAt(row_, column);
    cursor_ = cell.lastCursorPosition();
    cursorCell_ = cell_;
    cursorColumn_ = column;
    blockProps_.reset();
    paragraphCharacters_ = 0;
    paragraphRuns_ = 0;
    // Qt may not find a cell of a table with merged cells among its columns (-1) just after
    // columns were added: the cell's column is the one it was asked for.
    qreal share = 0;
    const std::size_t end =
        std::min(std::size_t(column + std::max(cell.columnSpan(), 1)), columnShares_.size());
    for (std::size_t i = std::size_t(column); i < end; ++i) {
        share += columnShares_[i];
    }
    cellWidth_ = share * tableWidth_ - 2 * kCellPadding - 1;
    estimate_.EnterCell(cellWidth_);
}

void DocumentSink::AddCells(int cells) {
    estimate_.AddCells(cells);
    cells_ += cells;
    tableParagraphs_ += cells;
    Budget(0);
}

void DocumentSink::Budget(qreal height) {
    estimate_.AddHeight(height);
    if (estimate_.Height() > limits_.maxHeight || estimate_.Blocks() >= limits_.maxBlocks ||
        estimate_.Characters() >= limits_.maxCharacters || estimate_.Runs() >= limits_.maxRuns ||
        estimate_.Held() >= limits_.maxHeld) {
        full_ = true;
    }
}

void DocumentSink::BreakParagraph(const ParagraphProps& paragraph, int size) {
    FlushRun();
    if (full_ || PiecesFull()) {
        full_ = dropped_ = true;
        return;
    }
    FormatBlock(paragraph);
    NewBlock(size);
}

// A paragraph after the one at the cursor, in its look.
void DocumentSink::NewBlock(int size) {
    FlushRun();
    if (full_ || PiecesFull()) {
        full_ = dropped_ = true;
        return;
    }
    cursor_.insertBlock();
    estimate_.AddBlock(blockTabs_);
    ++tableParagraphs_;
    paragraphCharacters_ = 0;
    paragraphRuns_ = 0;
    estimate_.EndParagraph(size);
    if (estimate_.Height() > limits_.maxHeight) {
        full_ = true;
    }
}

// Past the bounds on paragraphs, characters or memory: no paragraph more.
bool DocumentSink::PiecesFull() const {
    return estimate_.Blocks() >= limits_.maxBlocks ||
           estimate_.Characters() >= limits_.maxCharacters || estimate_.Held() >= limits_.maxHeld;
}

void DocumentSink::Finish(const ParagraphProps& paragraph) {
    held_.Release();
    FlushRun();
    FormatBlock(paragraph);
}

// A new block takes over the format of the one before it, so most need no setting.
void DocumentSink::FormatBlock(const ParagraphProps& props) {
    if (props == blockProps_) {
        return;
    }
    blockProps_ = props;
    QTextBlockFormat format;
    format.setAlignment(props.alignment);
    // Neither the first line nor the others start left of the box or past its middle.
    const qreal widest = estimate_.LineWidth() * kMaxIndentShare;
    const qreal left = std::clamp(props.leftIndent / kTwipsPerPixel, qreal(0), widest);
    const qreal first =
        std::clamp((props.leftIndent + props.firstIndent) / kTwipsPerPixel, qreal(0), widest);
    format.setLeftMargin(left);
    format.setTextIndent(first - left);
    // Qt measures tab stops from where the line starts, RTF from the page's margin: the
    // stops are placed for the first line, where a list's tab follows its bullet. A hanging
    // indent is a stop of its own, so that the text after the tab lines up with the lines
    // below it.
    QList<QTextOption::Tab> tabs;
    if (first < left) {
        tabs.append(QTextOption::Tab(left - first, QTextOption::LeftTab));
    }
    // A stop that aligns the text's end (the page numbers of a table of contents) stays in the
    // line, however far right the page put it.
    const qreal line = estimate_.LineWidth() - first - 1;
    for (const TabStop& tab : props.tabs) {
        if (const qreal position = tab.position / kTwipsPerPixel - first; position > 0) {
            switch (tab.kind) {
                case TabStop::Kind::Left:
                    tabs.append(QTextOption::Tab(position, QTextOption::LeftTab));
                    break;
                case TabStop::Kind::Right:
                    tabs.append(QTextOption::Tab(std::min(position, line), QTextOption::RightTab));
                    break;
                case TabStop::Kind::Center:
                    tabs.append(QTextOption::Tab(std::min(position, line), QTextOption::CenterTab));
                    break;
            }
        }
    }
    std::sort(tabs.begin(), tabs.end(), [](const QTextOption::Tab& a, const QTextOption::Tab& b) {
        return a.position < b.position;
    });
    blockTabs_ = 0;
    if (UseTabs(tabs)) {
        format.setTabPositions(tabs);
        blockTabs_ = tabs.size();
    }
    cursor_.setBlockFormat(format);
}

void DocumentSink::FlushRun() {
    if (run_.isEmpty()) {
        return;
    }
    cursor_.insertText(run_, CharFormat(runProps_));
    run_.clear();
    ++paragraphRuns_;
    estimate_.AddRun();
    if (estimate_.Runs() >= limits_.maxRuns || estimate_.Held() >= limits_.maxHeld) {
        full_ = true;
    }
}

// Qt keeps every format a document has used, and a font with its glyphs for each face
// (family, size, weight, slant), for as long as it lives: a file whose every stretch had a look
// of its own held 400 MiB. Past the first faces a new one takes the default family, and then
// the default size as well; past the first formats, new ones lose their colours.
QTextCharFormat DocumentSink::CharFormat(const CharProps& props) {
    const auto key = std::tuple(props.bold, props.italic, props.underline, props.strike, props.caps,
                                props.smallCaps, props.vertical, props.size, props.font,
                                props.color, props.background);
    if (const auto found = formats_.find(key); found != formats_.end()) {
        return found->second;
    }
    QString family;
    if (const Font* font = header_.FontOf(props)) {
        if (family = font->name.trimmed(); !UseFamily(family)) {
            family.clear();
        }
    }
    int size = props.size;
    if (!faces_.contains({family, size, props.bold, props.italic}) && faces_.size() >= kMaxFaces) {
        family.clear();
        if (!faces_.contains({family, size, props.bold, props.italic})) {
            size = kDefaultSize;
        }
    }
    faces_.insert({family, size, props.bold, props.italic});
    QTextCharFormat format;
    format.setFontWeight(props.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(props.italic);
    format.setFontUnderline(props.underline);
    format.setFontStrikeOut(props.strike);
    format.setFontPointSize(size / 2.0);
    if (props.caps || props.smallCaps) {
        format.setFontCapitalization(props.caps ? QFont::AllUppercase : QFont::SmallCaps);
    }
    if (props.vertical != 0) {
        format.setVerticalAlignment(props.vertical > 0 ? QTextCharFormat::AlignSuperScript
                                                       : QTextCharFormat::AlignSubScript);
    }
    if (!family.isEmpty()) {
        format.setFontFamilies({family});
    }
    if (formats_.size() >= kMaxFormats) {
        return format;
    }
    if (const QColor color = header_.Color(props.color); color.isValid()) {
        format.setForeground(color);
    }
    if (const QColor color = header_.Color(props.background); color.isValid()) {
        format.setBackground(color);
    }
    formats_.emplace(key, format);
    return format;
}

// Qt hashes every list of font families alike, so a document keeps its formats that differ
// only in the family in one list it searches at each stretch: 4096 fonts in a 1 MB file
// took 20 s. Past the first few families the document's default font stands in.
bool DocumentSink::UseFamily(const QString& family) {
    if (family.isEmpty()) {
        return false;
    }
    if (families_.contains(family)) {
        return true;
    }
    if (families_.size() >= kMaxListFormats) {
        return false;
    }
    families_.insert(family);
    return true;
}

// Tab stops are a list too, hashed alike: past the first few sets, the default stops.
bool DocumentSink::UseTabs(const QList<QTextOption::Tab>& tabs) {
    std::vector<std::pair<qreal, int>> positions;
    for (const QTextOption::Tab& tab : tabs) {
        positions.emplace_back(tab.position, int(tab.type));
    }
    if (tabSets_.contains(positions)) {
        return true;
    }
    if (tabSets_.size() >= kMaxListFormats) {
        return false;
    }
    tabSets_.insert(std::move(positions));
    return true;
}

}  // namespace rtf
