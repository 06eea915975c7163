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
#include <cmath>
#include <utility>

namespace rtf {
namespace {

// Font names and sets of tab stops shown; later ones give way to the defaults.
constexpr std::size_t kMaxListFormats = 64;
constexpr qreal kTwipsPerPixel = 1440.0 / 96;  // the document's pixels are 1/96 inch
constexpr qreal kCellPadding = 2;              // pixels; and a border of one
// What Qt holds of a document laid out, in bytes: a character's, a paragraph's or cell's, a
// stretch's (measured with Qt 6.4).
constexpr qsizetype kCharacterHeld = 16, kBlockHeld = 512, kRunHeld = 384;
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
    Height& height = HeightOf(runProps_.size);
    paragraphLine_ = std::max(paragraphLine_, height.line);
    QStringView rest(text);
    while (!rest.isEmpty() && !full_) {
        if (paragraphCharacters_ >= limits_.maxParagraph) {
            BreakParagraph(paragraph, chars.size);
            continue;
        }
        const qsizetype room =
            std::max(qsizetype(0), std::min({limits_.maxCharacters - characters_,
                                             (limits_.maxHeld - Held()) / kCharacterHeld,
                                             limits_.maxParagraph - paragraphCharacters_}));
        QStringView part = rest.first(std::min(room, rest.size()));
        part = part.first(Wrap(part, height, paragraph));
        run_.append(part);
        characters_ += part.size();
        tableCharacters_ += part.size();
        paragraphCharacters_ += part.size();
        rest = rest.sliced(part.size());
        if (characters_ >= limits_.maxCharacters || Held() >= limits_.maxHeld) {
            full_ = true;
        }
    }
}

void DocumentSink::Paragraph(const ParagraphProps& paragraph, int size) {
    if (full_) {
        return;
    }
    rowLineEnded_ = false;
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
    EndCellHeight();
}

// Rows read as lines are lines of one paragraph, that Qt keeps and lays out as one: a
// paragraph of their own each would hold as much memory as a table's cell.
void DocumentSink::Row(const CharProps&, const ParagraphProps&) {
    if (!table_) {
        if (!full_) {
            rowLineEnded_ = true;
        }
        return;
    }
    if (full_ || rowEnded_) {
        return;
    }
    FlushRun();
    rowEnded_ = true;
    cellBreak_ = false;
    EndCellHeight();
    height_ = rowTop_ + rowTallest_;
    Budget(0);
    rowTop_ = height_;
    rowTallest_ = 0;
}

// A row is as tall as its tallest cell: each cell's height is counted from the row's top.
void DocumentSink::EndCellHeight() {
    rowTallest_ = std::max(rowTallest_, height_ - rowTop_);
    height_ = rowTop_;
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
    rowTop_ = height_;
    rowTallest_ = 0;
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
    rowTop_ = height_;
    rowTallest_ = 0;
    cursorColumn_ = -1;
    AddCells(table_->columns());
    MoveToCell();
}

void DocumentSink::LeaveTable() {
    FlushRun();
    height_ = std::max(height_, rowTop_ + rowTallest_);
    table_ = nullptr;
    cursor_.movePosition(QTextCursor::End);
    blockProps_.reset();
    paragraphCharacters_ = 0;
    paragraphRuns_ = 0;
    lineX_ = 0;
    wordX_ = 0;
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
    lineX_ = 0;
    wordX_ = 0;
    const qreal width =
        columnShares_[std::size_t(column_)] * limits_.lineWidth - 2 * kCellPadding - 1;
    widthScale_ = limits_.lineWidth / std::max(width, qreal(1));
}

// Each cell is a paragraph of its own to Qt.
void DocumentSink::AddCells(int cells) {
    blocks_ += cells;
    characters_ += cells;
    cells_ += cells;
    tableParagraphs_ += cells;
    Budget(0);
}

qsizetype DocumentSink::Held() const {
    return kCharacterHeld * characters_ + kBlockHeld * blocks_ + kRunHeld * runs_;
}

void DocumentSink::Budget(qreal height) {
    height_ += height;
    if (height_ > limits_.maxHeight || blocks_ >= limits_.maxBlocks ||
        characters_ >= limits_.maxCharacters || runs_ >= limits_.maxRuns ||
        Held() >= limits_.maxHeld) {
        full_ = true;
    }
}

void DocumentSink::BreakParagraph(const ParagraphProps& paragraph, int size) {
    FlushRun();
    if (full_ || blocks_ >= limits_.maxBlocks || characters_ >= limits_.maxCharacters ||
        Held() >= limits_.maxHeld) {
        full_ = true;
        return;
    }
    FormatBlock(paragraph);
    cursor_.insertBlock();
    ++blocks_;
    ++tableParagraphs_;
    ++characters_;
    paragraphCharacters_ = 0;
    paragraphRuns_ = 0;
    height_ += std::max(paragraphLine_, HeightOf(size).line);
    paragraphLine_ = 0;
    lineX_ = 0;
    wordX_ = 0;
    if (height_ > limits_.maxHeight) {
        full_ = true;
    }
}

// A line of a size, a quarter taller than the font's own, and the font's measures.
DocumentSink::Height& DocumentSink::HeightOf(int size) {
    Height& height = heights_[std::size_t(size)];
    if (height.line == 0) {
        QFont font;
        font.setPointSizeF(size / 2.0);
        height.metrics.emplace(font);
        height.line = height.metrics->lineSpacing() * 1.25;
    }
    return height;
}

// Breaks the text into lines as Qt would at the width of the line or cell, each character no
// narrower than it is in the default face or than a letter of a typewriter's face, whichever face
// it is shown in, and each line as tall as the paragraph's tallest: Qt's lines are no more. Past
// the alphabets of two-byte UTF-8 a character is as wide as the font is high. Returns how many
// characters fit below the bound on the height.
qsizetype DocumentSink::Wrap(QStringView text, Height& height, const ParagraphProps& paragraph) {
    constexpr char16_t kMeasured = 0x800;
    constexpr qreal kDefaultTabStop = 80;  // Qt's
    if (height.widths.empty()) {
        height.widths.assign(kMeasured, -1);
    }
    const qreal narrowest = 0.5 * height.metrics->height();
    const qreal width = limits_.lineWidth / widthScale_;
    // The file's own tab stops may lie past the line's end.
    const bool ownStops = !paragraph.tabs.empty() || paragraph.firstIndent < 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        bool wrapped = false;
        if (c == QChar::LineSeparator) {
            wrapped = true;
            lineX_ = 0;
            wordX_ = 0;
        } else if (c == u'\t') {
            lineX_ =
                ownStops ? width : (std::floor(lineX_ / kDefaultTabStop) + 1) * kDefaultTabStop;
            wordX_ = 0;
        } else {
            qreal advance = height.metrics->height();
            if (c.unicode() < kMeasured) {
                float& known = height.widths[c.unicode()];
                if (known < 0) {
                    known = float(std::max(height.metrics->horizontalAdvance(c), narrowest));
                }
                advance = known;
            }
            lineX_ += advance;
            wordX_ = c.isSpace() ? 0 : wordX_ + advance;
            if (lineX_ > width) {
                // The word goes to the next line, or what of it is wider than a line.
                wrapped = true;
                lineX_ = wordX_ <= width ? wordX_ : advance;
                wordX_ = lineX_;
            }
        }
        if (wrapped) {
            const qreal line = std::max(paragraphLine_, height.line);
            if (height_ + 2 * line > limits_.maxHeight) {
                full_ = true;
                return i;
            }
            height_ += line;
        }
    }
    return text.size();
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
    ++runs_;
    if (runs_ >= limits_.maxRuns || Held() >= limits_.maxHeld) {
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
