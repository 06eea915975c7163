#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <stdexcept>

class QTextDocument;

// Bounds that keep a hostile file linear in time and small in memory, and its first screen
// within a second. The box lays out what it shows and the rest on a timer, a few thousand
// characters at a time, while the user reads; what the bounds hold is the building and the
// holding of the whole: Qt takes about 3 us to add a paragraph, 2 us a stretch of one format and
// 7 us a table's cell, and keeps some 1 KiB for each short paragraph or cell laid out. Real
// documents stay below them (a book of 1.6 M characters in 3,700 paragraphs, 100,000 table rows);
// where one stops the reading, ReadRtf says how far it read.
struct RtfLimits {
    // Pixels a line of the box that shows the document has, its frame and margins taken off.
    qreal lineWidth = 263;
    // Qt's layout of an unpaged document takes its page to be 2^23 pixels high; the lines past
    // it take minutes each. Text is read while the height it could take at lineWidth stays
    // below this: broken into lines as Qt would, each character no narrower than a letter of a
    // typewriter's face, each line as tall as the paragraph's tallest and a quarter more.
    qreal maxHeight = 6e6;
    qsizetype maxCharacters = 8 << 20;  // text and paragraph marks
    // Qt lays a paragraph out whole before painting any of it, in time that grows faster than
    // the number of its stretches: a longer one goes on in a new paragraph.
    qsizetype maxParagraph = 4096;
    int maxParagraphRuns = 256;
    int maxBlocks = 128 << 10;  // paragraphs and cells
    int maxRuns = 256 << 10;    // stretches of one format
    // What Qt holds of the document laid out whole, as the reader counts it: 16 bytes a
    // character, 512 a paragraph or cell and 48 a tab stop of it, 384 a stretch (1 KiB for a
    // line of 30 letters).
    qsizetype maxHeld = qsizetype{120} << 20;
    std::size_t maxDepth = 256;  // deeper nesting: the file is refused
    // Qt lays a table out whole: a longer one goes on in another table, and cells past the
    // widest row join the last one. A cell takes Qt some 30 us to lay out, ten times a
    // paragraph, and holds as much as a paragraph: past the last table or cell, rows are read
    // as lines of tab-separated cells, several to a paragraph.
    int maxTableRows = 64;
    int maxTableColumns = 16;
    int maxTableParagraphs = 1024;  // and cells
    qsizetype maxTableCharacters = 64 << 10;
    int maxTables = 1024;
    int maxCells = 16 << 10;
    // Qt lays a table nested in a cell out again in each pass over that cell: a character at
    // depth 2 took it twice as long as one in the outermost table's cell, at 3 four times, at 4
    // eight. The characters of nested tables, each counted so many times: past them, the tables
    // nested in a cell are left and the rest of their cells are tabs in that cell.
    qsizetype maxNestedCharacters = 32 << 10;
};

// Bytes that cannot be read as RTF; what() says why.
class RtfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds `document` from the bytes of an RTF file ("{\rtf..."). Raises RtfError when they cannot
// be read as RTF: they do not start with "{\rtf", groups nest more than limits.maxDepth deep, or
// a \bin runs past the end. A refused header leaves the document as
// it was; a later refusal leaves what was read up to it. A missing final brace is no refusal.
// Never reads anything but `data`: no linked pictures, no included files. Returns how many bytes
// of `data` the document shows: all of them, or those read before a limit stopped the reading.
qsizetype ReadRtf(QByteArrayView data, QTextDocument& document, const RtfLimits& limits = {});
