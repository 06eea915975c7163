#pragma once

#include <string_view>

namespace rtf {

// What a control word does, by kind: to the characters, to the paragraph, to the text (its
// marks and characters), to the destination, to the header's tables and code pages, to the
// table row's definition, to the numbers of lists and notes; the order keeps each kind together.
enum class Act {
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    Hidden,
    Deleted,
    Caps,
    SmallCaps,
    Superscript,
    Subscript,
    NoSuperSub,
    Up,    // \upN: raised by N half-points
    Down,  // \dnN
    Plain,
    FontSize,
    Font,
    Color,
    Highlight,
    Background,
    LastOfCharacters = Background,

    Pard,
    Align,
    LeftIndent,
    FirstIndent,
    TabStop,
    TabKind,
    InTable,
    List,
    ListLevel,
    TableDepth,  // \itap
    LastOfParagraphs = TableDepth,

    Paragraph,
    Cell,
    Row,
    NestedCell,
    NestedRow,
    Insert,  // a character of its own
    FootnoteMark,
    Unicode,
    UnicodeSkip,
    LastOfText = UnicodeSkip,

    Skip,
    Object,
    Result,
    FieldResult,
    ListText,
    Upr,
    UnicodeVersion,
    Shape,
    ShapeText,
    ShapeResult,
    ShapeProperty,
    PropertyName,
    PropertyValue,
    FontTable,
    ColorTable,
    NestedTableProps,
    Numbering,     // \pn: a paragraph's number
    NumberBefore,  // \pntxtb
    NumberAfter,   // \pntxta
    Footnote,
    Field,             // \field: its instruction may show what its result does not
    FieldInstruction,  // \fldinst
    Drawing,           // \do: an old-style drawing object
    DrawingText,       // \dptxbxtext: its text box's text
    ListTable,         // \listtable: the lists' levels
    ListDefinition,    // \list
    LevelDefinition,   // \listlevel
    LevelText,         // \leveltext: a level's number, its levels' numbers as placeholders
    LevelNumbers,      // \levelnumbers: where in it the placeholders stand
    OverrideTable,     // \listoverridetable: the \ls numbers of the lists
    ListOverride,      // \listoverride
    OverrideLevel,     // \lfolevel: a level of it numbered anew
    LastOfDestinations = OverrideLevel,

    DocumentCodePage,
    DefaultFont,
    FontCharset,
    FontCodePage,
    Red,
    Green,
    Blue,
    LastOfHeader = Blue,

    RowDefaults,
    CellEdge,
    CellMergeAcross,  // value: a CellDefinition::Merge
    CellMergeDown,
    CellAlignment,
    LastOfRow = CellAlignment,

    NumberStyle,  // value: a NumberStyle
    NumberStart,
    ListId,       // \listid
    LevelStyle,   // \levelnfc
    LevelStart,   // \levelstartat
    LevelFollow,  // \levelfollow: 0 a tab, 1 a blank, 2 nothing after the number
    Endnote,      // \ftnalt: the note is an endnote
    FootnoteStyle,
    EndnoteStyle,
    FootnoteStart,
    EndnoteStart,
};

struct Word {
    Act act;
    int value = 0;  // the character, alignment, code page, kind or style the word stands for
};

// The word of that name, or null: one the reader does not know means nothing to it.
const Word* FindWord(std::string_view name);

}  // namespace rtf
