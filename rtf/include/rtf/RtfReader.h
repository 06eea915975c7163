#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <stdexcept>

class QTextDocument;

// Bounds that keep a hostile file linear in time and small in memory, and its showing within
// two seconds, the whole document laid out (as the box does when taken to its end): Qt takes
// about 3 us to add a paragraph, 2 us to add a stretch of one format and 4 more to lay it out,
// and up to 0.9 us to lay out a character. Real documents stay far below each of them; what
// lies past one is dropped.
struct RtfLimits {
    // Pixels a line of the box that shows the document has, its frame and margins taken off.
    qreal lineWidth = 263;
    // Qt's layout of an unpaged document takes its page to be 2^23 pixels high; the lines past
    // it take minutes each. Text is read while the height it could take at lineWidth stays
    // below this: each character counts as two letters' width of a line (so that words wrapped
    // early are paid for), each tab and paragraph as a line, and lines a quarter taller than
    // the font's own.
    qreal maxHeight = 6e6;
    qsizetype maxCharacters = 1 << 20;  // text and paragraph marks
    // Qt lays a paragraph out whole before painting any of it, in time that grows faster than
    // the number of its stretches: a longer one goes on in a new paragraph.
    qsizetype maxParagraph = 4096;
    int maxParagraphRuns = 256;
    int maxBlocks = 256 << 10;   // paragraphs
    int maxRuns = 128 << 10;     // stretches of one format
    std::size_t maxDepth = 256;  // deeper nesting: the file is refused
    // Qt lays a table out whole: a longer one goes on in another table, and cells past the
    // widest row join the last one. A cell takes Qt some 30 us to lay out, ten times a
    // paragraph: past the last table or cell, cells are read as tab-separated lines.
    int maxTableRows = 64;
    int maxTableColumns = 16;
    int maxTableParagraphs = 1024;  // and cells
    qsizetype maxTableCharacters = 64 << 10;
    int maxTables = 1024;
    int maxCells = 16 << 10;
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
// Never reads anything but `data`: no linked pictures, no included files.
void ReadRtf(QByteArrayView data, QTextDocument& document, const RtfLimits& limits = {});
