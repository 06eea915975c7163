#pragma once

#include <string_view>

namespace rtf {

// What a control word does, in four kinds: to the characters, to the paragraph and its text,
// to the destination, to the tables and code pages; the order keeps each kind together.
enum class Act {
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    Hidden,
    Deleted,
    Superscript,
    Subscript,
    NoSuperSub,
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
    InTable,
    Paragraph,
    Cell,
    Row,
    Insert,  // a character of its own
    FootnoteMark,
    Unicode,
    UnicodeSkip,
    LastOfParagraphs = UnicodeSkip,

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
    LastOfDestinations = ColorTable,

    DocumentCodePage,
    DefaultFont,
    FontCharset,
    FontCodePage,
    Red,
    Green,
    Blue,
    RowDefaults,
    CellEdge,
};

struct Word {
    Act act;
    int value = 0;  // the character, the alignment or the code page the word stands for
};

// The word of that name, or null: one the reader does not know means nothing to it.
const Word* FindWord(std::string_view name);

}  // namespace rtf
