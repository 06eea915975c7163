#pragma once

#include <QChar>
#include <QColor>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <map>
#include <vector>

namespace rtf {

inline constexpr int kDefaultSize = 24;  // half-points: 12 pt
// Half-points: 6 pt to 72 pt, the letters a reader can read in the viewer's box.
inline constexpr int kMinSize = 12, kMaxSize = 144;
inline constexpr int kDefaultCodePage = 1252;

// What a stretch of text looks like, as the file gives it.
struct CharProps {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    bool deleted = false;  // a tracked deletion: no longer what the document says
    int vertical = 0;      // -1 subscript, 1 superscript
    int size = kDefaultSize;
    int font = -1;  // the document's default font
    int color = 0;
    int background = 0;
    bool operator==(const CharProps&) const = default;
};

// In twips, from the page's left margin, as the file gives them.
struct ParagraphProps {
    Qt::Alignment alignment = Qt::AlignLeft;
    int leftIndent = 0;   // \li
    int firstIndent = 0;  // \fi: the first line's, from \li
    std::vector<int> tabs;
    bool inTable = false;  // \intbl: a paragraph of a table's cell
    // The same look, in a table or not.
    bool operator==(const ParagraphProps& other) const {
        return alignment == other.alignment && leftIndent == other.leftIndent &&
               firstIndent == other.firstIndent && tabs == other.tabs;
    }
};

struct Font {
    QString name;
    int codePage = 0;  // 0: the document's
};

// The document's font and colour tables, read from its header, and its current table row.
struct Tables {
    int codePage = kDefaultCodePage;  // \ansicpg
    int defaultFont = 0;              // \deff
    std::map<int, Font> fonts;
    std::vector<QColor> colors;
    std::vector<int> cellEdges;  // \cellx of the table row being read: right edges, in twips

    const Font* FindFont(int number) const {
        const auto found = fonts.find(number);
        return found != fonts.end() ? &found->second : nullptr;
    }
    const Font* FontOf(const CharProps& props) const {
        return FindFont(props.font < 0 ? defaultFont : props.font);
    }
    // Index 0 and a missing entry are the automatic colour.
    QColor Color(int index) const {
        return index > 0 && std::size_t(index) < colors.size() ? colors[std::size_t(index)]
                                                               : QColor();
    }
};

// Characters the document would take for its own structure (paragraph and frame marks) or that
// no text shows; the paragraphs and their number are ours to make.
inline bool IsStructure(QChar c) {
    return (c.unicode() < 0x20 && c != u'\t') || c == QChar::ParagraphSeparator ||
           c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1 || c == QChar::ObjectReplacementCharacter;
}

inline void DropStructure(QString& text) {
    if (std::any_of(text.cbegin(), text.cend(), IsStructure)) {
        text.removeIf(IsStructure);
    }
}

}  // namespace rtf
