#pragma once

#include <QString>

#include <array>
#include <functional>
#include <vector>

#include "Properties.h"

namespace rtf {

// The events of rows of tables nested in cells, held until each row's end (\nestrow) brings its
// definition, which then goes before the row's cells; the rows it stands in are held with it.
// What is held is handed back in its order to be laid out once no nested row is open, or as it
// came when it grows past its bounds.
class HeldRows {
public:
    // An event of a nested row, held until the row ends.
    struct Held {
        enum class Kind { Text, Paragraph, DefineRow, DefineNested, NestedCell, NestedRow };
        Kind kind = Kind::Text;
        QString text;
        CharProps chars;
        ParagraphProps paragraph;
        int size = 0;  // of a paragraph's mark; the depth of a nested row's definition
        RowDefinition row;
    };
    using LayOut = std::function<void(Held& event)>;

    explicit HeldRows(LayOut layOut);

    bool Holding() const { return !held_.empty(); }
    // An event of the row nested at the depth.
    void Hold(Held event, int depth);
    // An event that goes with what is held, in its place, and counts for none of its rows.
    void Add(Held event) { held_.push_back(std::move(event)); }
    // The end of the row nested at the depth, with its definition.
    void EndRow(const RowDefinition& row, int depth);
    // What is held goes to be laid out, the rows still open too.
    void Release();

private:
    LayOut layOut_;
    std::vector<Held> held_;
    std::array<int, kMaxTableDepth + 1> heldRows_;  // where each depth's held row begins; -1
    qsizetype heldCharacters_ = 0;
};

}  // namespace rtf
