#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "Decoding.h"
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
    ShapeProperty,  // \sp: not shown, but the value of a property shown may be
    PropertyName,   // \sn: the name of a shape's property
};

// What the tokens mean: groups and the state each keeps, destinations, the font and colour
// tables, the code pages text is in. Text and paragraphs go to the sink.
class ReaderState {
public:
    ReaderState(DocumentSink& sink, Tables& tables, std::size_t maxDepth)
        : sink_(sink), tables_(tables), maxDepth_(maxDepth) {}

    void Read(Tokenizer& tokens);

private:
    struct GroupState {
        Destination destination = Destination::Text;
        CharProps chars;
        ParagraphProps paragraph;
        int unicodeSkip = 1;    // \ucN
        bool listText = false;  // a list item's number or bullet
    };

    void OpenGroup();
    void CloseGroup();
    void Symbol(char c);
    void ControlWord(const Token& token);
    void Apply(const Word& word, bool hasParameter, int value);
    void ApplyCharacter(const Word& word, bool hasParameter, int value);
    void ApplyParagraph(const Word& word, int value);
    void ApplyDestination(const Word& word);
    void ApplyTable(const Word& word, int value);
    void Enter(Destination destination);
    void Bytes(QByteArrayView bytes);
    void Byte(char c);
    void TextBytes(QByteArrayView bytes);
    // Decodes the first `count` bytes collected and passes them on.
    void FlushBytes(qsizetype count = std::numeric_limits<qsizetype>::max());
    void Unicode(int value);
    bool Shown() const;
    static bool ShownAfterStar(Act act, Destination from);
    void Text(QString text);
    void Paragraph();
    void Finish();
    int CurrentCodePage() const;
    void StartFont(int number);
    Font* CurrentFont();
    void FontName(QString text);
    void EndColor();
    bool Skipping();

    DocumentSink& sink_;
    Tables& tables_;
    std::size_t maxDepth_;

    GroupState state_;
    std::vector<GroupState> groups_;
    bool groupStart_ = false;
    bool starred_ = false;  // right after \* at a group's start: the word that follows decides
    Destination starredFrom_ = Destination::Text;
    int skip_ = 0;  // tokens of a \u fallback still to skip

    int currentFont_ = -1;
    bool fontNameDone_ = false;
    int colorParts_[3] = {};
    bool colorSet_ = false;
    QByteArray propertyName_;
    int footnoteMarks_ = 0;
    std::vector<std::pair<QString, CharProps>> blankListText_;
    bool listTextShown_ = false;

    Decoders decoders_;
    QByteArray bytes_;
    int bytesCodePage_ = kDefaultCodePage;
};

}  // namespace rtf
