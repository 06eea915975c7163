#pragma once

#include <QFontMetricsF>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

#include "Properties.h"
#include "rtf/RtfReader.h"

namespace rtf {

// What the document built so far takes Qt to hold and lay out: the memory of its pieces, and its
// height at the box's width, broken into lines as Qt would break them. The sink decides what to
// build; this tells it what that costs.
class LayoutEstimate {
public:
    explicit LayoutEstimate(const RtfLimits& limits) : limits_(limits) {}

    // The pieces, and what Qt holds of them.
    qsizetype Held() const;
    // Characters that more would fit before what is held reaches so many bytes.
    qsizetype CharactersBelow(qsizetype held) const;
    qsizetype Characters() const { return characters_; }
    int Blocks() const { return blocks_; }
    int Runs() const { return runs_; }
    void AddCharacters(qsizetype count) { characters_ += count; }
    void AddRun() { ++runs_; }
    // A paragraph and its mark; Qt's layout of it keeps a copy of its tab stops.
    void AddBlock(qsizetype tabs);
    // Each cell is a paragraph of its own to Qt.
    void AddCells(int cells);

    // The height so far, in pixels; in a nested table, each pixel counted as often as Qt lays
    // it out (see EnterTable).
    qreal Height() const { return height_; }
    void AddHeight(qreal height) { height_ += height * passes_; }
    // The line of a size, a quarter taller than the font's own.
    qreal Line(int size) { return HeightOf(size).line; }
    // Text of a size goes on in the paragraph, whose lines are as tall as its tallest.
    void StartRun(int size);
    // How many characters of the text fit below the bound on the height, the paragraph's lines
    // broken as they fill.
    qsizetype Wrap(QStringView text, int size, const ParagraphProps& paragraph);
    // The paragraph ends; the next line begins at the left of a line of this size or taller.
    void EndParagraph(int size);
    // Width of a line at the cursor: the box's or, in a table, the cell's.
    qreal LineWidth() const { return limits_.lineWidth / widthScale_; }

    // A row is as tall as its tallest cell: each cell's height is counted from the row's top. A
    // table nested in a cell counts its rows' heights in that cell's, twice for each table it is
    // nested in: Qt lays a nested table out again in each pass over the cell it stands in (a
    // cell's lines took it 2.3, 3.8 and 9 times as long at depths 2, 3 and 4).
    void EnterTable();
    void StartRow();
    void EnterCell(qreal width);
    void EndCell();
    void EndRow();
    void LeaveTable();

private:
    struct Measures {
        qreal line = 0;
        std::optional<QFontMetricsF> metrics;
        std::vector<float> widths;  // of the characters measured so far; -1: not yet
    };

    Measures& HeightOf(int size);

    const RtfLimits& limits_;
    qsizetype characters_ = 0;
    int blocks_ = 1;  // and cells
    int runs_ = 0;
    qsizetype tabsHeld_ = 0;   // what the paragraphs' tab stops hold
    qreal paragraphLine_ = 0;  // the tallest line of the paragraph so far
    qreal lineX_ = 0;          // the width of the paragraph's last line so far
    qreal wordX_ = 0;          // and of the word it ends in
    qreal height_ = 0;
    qreal rowTop_ = 0;      // the height where the table's row begins
    qreal rowTallest_ = 0;  // of its cells so far
    qreal widthScale_ = 1;  // the line's width over the cell's
    qreal passes_ = 1;      // Qt's layouts of the lines of the table being read
    struct Enclosing {
        qreal rowTop = 0;
        qreal rowTallest = 0;
        qreal widthScale = 1;
        qreal passes = 1;
    };
    std::vector<Enclosing> enclosing_;  // the rows of the tables around the one being read
    std::array<Measures, kMaxSize + 1> heights_{};
};

}  // namespace rtf
