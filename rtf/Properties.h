#pragma once

#include <QChar>
#include <QColor>
#include <QString>
#include <Qt>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace rtf {

struct SymbolFont;

inline constexpr int kDefaultSize = 24;  // half-points: 12 pt
// Half-points: 6 pt to 72 pt, the letters a reader can read in the viewer's box.
inline constexpr int kMinSize = 12, kMaxSize = 144;
inline constexpr int kDefaultCodePage = 1252;
inline constexpr int kMaxIndent = 31680;  // twips: 22 inches, the widest page
// Tables nested in a table's cell are built down to this depth (the outermost table's is 1);
// deeper ones are read into the deepest cell as their cells' text, tabs between, a paragraph a row.
inline constexpr int kMaxTableDepth = 4;

// What a stretch of text looks like, as the file gives it.
struct CharProps {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    bool deleted = false;  // a tracked deletion: no longer what the document says
    bool caps = false;
    bool smallCaps = false;
    int vertical = 0;  // -1 subscript, 1 superscript
    int size = kDefaultSize;
    int font = -1;  // the document's default font
    int color = 0;
    int background = 0;
    bool operator==(const CharProps&) const = default;
};

struct TabStop {
    enum class Kind { Left, Center, Right };
    int position = 0;  // twips
    Kind kind = Kind::Left;
    bool operator==(const TabStop&) const = default;
};

// A paragraph's tab stops. Every group copies the paragraph it starts in, and a file may open
// groups by the million under 64 stops: the stops are shared, and copied only when one is added.
class TabStops {
public:
    std::size_t size() const { return stops_ ? stops_->size() : 0; }
    auto begin() const { return stops_ ? stops_->cbegin() : Empty().cbegin(); }
    auto end() const { return stops_ ? stops_->cend() : Empty().cend(); }
    void Add(TabStop stop) {
        if (!stops_) {
            stops_ = std::make_shared<std::vector<TabStop>>();
        } else if (stops_.use_count() > 1) {
            stops_ = std::make_shared<std::vector<TabStop>>(*stops_);
        }
        stops_->push_back(stop);
    }
    bool operator==(const TabStops& other) const {
        return stops_ == other.stops_ || std::equal(begin(), end(), other.begin(), other.end());
    }

private:
    static const std::vector<TabStop>& Empty() {
        static const std::vector<TabStop> empty;
        return empty;
    }
    std::shared_ptr<std::vector<TabStop>> stops_;  // written to only where no other holds it
};

// In twips, from the page's left margin, as the file gives them.
struct ParagraphProps {
    Qt::Alignment alignment = Qt::AlignLeft;
    int leftIndent = 0;   // \li
    int firstIndent = 0;  // \fi: the first line's, from \li
    TabStops tabs;
    TabStop::Kind nextTab = TabStop::Kind::Left;  // \tqr, \tqc: the kind of the next \tx
    bool inTable = false;                         // a paragraph of a table's cell
    bool marked = false;                          // \intbl: the file says so itself
    int list = 0;                                 // \ls
    int level = 0;                                // \ilvl
    int nesting = 1;                              // \itap: 1 the outermost table, 2 one in it
    // The depth of the table whose cell holds the paragraph, 0 outside a table.
    int Depth() const { return inTable ? std::clamp(nesting, 1, kMaxTableDepth) : 0; }
    // Whether \nestcell and \nestrow end a cell and row of a table built inside a cell.
    bool NestedTable() const { return inTable && nesting >= 2 && nesting <= kMaxTableDepth; }
    // The same look, in a table or not.
    bool operator==(const ParagraphProps& other) const {
        return alignment == other.alignment && leftIndent == other.leftIndent &&
               firstIndent == other.firstIndent && tabs == other.tabs;
    }
};

struct Font {
    QString name;
    int codePage = 0;                     // 0: the document's
    const SymbolFont* symbols = nullptr;  // a font of symbols, whose codes are no letters
};

// The document's font and colour tables and its code page, read from its header.
struct Header {
    int codePage = 0;     // \ansicpg; 0: none named, the system's
    int defaultFont = 0;  // \deff
    std::map<int, Font> fonts;
    std::vector<QColor> colors;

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

// One cell of a table row's definition (\cellx and the words before it).
struct CellDefinition {
    enum class Merge { None, First, Continued };
    int right = 0;                           // twips, from the row's left edge
    Merge across = Merge::None;              // \clmgf, \clmrg
    Merge down = Merge::None;                // \clvmgf, \clvmrg
    Qt::Alignment alignment = Qt::AlignTop;  // \clvertalt, \clvertalc, \clvertalb
    bool operator==(const CellDefinition&) const = default;
};

// The row being read (\trowd and its cells), as the sink learns of it.
struct RowDefinition {
    std::vector<CellDefinition> cells;
    bool operator==(const RowDefinition&) const = default;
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
