#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "Numbering.h"
#include "PieceDecoder.h"
#include "Properties.h"
#include "Tokenizer.h"

namespace rtf {

class DocumentSink;
struct Word;
enum class Act;

enum class Destination {
    Text,        // shown
    Skip,        // not shown, nor anything inside it
    Object,      // not shown, except a \result inside it
    FontTable,   // font names and code pages
    ColorTable,  // \red \green \blue entries
    // Not shown, but a word inside opens a part that is: \ud in \upr, \shptxt in \shp. A \*
    // inside does not skip.
    Upr,
    Shape,
    ShapeProperty,     // \sp: not shown, but the value of a property shown may be
    PropertyName,      // \sn: the name of a shape's property
    NestedTable,       // \nesttableprops: not shown, but its \nestrow ends a row of the text
    Numbering,         // \pn: how the paragraph is numbered
    NumberBefore,      // \pntxtb: the text before the number
    NumberAfter,       // \pntxta: after it
    FieldInstruction,  // \fldinst: read for the character of a SYMBOL field
    Drawing,           // \do: not shown, but the text of its text box is
    // The list table and its overrides: not shown, but they number the lists' paragraphs.
    ListTable,
    ListDefinition,
    Level,
    LevelText,
    LevelNumbers,
    OverrideTable,
    Override,
    OverrideLevel,
};

// A group that starts with \* is skipped whole unless the word after the star is a destination
// shown where the group stands; the star's meaning is decided here alone.
class StarredGroup {
public:
    void Opened() {
        atStart_ = true;
        starred_ = false;
    }
    // Any token but \* and the word after it.
    void Other() { atStart_ = starred_ = false; }
    // \*: at a group's start, the group is skipped until the word after it tells otherwise.
    void Star(Destination& destination);
    // The word after \* (null: one that means nothing): whether to apply it. Where it is not
    // applied, the group stays skipped.
    bool Word(const rtf::Word* word, Destination& destination);

private:
    static bool ShownAfterStar(Act act, Destination from);

    bool atStart_ = false;
    bool starred_ = false;
    Destination from_ = Destination::Text;
};

// What the tokens mean: groups and the state each keeps, destinations, the header's tables, the
// table row's definition, the numbers of lists and notes. The sink learns of text, paragraphs,
// cells and rows through its events alone.
class ReaderState {
public:
    ReaderState(DocumentSink& sink, Header& header, std::size_t maxDepth, int systemCodePage);

    // Whether it read to the document's end: a bound of the sink may stop it before.
    bool Read(Tokenizer& tokens);

private:
    struct GroupState {
        Destination destination = Destination::Text;
        CharProps chars;
        ParagraphProps paragraph;
        int unicodeSkip = 1;       // \ucN
        bool listText = false;     // a list item's number or bullet
        bool fieldResult = false;  // in a field's result
        bool breakAfter = false;   // a floating shape's fontwork text: a paragraph of its own
        bool field = false;        // the group of a \field
    };
    // A \field being read: its instruction, and whether its result showed anything.
    struct PendingField {
        QString instruction;
        bool shown = false;
    };
    // The list table's entry being read.
    struct ListReading {
        int id = 0;  // \listid
        ListTable::Levels levels;
        ListLevel level;
        QString levelText;  // bytes as Latin-1 (decoded once the level's font is known), \u as is
        std::optional<QString> levelNumbers;
        int levelFont = -1;
        int ls = 0;
        ListTable::Restarts restarts;
        int overrideLevel = 0;  // the \lfolevel being read
    };
    // \pn of the paragraph being read.
    struct ParagraphNumber {
        NumberStyle style = NumberStyle::Decimal;
        int start = 1;
        QString before;
        QString after;
    };
    // \chftn: the mark is shown once the note after it tells whether it is an endnote.
    struct PendingMark {
        CharProps chars;
        ParagraphProps paragraph;
        bool noteOpened = false;
    };
    struct NoteNumbers {
        NumberStyle style = NumberStyle::Decimal;
        int next = 1;
    };

