#pragma once

#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextOption>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "HeldRows.h"
#include "LayoutEstimate.h"
#include "Properties.h"
#include "rtf/RtfReader.h"

class QTextDocument;
class QTextTable;

namespace rtf {

// Builds the document from the events of the reader (text, paragraphs, cells, rows and their
// definitions), within the limits: what would take Qt too long to lay out or hold is dropped,
// and Full() tells the reader to stop.
class DocumentSink {
public:
    DocumentSink(QTextDocument& document, const RtfLimits& limits, const Header& header);
    // The rows it holds are laid out through it, where it was made.
    DocumentSink(const DocumentSink&) = delete;
    DocumentSink& operator=(const DocumentSink&) = delete;

    void Text(QString text, const CharProps& chars, const ParagraphProps& paragraph);
    void Paragraph(const ParagraphProps& paragraph, int size);
    // The row whose cells come next (or, as some writers put it, whose cells came before its
    // \row): laid out when its first cell begins.
    void DefineRow(const RowDefinition& row);
    // The end of a table's cell and row (\cell, \row); outside a table, a tab and a paragraph.
    // A cell's end is in a table wherever a row is defined, also where its paragraph is not
    // marked so (AbiWord's vertically merged cells).
    void Cell(const CharProps& chars, const ParagraphProps& paragraph);
    void Row(const CharProps& chars, const ParagraphProps& paragraph);
    // The end of a cell and row of a table nested in a cell (\nestcell, \nestrow), at the
    // paragraph's depth. A nested row's definition comes with its end, after its cells: its
    // events are held until then, so that its cells are laid out as the definition says.
    void NestedCell(const CharProps& chars, const ParagraphProps& paragraph);
    void NestedRow(const RowDefinition& row, const CharProps& chars,
                   const ParagraphProps& paragraph);
    void Finish(const ParagraphProps& paragraph);
    bool Full() const { return full_; }
    // Whether a bound left out any of what the reader gave.
    bool Dropped() const { return dropped_; }

private:
    // Where a cell of the row stands among the table's columns.
    struct Placement {
        int column = 0;
        int span = 1;
        bool continued = false;  // merged into the cell before it or above it
    };

    using Held = HeldRows::Held;
    // A table whose cell holds the one being built, as it was where that one began.
    struct Enclosing {
        QTextTable* table = nullptr;
        std::vector<int> grid;
        std::vector<Placement> placements;
        std::vector<qreal> columnShares;
        int row = 0;
        int cell = 0;
        int cursorCell = 0;
        int cursorColumn = 0;
        bool rowEnded = false;
        bool merged = false;
        qreal width = 0;
        qreal cellWidth = 0;
    };

    void LayOut(Held& event);
    void AddText(QString text, const CharProps& chars, const ParagraphProps& paragraph);
    void AddParagraph(const ParagraphProps& paragraph, int size);
    void EndCell(const CharProps& chars, const ParagraphProps& paragraph, int depth);
    void EndRow(int depth);
    int Depth() const { return table_ ? int(enclosing_.size()) + 1 : 0; }
    const RowDefinition& Definition() const { return definitions_[std::size_t(Depth())]; }
    void LeaveTables(int depth);
    bool Append(QString text, const CharProps& chars, const ParagraphProps& paragraph);
    void BreakParagraph(const ParagraphProps& paragraph, int size);
    void NewBlock(int size);
    void Place(const ParagraphProps& paragraph, int size);
    bool TableRoom() const;
    bool NestedRoom() const;
    void StartTable();
    void AddRow();
    void LayRow();
    void AddEdges();
    void SplitColumn(int column);
    void SetColumnWidths();
    Placement PlacementOf(int cell) const;
    void LeaveTable();
    void MoveToCell();
    void AddCells(int cells);
    bool PiecesFull() const;
    void Budget(qreal height);
    void FormatBlock(const ParagraphProps& props);
    void FlushRun();
    QTextCharFormat CharFormat(const CharProps& props);
    bool UseFamily(const QString& family);
    bool UseTabs(const QList<QTextOption::Tab>& tabs);

    QTextCursor cursor_;
    const RtfLimits& limits_;
    const Header& header_;
    LayoutEstimate estimate_;

    QString run_;
    CharProps runProps_;
    qsizetype paragraphCharacters_ = 0;
    int paragraphRuns_ = 0;
    std::optional<ParagraphProps> blockProps_;
    qsizetype blockTabs_ = 0;  // tab stops of the paragraph at the cursor
    bool full_ = false;
    bool dropped_ = false;
    // The rows' definitions of the tables at each depth, the outermost's at 1.
    std::array<RowDefinition, kMaxTableDepth + 1> definitions_;
    HeldRows held_;
    std::vector<Enclosing> enclosing_;  // the outermost first
    qsizetype nestedCharacters_ = 0;    // counted as Qt lays them out (see RtfLimits)
    qreal tableWidth_ = 0;              // of the box or the cell the table stands in
    qreal cellWidth_ = 0;               // of the cell the cursor is in, its padding taken off
    // The table being built: its cell that text goes to, and what waits for the next text.
    QTextTable* table_ = nullptr;
    std::vector<int> grid_;              // the right edges of the table's columns; empty: not known
    std::vector<Placement> placements_;  // of the row's defined cells
    int row_ = 0;
    int cell_ = 0;          // the cell being read, counted in the row
    int cursorCell_ = 0;    // the cell the cursor is in
    int cursorColumn_ = 0;  // and its column
    bool rowEnded_ = false;
    bool merged_ = false;            // the table has merged cells
    bool cellBreak_ = false;         // a paragraph mark in a cell, dropped if the cell ends next
    bool rowLineEnded_ = false;      // a row read as a line ended: a line break before more text
    qsizetype tableCharacters_ = 0;  // of the outermost table, the nested ones' included
    int tableParagraphs_ = 0;        // and cells
    int tableCount_ = 0;
    int cells_ = 0;
    std::vector<qreal> columnShares_;  // of the line's width
    std::set<QString> families_;
    std::set<std::tuple<QString, int, bool, bool>> faces_;
    std::map<std::tuple<bool, bool, bool, bool, bool, bool, int, int, int, int, int>,
             QTextCharFormat>
        formats_;
    std::set<std::vector<std::pair<qreal, int>>> tabSets_;
};

}  // namespace rtf
