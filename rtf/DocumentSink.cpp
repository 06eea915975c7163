#include "DocumentSink.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextTable>
#include <QTextTableFormat>

#include <algorithm>

namespace rtf {
namespace {

// Font names and sets of tab stops shown; later ones give way to the defaults.
constexpr std::size_t kMaxListFormats = 64;
constexpr qreal kTwipsPerPixel = 1440.0 / 96;  // the document's pixels are 1/96 inch
constexpr qreal kCellPadding = 2;              // pixels; and a border of one
constexpr int kCellCost = 8;                   // paragraphs
// No indent takes a line's start past this share of the box: the text stays in it.
constexpr qreal kMaxIndentShare = 0.5;

}  // namespace

DocumentSink::DocumentSink(QTextDocument& document, const RtfLimits& limits, const Tables& tables)
    : cursor_(&document), limits_(limits), tables_(tables) {}

void DocumentSink::Text(QString text, const CharProps& chars, const ParagraphProps& paragraph) {
    if (full_) {
        return;
    }
    DropStructure(text);
    if (text.isEmpty()) {
        return;
    }
    Place(paragraph, chars.size);
    if (full_) {
        return;
    }
    if (chars != runProps_) {
        FlushRun();
        runProps_ = chars;
        if (paragraphRuns_ >= limits_.maxParagraphRuns) {
            BreakParagraph(paragraph, chars.size);
        }
        if (full_) {
            return;
        }
    }
    const Height height = HeightOf(runProps_.size);
    paragraphLine_ = std::max(paragraphLine_, height.line);
    QStringView rest(text);
    while (!rest.isEmpty() && !full_) {
        if (paragraphCharacters_ >= limits_.maxParagraph) {
            BreakParagraph(paragraph, chars.size);
            continue;
        }
        const qsizetype room = std::min(limits_.maxCharacters - characters_,
                                        limits_.maxParagraph - paragraphCharacters_);
        QStringView part = rest.first(std::min(room, rest.size()));
        const qreal cost = part.size() * height.character * widthScale_ +
                           (part.count(u'\t') + part.count(QChar::LineSeparator)) * height.line;
        if (height_ + cost > limits_.maxHeight) {
            // What surely fits, each character taken at its own cost or a line's, the larger.
            const qreal most = std::max(height.line, height.character * widthScale_);
            part =
                part.first(std::min(part.size(), qsizetype((limits_.maxHeight - height_) / most)));
            full_ = true;
        }
        height_ += cost;
        run_.append(part);
        characters_ += part.size();
        tableCharacters_ += part.size();
        paragraphCharacters_ += part.size();
        rest = rest.sliced(part.size());
        if (characters_ >= limits_.maxCharacters) {
            full_ = true;
        }
    }
}

void DocumentSink::Paragraph(const ParagraphProps& paragraph, int size) {
    if (full_) {
        return;
    }
    Place(paragraph, size);
    if (table_) {
        // Held back until more text comes to the cell: pandoc ends each cell's text with one.
        cellBreak_ = true;
    } else {
        BreakParagraph(paragraph, size);
    }
}

// Past the tables and cells a document may have, the rest are read as before there were
// tables: a cell's end is a tab, a row's a paragraph.
bool DocumentSink::TableRoom() const {
    return tableCount_ < limits_.maxTables && cells_ < limits_.maxCells;
}

void DocumentSink::Cell(const CharProps& chars, const ParagraphProps& paragraph) {
    if (full_) {
        return;
    }
    cellBreak_ = false;
    Place(paragraph, chars.size);
    if (!table_) {
        Text(QStringLiteral("\t"), chars, paragraph);
        return;
    }
    FlushRun();
    FormatBlock(paragraph);
    ++column_;
    Budget(HeightOf(chars.size).line);
}

void DocumentSink::Row(const CharProps& chars, const ParagraphProps& paragraph) {
    if (!table_) {
        Paragraph(paragraph, chars.size);
        return;
    }
    if (full_ || rowEnded_) {
        return;
    }
    FlushRun();
    rowEnded_ = true;
    cellBreak_ = false;
    Budget(HeightOf(chars.size).line);
}

// Puts the cursor where text of the paragraph goes: into a table's cell or out of the table.
void DocumentSink::Place(const ParagraphProps& paragraph, int size) {
    // A table that grew past every bound without ending a row ends here; the rest goes on
    // in the next.
    const bool overgrown = table_ && (tableParagraphs_ >= 2 * limits_.maxTableParagraphs ||
                                      tableCharacters_ >= 2 * limits_.maxTableCharacters);
    if (!paragraph.inTable || overgrown) {
        if (table_) {
            LeaveTable();
        }
    }
    if (!paragraph.inTable || (!table_ && !TableRoom())) {
        return;
    }
    if (!table_) {
        StartTable();
    } else if (rowEnded_) {
        AddRow();
    }
    if (table_ && column_ != cursorColumn_) {
        MoveToCell();
    }
    if (cellBreak_ && !full_) {
        cellBreak_ = false;
        BreakParagraph(paragraph, size);
    }
}

// A table is fitted to the box, its columns in the shares of the row's cells; Qt lays out
// a table whole, so a long one goes on in another, as do its cells past the widest row.
void DocumentSink::StartTable() {
    FlushRun();
    // Qt keeps the paragraph the table is put in before it: an empty one would be a line of
    // its own that the file does not have.
    const QTextBlock block = cursor_.block();
    if (block.length() == 1 && block.previous().isValid() &&
        !QTextCursor(block.previous()).currentTable()) {
        cursor_.deletePreviousChar();
    }
    const std::vector<int>& edges = tables_.cellEdges;
    const int columns = std::clamp(int(edges.size()), 1, limits_.maxTableColumns);
    columnShares_.assign(std::size_t(columns), 1.0 / columns);
    if (std::is_sorted(edges.begin(), edges.end()) && int(edges.size()) == columns &&
        edges.back() > 0) {
        int left = 0;
        for (int i = 0; i < columns; ++i) {
            columnShares_[std::size_t(i)] = qreal(edges[std::size_t(i)] - left) / edges.back();
            left = edges[std::size_t(i)];
        }
    }
    QTextTableFormat format;
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    QList<QTextLength> widths;
    for (const qreal share : columnShares_) {
        widths.append(QTextLength(QTextLength::PercentageLength, share * 100));
    }
    format.setColumnWidthConstraints(widths);
    format.setCellPadding(kCellPadding);
    format.setCellSpacing(0);
    format.setBorder(1);
    format.setMargin(0);
    table_ = cursor_.insertTable(1, columns, format);
    row_ = 0;
    column_ = 0;
    cursorColumn_ = -1;
    rowEnded_ = false;
    tableCharacters_ = 0;
    tableParagraphs_ = 0;
    ++tableCount_;
    AddCells(columns + 1);  // and the paragraph after the table
    MoveToCell();
}

void DocumentSink::AddRow() {
    rowEnded_ = false;
    column_ = 0;
    if (table_->rows() >= limits_.maxTableRows || tableParagraphs_ >= limits_.maxTableParagraphs ||
        tableCharacters_ >= limits_.maxTableCharacters || !TableRoom()) {
        LeaveTable();
        if (TableRoom()) {
            StartTable();
        }
        return;
    }
    FlushRun();
    table_->appendRows(1);
    ++row_;
    cursorColumn_ = -1;
    AddCells(table_->columns());
    MoveToCell();
}

void DocumentSink::LeaveTable() {
    FlushRun();
    table_ = nullptr;
    cursor_.movePosition(QTextCursor::End);
    blockProps_.reset();
    paragraphCharacters_ = 0;
    paragraphRuns_ = 0;
    cellBreak_ = false;
    rowEnded_ = false;
    widthScale_ = 1;
}

// A cell past the last column makes another where the table may have one, else its text goes
// on in the last cell after a tab.
void DocumentSink::MoveToCell() {
    FlushRun();
    column_ = std::min(column_, limits_.maxTableColumns - 1);
    if (column_ >= table_->columns()) {
        const int added = column_ - table_->columns() + 1;
        table_->appendColumns(added);
        AddCells(added * table_->rows());
        const int columns = table_->columns();
        columnShares_.assign(std::size_t(columns), 1.0 / columns);
        QTextTableFormat format = table_->format();
        format.setColumnWidthConstraints(QList<QTextLength>(
            columns, QTextLength(QTextLength::PercentageLength, 100.0 / columns)));
        table_->setFormat(format);
    } else if (column_ == cursorColumn_) {
        // A cell past the widest row: its text goes on after a tab.
        run_.append(u'\t');
        ++characters_;
        Budget(HeightOf(runProps_.size).line);
        return;
    }
    cursor_ = table_->cellAt(row_, column_).firstCursorPosition();
    cursorColumn_ = column_;
    blockProps_.reset();
    paragraphCharacters_ = 0;
    paragraphRuns_ = 0;
    const qreal width =
        columnShares_[std::size_t(column_)] * limits_.lineWidth - 2 * kCellPadding - 1;
    widthScale_ = limits_.lineWidth / std::max(width, qreal(1));
}

// Each cell is a paragraph of its own to Qt, and takes it as long as eight paragraphs or
// stretches to lay out.
void DocumentSink::AddCells(int cells) {
    blocks_ += kCellCost * cells;
    runs_ += kCellCost * cells;
    characters_ += cells;
    cells_ += cells;
    tableParagraphs_ += cells;
    Budget(0);
}

void DocumentSink::Budget(qreal height) {
    height_ += height;
    if (height_ > limits_.maxHeight || blocks_ >= limits_.maxBlocks ||
        characters_ >= limits_.maxCharacters || runs_ >= limits_.maxRuns) {
        full_ = true;
    }
}

void DocumentSink::BreakParagraph(const ParagraphProps& paragraph, int size) {
    FlushRun();
    if (full_ || blocks_ >= limits_.maxBlocks || characters_ >= limits_.maxCharacters) {
        full_ = true;
        return;
    }
    FormatBlock(paragraph);
    cursor_.insertBlock();
    // Qt lays out a paragraph in a cell in twice the time of one outside.
    blocks_ += table_ ? 2 : 1;
    ++tableParagraphs_;
    ++characters_;
    paragraphCharacters_ = 0;
    paragraphRuns_ = 0;
    height_ += std::max(paragraphLine_, HeightOf(size).line);
    paragraphLine_ = 0;
    if (height_ > limits_.maxHeight) {
        full_ = true;
    }
}

// What a line and a character of a size can take of the document's height at most.
DocumentSink::Height DocumentSink::HeightOf(int size) {
    Height& height = heights_[std::size_t(size)];
    if (height.line == 0) {
        QFont font;
        font.setPointSizeF(size / 2.0);
        const QFontMetricsF metrics(font);
        height.line = metrics.lineSpacing() * 1.25;
        height.character = 2 * metrics.height() * height.line / limits_.lineWidth;
    }
    return height;
}

void DocumentSink::Finish(const ParagraphProps& paragraph) {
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
    const qreal widest = limits_.lineWidth / widthScale_ * kMaxIndentShare;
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
    for (const int tab : props.tabs) {
        if (const qreal position = tab / kTwipsPerPixel - first; position > 0) {
            tabs.append(QTextOption::Tab(position, QTextOption::LeftTab));
        }
    }
    std::sort(tabs.begin(), tabs.end(), [](const QTextOption::Tab& a, const QTextOption::Tab& b) {
        return a.position < b.position;
    });
    if (UseTabs(tabs)) {
        format.setTabPositions(tabs);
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
    runs_ += table_ ? 2 : 1;  // laid out in a cell in twice the time
    if (runs_ >= limits_.maxRuns) {
        full_ = true;
    }
}

QTextCharFormat DocumentSink::CharFormat(const CharProps& props) {
    QTextCharFormat format;
    format.setFontWeight(props.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(props.italic);
    format.setFontUnderline(props.underline);
    format.setFontStrikeOut(props.strike);
    format.setFontPointSize(props.size / 2.0);
    if (props.vertical != 0) {
        format.setVerticalAlignment(props.vertical > 0 ? QTextCharFormat::AlignSuperScript
                                                       : QTextCharFormat::AlignSubScript);
    }
    if (const Font* font = tables_.FontOf(props)) {
        if (const QString family = font->name.trimmed(); UseFamily(family)) {
            format.setFontFamilies({family});
        }
    }
    if (const QColor color = tables_.Color(props.color); color.isValid()) {
        format.setForeground(color);
    }
    if (const QColor color = tables_.Color(props.background); color.isValid()) {
        format.setBackground(color);
    }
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
    std::vector<qreal> positions;
    for (const QTextOption::Tab& tab : tabs) {
        positions.push_back(tab.position);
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