    // The groups, destinations, text and paragraphs (ReaderState.cpp).
    void OpenGroup();
    void CloseGroup();
    void Symbol(char c);
    void ControlWord(const Token& token);
    void Apply(const Word& word, bool hasParameter, int value);
    void ApplyCharacter(const Word& word, bool hasParameter, int value);
    void ApplyParagraph(const Word& word, int value);
    void ApplyText(const Word& word, int value);
    void ApplyDestination(const Word& word);
    void Enter(Destination destination);
    void EndDestination(Destination closing);
    void OwnParagraph();
    void Bytes(QByteArrayView bytes);
    void Byte(char c);
    void TextBytes(QByteArrayView bytes);
    void Decoded(QString text);
    bool Shown() const;
    void Text(QString text);
    void Paragraph();
    void EndParagraph();
    void Finish();
    void BeforeEvent();
    bool Skipping();

    // The font and colour tables (FontTables.cpp).
    void ApplyHeader(const Word& word, int value);
    void StartFont(int number);
    Font* CurrentFont();
    void FontName(QString text);
    void EndColor();

    // Lists and notes (ListNumbers.cpp).
    void ApplyNumbers(const Word& word, bool hasParameter, int value);
    void ShowListText(bool ownText);
    void ApplyList(const Word& word, int value);
    void EndListPart(Destination closing);
    void EndLevel();
    void ShowListNumber();
    void NoteWord(Act act);
    void ShowMark(bool endnote);

    // Symbols and the code page of text (Fields.cpp).
    void Unicode(int value);
    Encoding CurrentEncoding() const;
    Encoding EncodingOf(const Font* font) const;
    void StartField();
    void FieldInstructionText(QStringView text);
    void EndField();

    // Table rows (TableRows.cpp).
    void ApplyRow(const Word& word, int value);
    void Cell();
    void Row();
    void NestedCell();
    void NestedRow();
    bool RowHolds() const;
    void HeldText(qsizetype size);
    void HeldParagraph();
    void EndHeldRow();

    DocumentSink& sink_;
    Header& header_;
    std::size_t maxDepth_;
    int systemCodePage_;

    GroupState state_;
    std::vector<GroupState> groups_;
    StarredGroup starred_;
    int skip_ = 0;  // tokens of a \u fallback still to skip

    int currentFont_ = -1;
    bool fontNameDone_ = false;
    int colorParts_[3] = {};
    bool colorSet_ = false;
    QByteArray propertyName_;

    RowDefinition row_;
    CellDefinition nextCell_;
    bool rowChanged_ = false;  // since the sink last learnt of it
    RowDefinition nestedRow_;  // of the nested table's row \nestrow ends
    CellDefinition nestedCell_;
    // The row \trowd began, up to its \row: its cells' paragraphs are in the table whether the
    // file marks them \intbl or not, within bounds, so that a row never ended does not take the
    // rest of the document in.
    struct OpenRow {
        bool open = false;
        bool cut = false;  // its cells ended, or the bound: later ones end as outside a table
        int cellsEnded = 0;
        int paragraphs = 0;        // unmarked paragraph marks of the cell being read
        qsizetype characters = 0;  // and characters
    };
    OpenRow openRow_;

    std::optional<ParagraphNumber> number_;
    std::map<std::pair<int, int>, int> listNumbers_;  // the next number of each list and level
    std::vector<std::pair<QString, CharProps>> blankListText_;
    ListTable lists_;
    ListReading listRead_;
    bool paragraphNumbered_ = false;  // counted in the list table
    bool listTextSeen_ = false;       // its number is in its \listtext
    bool listTextShown_ = false;
    bool paragraphShown_ = false;  // text of the paragraph went to the sink
    bool nestedTab_ =
        false;  // a nested cell past the depth built ended: a tab, unless its row ends

    std::vector<PendingField> fields_;

    std::optional<PendingMark> mark_;
    NoteNumbers footnotes_;
    NoteNumbers endnotes_{NumberStyle::LowerRoman};

    PieceDecoder decoder_;
};

}  // namespace rtf
