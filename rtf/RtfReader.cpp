#include "rtf/RtfReader.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rtf/ToolkitError.h"
#ifdef Q_OS_WIN
#include "rtf/CodePages.h"
#endif

namespace {

// Bounds that keep hostile input linear in time and small in memory, and its showing within
// two seconds, the whole document laid out (as the box does when taken to its end): Qt takes
// about 3 us to add a paragraph, 2 us to add a stretch of one format and 4 more to lay it out,
// and up to 0.9 us to lay out a character. Real documents stay far below each of them.
constexpr std::size_t kMaxDepth = 256;         // deeper nesting: the file is refused
constexpr qsizetype kMaxCharacters = 1 << 20;  // text and paragraph marks; the rest is dropped
// Qt lays a paragraph out whole before painting any of it, in time that grows faster than the
// number of its stretches: a longer one goes on in a new paragraph.
constexpr qsizetype kMaxParagraph = 4096;
constexpr int kMaxParagraphRuns = 256;
// Qt's layout of an unpaged document takes its page to be 2^23 pixels high; the lines past it
// take minutes each. Text is read while the height it could take in the viewer's box stays
// below this, the rest is dropped: it counts each character as two letters' width of a line
// (so that words wrapped early are paid for), each tab and paragraph as a line, and lines a
// quarter taller than the font's own.
constexpr qreal kMaxHeight = 6e6;
constexpr qreal kNarrowestWidth = 263;  // pixels: the viewer's box, less its frame and margins
constexpr int kMaxBlocks = 256 << 10;   // paragraphs; the rest is dropped
constexpr int kMaxRuns = 128 << 10;     // stretches of one format; the rest is dropped
constexpr std::size_t kMaxTableEntries = 4096;  // fonts and colours; further entries are ignored
constexpr int kMaxParameterDigits = 10;         // longer parameters: the word is ignored
constexpr int kMaxWordLetters = 32;             // longer control words match nothing
constexpr std::size_t kMaxListFormats = 64;     // font names and sets of tab stops shown
constexpr qsizetype kMaxFontNameLength = 256;   // the rest of a longer name is dropped
constexpr int kDefaultSize = 24;                // half-points: 12 pt
// Half-points: 6 pt to 72 pt, the letters a reader can read in the viewer's box.
constexpr int kMinSize = 12, kMaxSize = 144;
constexpr int kDefaultCodePage = 1252;
constexpr int kMaxIndent = 31680;              // twips: 22 inches, the widest page
constexpr std::size_t kMaxTabs = 64;           // tab stops of one paragraph; more are ignored
constexpr qreal kTwipsPerPixel = 1440.0 / 96;  // the document's pixels are 1/96 inch

const char* const kFailure = "Failed to Load Stream";

// \fcharsetN → Windows code page; 0 means the document's own (\ansicpg).
struct Charset {
    int charset;
    int codePage;
};
constexpr Charset kCharsets[] = {
    {0, 1252},   {1, 0},      {2, 1252},   {77, 10000}, {78, 10001}, {79, 10003}, {80, 10008},
    {81, 10002}, {83, 10005}, {84, 10004}, {85, 10006}, {86, 10081}, {87, 10021}, {88, 10029},
    {89, 10007}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950},  {161, 1253},
    {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},
    {238, 1250}, {254, 437},  {255, 850},
};

// Code pages whose decoder goes by a name other than "windows-N" or "cpN".
struct CodePageName {
    int codePage;
    const char* name;
};
constexpr CodePageName kCodePageNames[] = {
    {437, "IBM437"},   {850, "IBM850"},       {852, "IBM852"},           {855, "IBM855"},
    {866, "IBM866"},   {10000, "macintosh"},  {10007, "x-mac-cyrillic"}, {20866, "KOI8-R"},
    {21866, "KOI8-U"}, {28591, "ISO-8859-1"}, {28595, "ISO-8859-5"},     {65001, "UTF-8"},
};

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
};

struct CharProps {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    int vertical = 0;  // -1 subscript, 1 superscript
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
    bool operator==(const ParagraphProps&) const = default;
};

struct GroupState {
    Destination destination = Destination::Text;
    CharProps chars;
    ParagraphProps paragraph;
    int unicodeSkip = 1;  // \ucN
};

struct Font {
    QString name;
    int codePage = 0;  // 0: the document's
};

enum class Act {
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    Hidden,
    Superscript,
    Subscript,
    NoSuperSub,
    Plain,
    Pard,
    FontSize,
    Font,
    Color,
    Highlight,
    Background,
    Align,
    LeftIndent,
    FirstIndent,
    TabStop,
    Paragraph,
    Insert,  // a character of its own
    Skip,
    Object,
    Result,
    Upr,
    UnicodeVersion,
    Shape,
    ShapeText,
    ShapeResult,
    FontTable,
    ColorTable,
    Unicode,
    UnicodeSkip,
    DocumentCodePage,
    DefaultFont,
    FontCharset,
    FontCodePage,
    Red,
    Green,
    Blue,
};

struct Word {
    Act act;
    int value = 0;  // the character, the alignment or the code page the word stands for
};

const std::unordered_map<std::string_view, Word>& Words() {
    static const std::unordered_map<std::string_view, Word> words{
        {"b", {Act::Bold}},
        {"i", {Act::Italic}},
        {"ul", {Act::Underline}},
        {"uld", {Act::Underline}},
        {"uldb", {Act::Underline}},
        {"uldash", {Act::Underline}},
        {"uldashd", {Act::Underline}},
        {"uldashdd", {Act::Underline}},
        {"ulth", {Act::Underline}},
        {"ulw", {Act::Underline}},
        {"ulwave", {Act::Underline}},
        {"ulnone", {Act::UnderlineNone}},
        {"strike", {Act::Strike}},
        {"striked", {Act::Strike}},
        {"v", {Act::Hidden}},
        {"super", {Act::Superscript}},
        {"sub", {Act::Subscript}},
        {"nosupersub", {Act::NoSuperSub}},
        {"plain", {Act::Plain}},
        {"pard", {Act::Pard}},
        {"fs", {Act::FontSize}},
        {"f", {Act::Font}},
        {"cf", {Act::Color}},
        {"highlight", {Act::Highlight}},
        {"cb", {Act::Background}},
        {"chcbpat", {Act::Background}},
        {"ql", {Act::Align, Qt::AlignLeft}},
        {"qc", {Act::Align, Qt::AlignHCenter}},
        {"qr", {Act::Align, Qt::AlignRight}},
        {"qj", {Act::Align, Qt::AlignJustify}},
        {"qd", {Act::Align, Qt::AlignJustify}},
        {"li", {Act::LeftIndent}},
        {"lin", {Act::LeftIndent}},
        {"fi", {Act::FirstIndent}},
        {"tx", {Act::TabStop}},
        {"par", {Act::Paragraph}},
        {"sect", {Act::Paragraph}},
        {"page", {Act::Paragraph}},
        {"row", {Act::Paragraph}},
        {"nestrow", {Act::Paragraph}},
        {"line", {Act::Insert, QChar::LineSeparator}},
        {"tab", {Act::Insert, '\t'}},
        {"cell", {Act::Insert, '\t'}},
        {"nestcell", {Act::Insert, '\t'}},
        {"emdash", {Act::Insert, 0x2014}},
        {"endash", {Act::Insert, 0x2013}},
        {"emspace", {Act::Insert, 0x2003}},
        {"enspace", {Act::Insert, 0x2002}},
        {"qmspace", {Act::Insert, 0x2005}},
        {"bullet", {Act::Insert, 0x2022}},
        {"lquote", {Act::Insert, 0x2018}},
        {"rquote", {Act::Insert, 0x2019}},
        {"ldblquote", {Act::Insert, 0x201C}},
        {"rdblquote", {Act::Insert, 0x201D}},
        {"zwj", {Act::Insert, 0x200D}},
        {"zwnj", {Act::Insert, 0x200C}},
        {"ltrmark", {Act::Insert, 0x200E}},
        {"rtlmark", {Act::Insert, 0x200F}},
        {"fonttbl", {Act::FontTable}},
        {"colortbl", {Act::ColorTable}},
        {"object", {Act::Object}},
        {"result", {Act::Result}},
        {"upr", {Act::Upr}},
        {"ud", {Act::UnicodeVersion}},
        {"shp", {Act::Shape}},
        {"shptxt", {Act::ShapeText}},
        {"shprslt", {Act::ShapeResult}},
        {"sp", {Act::Skip}},
        {"u", {Act::Unicode}},
        {"uc", {Act::UnicodeSkip}},
        {"ansicpg", {Act::DocumentCodePage}},
        {"ansi", {Act::DocumentCodePage, 1252}},
        {"mac", {Act::DocumentCodePage, 10000}},
        {"pc", {Act::DocumentCodePage, 437}},
        {"pca", {Act::DocumentCodePage, 850}},
        {"deff", {Act::DefaultFont}},
        {"fcharset", {Act::FontCharset}},
        {"cpg", {Act::FontCodePage}},
        {"red", {Act::Red}},
        {"green", {Act::Green}},
        {"blue", {Act::Blue}},
        // What a viewer does not show: pictures, bookmarks, field instructions, page furniture,
        // document properties, style and list definitions, revision and theme data, notes.
        {"pict", {Act::Skip}},
        {"nonshppict", {Act::Skip}},
        {"do", {Act::Skip}},
        {"bkmkstart", {Act::Skip}},
        {"bkmkend", {Act::Skip}},
        {"fldinst", {Act::Skip}},
        {"header", {Act::Skip}},
        {"headerl", {Act::Skip}},
        {"headerr", {Act::Skip}},
        {"headerf", {Act::Skip}},
        {"footer", {Act::Skip}},
        {"footerl", {Act::Skip}},
        {"footerr", {Act::Skip}},
        {"footerf", {Act::Skip}},
        {"footnote", {Act::Skip}},
        {"ftnsep", {Act::Skip}},
        {"ftnsepc", {Act::Skip}},
        {"ftncn", {Act::Skip}},
        {"aftnsep", {Act::Skip}},
        {"aftnsepc", {Act::Skip}},
        {"aftncn", {Act::Skip}},
        {"annotation", {Act::Skip}},
        {"atnid", {Act::Skip}},
        {"atnauthor", {Act::Skip}},
        {"info", {Act::Skip}},
        {"stylesheet", {Act::Skip}},
        {"listtable", {Act::Skip}},
        {"listoverridetable", {Act::Skip}},
        {"revtbl", {Act::Skip}},
        {"rsidtbl", {Act::Skip}},
        {"xmlnstbl", {Act::Skip}},
        {"filetbl", {Act::Skip}},
        {"themedata", {Act::Skip}},
        {"colorschememapping", {Act::Skip}},
        {"datastore", {Act::Skip}},
        {"latentstyles", {Act::Skip}},
        {"generator", {Act::Skip}},
        {"pn", {Act::Skip}},
        {"xe", {Act::Skip}},
        {"tc", {Act::Skip}},
        {"txe", {Act::Skip}},
        {"private", {Act::Skip}},
        {"userprops", {Act::Skip}},
        {"docvar", {Act::Skip}},
        {"background", {Act::Skip}},
        {"template", {Act::Skip}},
    };
    return words;
}

int CodePageOfCharset(int charset) {
    for (const Charset& entry : kCharsets) {
        if (entry.charset == charset) {
            return entry.codePage;
        }
    }
    return 0;
}

#ifdef Q_OS_WIN
// Qt for Windows has no code pages by name; Windows decodes each run itself.
class CodePageDecoder {
public:
    explicit CodePageDecoder(unsigned codePage) : codePage_(codePage) {}
    QString decode(QByteArrayView bytes) const { return win::Decode(codePage_, bytes); }
    void resetState() {}

private:
    unsigned codePage_;
};

std::unique_ptr<CodePageDecoder> MakeDecoder(int codePage) {
    // Below 37 lie only the placeholders for "the system's" code pages, never a document's own.
    if (codePage < 37 || !win::HasCodePage(static_cast<unsigned>(codePage))) {
        return {};
    }
    return std::make_unique<CodePageDecoder>(static_cast<unsigned>(codePage));
}
#else
using CodePageDecoder = QStringDecoder;

std::unique_ptr<QStringDecoder> MakeDecoder(int codePage) {
    QByteArrayList names;
    for (const CodePageName& entry : kCodePageNames) {
        if (entry.codePage == codePage) {
            names.append(entry.name);
        }
    }
    names.append("windows-" + QByteArray::number(codePage));
    names.append("cp" + QByteArray::number(codePage));
    for (const QByteArray& name : names) {
        auto decoder =
            std::make_unique<QStringDecoder>(name.constData(), QStringDecoder::Flag::Stateless);
        if (decoder->isValid()) {
            return decoder;
        }
    }
    return {};
}
#endif

// Characters the document would take for its own structure (paragraph and frame marks) or that
// no text shows; the paragraphs and their number are ours to make.
bool IsStructure(QChar c) {
    return (c.unicode() < 0x20 && c != u'\t') || c == QChar::ParagraphSeparator ||
           c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1 || c == QChar::ObjectReplacementCharacter;
}

void DropStructure(QString& text) {
    if (std::any_of(text.cbegin(), text.cend(), IsStructure)) {
        text.removeIf(IsStructure);
    }
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

class Reader {
public:
    Reader(QByteArrayView data, QTextDocument& document) : data_(data), cursor_(&document) {}

    void Read() {
        while (pos_ < data_.size() && !full_) {
            const char c = data_[pos_++];
            switch (c) {
                case '{':
                    FlushBytes();
                    OpenGroup();
                    break;
                case '}':
                    FlushBytes();
                    if (groups_.size() == 1) {
                        // The end of the document: whatever follows is not part of it.
                        Finish();
                        return;
                    }
                    CloseGroup();
                    break;
                case '\\':
                    Control();
                    break;
                case '\r':
                case '\n':
                    break;
                default:
                    Byte(c);
            }
        }
        // A document cut short still shows what it had.
        FlushBytes();
        Finish();
    }

private:
    void OpenGroup() {
        skip_ = 0;
        if (groups_.size() >= kMaxDepth) {
            throw ToolkitError(kFailure);
        }
        groups_.push_back(state_);
        groupStart_ = true;
    }

    void CloseGroup() {
        skip_ = 0;
        state_ = groups_.back();
        groups_.pop_back();
    }

    void Control() {
        if (pos_ >= data_.size()) {
            return;
        }
        const char c = data_[pos_];
        if (IsLetter(c)) {
            ControlWord();
            return;
        }
        ++pos_;
        if (c == '\'') {
            Hex();
            return;
        }
        FlushBytes();
        if (Skipping()) {
            return;
        }
        const bool atGroupStart = groupStart_;
        groupStart_ = false;
        switch (c) {
            case '\\':
            case '{':
            case '}':
                Text(QChar(c));
                break;
            case '~':
                Text(QChar(QChar::Nbsp));
                break;
            case '-':
                Text(QChar(QChar::SoftHyphen));
                break;
            case '_':
                Text(QChar(0x2011));
                break;
            case '\t':
                Text(QChar('\t'));
                break;
            case '\r':
            case '\n':
                Paragraph();
                break;
            case '*':
                if (atGroupStart && state_.destination != Destination::Upr &&
                    state_.destination != Destination::Shape) {
                    state_.destination = Destination::Skip;
                }
                break;
            default:
                break;
        }
    }

    void ControlWord() {
        const qsizetype start = pos_;
        while (pos_ < data_.size() && IsLetter(data_[pos_])) {
            ++pos_;
        }
        const qsizetype letters = pos_ - start;
        const std::string_view name(data_.data() + start, std::size_t(letters));

        bool hasParameter = false;
        long long parameter = 0;
        bool negative = false;
        if (pos_ + 1 < data_.size() && data_[pos_] == '-' && IsDigit(data_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        int digits = 0;
        while (pos_ < data_.size() && IsDigit(data_[pos_])) {
            if (digits < kMaxParameterDigits) {
                parameter = parameter * 10 + (data_[pos_] - '0');
            }
            ++digits;
            ++pos_;
            hasParameter = true;
        }
        const bool overflow = digits > kMaxParameterDigits || parameter > INT_MAX;
        if (overflow) {
            parameter = INT_MAX;
        }
        const int value = int(negative ? -parameter : parameter);
        if (pos_ < data_.size() && data_[pos_] == ' ') {
            ++pos_;
        }

        if (name == "bin") {
            // Raw bytes follow whatever the state: never text, and counted as one character
            // when skipping a \u fallback.
            FlushBytes();
            if (value < 0 || value > data_.size() - pos_) {
                throw ToolkitError(kFailure);
            }
            pos_ += value;
            if (skip_ > 0) {
                --skip_;
            }
            groupStart_ = false;
            return;
        }
        FlushBytes();
        if (Skipping()) {
            return;
        }
        groupStart_ = false;
        if (letters > kMaxWordLetters || overflow) {
            return;
        }
        const auto found = Words().find(name);
        if (found == Words().end()) {
            return;
        }
        Apply(found->second, hasParameter, value);
    }

    void Apply(const Word& word, bool hasParameter, int value) {
        CharProps& chars = state_.chars;
        const bool on = !hasParameter || value != 0;
        switch (word.act) {
            case Act::Bold:
                chars.bold = on;
                break;
            case Act::Italic:
                chars.italic = on;
                break;
            case Act::Underline:
                chars.underline = on;
                break;
            case Act::UnderlineNone:
                chars.underline = false;
                break;
            case Act::Strike:
                chars.strike = on;
                break;
            case Act::Hidden:
                chars.hidden = on;
                break;
            case Act::Superscript:
                chars.vertical = 1;
                break;
            case Act::Subscript:
                chars.vertical = -1;
                break;
            case Act::NoSuperSub:
                chars.vertical = 0;
                break;
            case Act::Plain:
                chars = CharProps{};
                break;
            case Act::Pard:
                state_.paragraph = ParagraphProps{};
                break;
            case Act::FontSize:
                chars.size = hasParameter ? std::clamp(value, kMinSize, kMaxSize) : kDefaultSize;
                break;
            case Act::Font:
                if (state_.destination == Destination::FontTable) {
                    StartFont(value);
                } else {
                    chars.font = value;
                }
                break;
            case Act::Color:
                chars.color = value;
                break;
            case Act::Highlight:
            case Act::Background:
                chars.background = value;
                break;
            case Act::Align:
                state_.paragraph.alignment = Qt::Alignment(word.value);
                break;
            case Act::LeftIndent:
                state_.paragraph.leftIndent = std::clamp(value, -kMaxIndent, kMaxIndent);
                break;
            case Act::FirstIndent:
                state_.paragraph.firstIndent = std::clamp(value, -kMaxIndent, kMaxIndent);
                break;
            case Act::TabStop:
                if (state_.paragraph.tabs.size() < kMaxTabs) {
                    state_.paragraph.tabs.push_back(std::clamp(value, 0, kMaxIndent));
                }
                break;
            case Act::Paragraph:
                Paragraph();
                break;
            case Act::Insert:
                Text(QChar(char16_t(word.value)));
                break;
            case Act::Skip:
                state_.destination = Destination::Skip;
                break;
            case Act::Object:
                Enter(Destination::Object);
                break;
            case Act::Result:
                if (state_.destination == Destination::Object) {
                    state_.destination = Destination::Text;
                }
                break;
            // Of the two versions in \upr, the Unicode one.
            case Act::Upr:
                Enter(Destination::Upr);
                break;
            case Act::UnicodeVersion:
                if (state_.destination == Destination::Upr) {
                    state_.destination = Destination::Text;
                }
                break;
            // A shape's text is in \shptxt; \shprslt holds it again for readers without shapes.
            case Act::Shape:
                Enter(Destination::Shape);
                break;
            case Act::ShapeText:
                if (state_.destination == Destination::Shape) {
                    state_.destination = Destination::Text;
                }
                break;
            case Act::ShapeResult:
                if (state_.destination != Destination::Text) {
                    state_.destination = Destination::Skip;
                }
                break;
            case Act::FontTable:
                Enter(Destination::FontTable);
                break;
            case Act::ColorTable:
                Enter(Destination::ColorTable);
                break;
            case Act::Unicode:
                Unicode(value);
                break;
            case Act::UnicodeSkip:
                state_.unicodeSkip = std::max(value, 0);
                break;
            case Act::DocumentCodePage:
                documentCodePage_ = word.value != 0 ? word.value : value;
                break;
            case Act::DefaultFont:
                defaultFont_ = value;
                break;
            case Act::FontCharset:
                if (Font* font = CurrentFont()) {
                    if (font->codePage == 0) {
                        font->codePage = CodePageOfCharset(value);
                    }
                }
                break;
            case Act::FontCodePage:
                if (Font* font = CurrentFont()) {
                    font->codePage = value;
                }
                break;
            case Act::Red:
                colorParts_[0] = std::clamp(value, 0, 255);
                colorSet_ = true;
                break;
            case Act::Green:
                colorParts_[1] = std::clamp(value, 0, 255);
                colorSet_ = true;
                break;
            case Act::Blue:
                colorParts_[2] = std::clamp(value, 0, 255);
                colorSet_ = true;
                break;
        }
    }

    // Only text opens into another destination: what is skipped stays skipped whole.
    void Enter(Destination destination) {
        state_.destination =
            state_.destination == Destination::Text ? destination : Destination::Skip;
    }

    // \'hh: one byte of text in the current code page, joined with its neighbours so that a
    // double-byte character written as two of them decodes as one.
    void Hex() {
        int byte = 0;
        int digits = 0;
        while (digits < 2 && pos_ < data_.size()) {
            const int digit = HexDigit(data_[pos_]);
            if (digit < 0) {
                break;
            }
            byte = byte * 16 + digit;
            ++digits;
            ++pos_;
        }
        if (digits > 0) {
            Byte(char(byte));
        }
    }

    void Byte(char c) {
        groupStart_ = false;
        if (skip_ > 0) {
            --skip_;
            return;
        }
        switch (state_.destination) {
            case Destination::Text:
                break;
            case Destination::FontTable:
                if (c == ';') {
                    FlushBytes();
                    fontNameDone_ = true;
                    return;
                }
                break;
            case Destination::ColorTable:
                if (c == ';') {
                    EndColor();
                }
                return;
            case Destination::Skip:
            case Destination::Object:
            case Destination::Upr:
            case Destination::Shape:
                return;
        }
        const int codePage = CurrentCodePage();
        if (!bytes_.isEmpty() && codePage != bytesCodePage_) {
            FlushBytes();
        }
        bytesCodePage_ = codePage;
        bytes_.append(c);
    }

    void FlushBytes() {
        if (bytes_.isEmpty()) {
            return;
        }
        QString text;
        if (CodePageDecoder* decoder = Decoder(bytesCodePage_)) {
            text = decoder->decode(bytes_);
        } else {
            text = QString::fromLatin1(bytes_);
        }
        bytes_.clear();
        if (state_.destination == Destination::FontTable) {
            FontName(text);
        } else {
            Text(text);
        }
    }

    void Unicode(int value) {
        skip_ = state_.unicodeSkip;
        if (value < 0) {
            value += 65536;
        }
        if (value <= 0 || value > 0x10FFFF) {
            return;
        }
        const char32_t codePoint = char32_t(value);
        const QString text = QString::fromUcs4(&codePoint, 1);
        if (state_.destination == Destination::FontTable) {
            FontName(text);
        } else {
            Text(text);
        }
    }

    void Text(QString text) {
        if (full_ || state_.destination != Destination::Text || state_.chars.hidden) {
            return;
        }
        DropStructure(text);
        if (text.isEmpty()) {
            return;
        }
        if (state_.chars != runProps_) {
            FlushRun();
            runProps_ = state_.chars;
            if (paragraphRuns_ >= kMaxParagraphRuns) {
                BreakParagraph();
            }
            if (full_) {
                return;
            }
        }
        const Height height = HeightOf(runProps_.size);
        paragraphLine_ = std::max(paragraphLine_, height.line);
        QStringView rest(text);
        while (!rest.isEmpty() && !full_) {
            if (paragraphCharacters_ >= kMaxParagraph) {
                BreakParagraph();
                continue;
            }
            const qsizetype room =
                std::min(kMaxCharacters - characters_, kMaxParagraph - paragraphCharacters_);
            QStringView part = rest.first(std::min(room, rest.size()));
            const qreal cost = part.size() * height.character +
                               (part.count(u'\t') + part.count(QChar::LineSeparator)) * height.line;
            if (height_ + cost > kMaxHeight) {
                part = part.first(qsizetype((kMaxHeight - height_) / height.line));
                full_ = true;
            }
            height_ += cost;
            run_.append(part);
            characters_ += part.size();
            paragraphCharacters_ += part.size();
            rest = rest.sliced(part.size());
            if (characters_ >= kMaxCharacters) {
                full_ = true;
            }
        }
    }

    void Paragraph() {
        if (full_ || state_.destination != Destination::Text) {
            return;
        }
        BreakParagraph();
    }

    void BreakParagraph() {
        FlushRun();
        if (full_ || blocks_ >= kMaxBlocks || characters_ >= kMaxCharacters) {
            full_ = true;
            return;
        }
        FormatBlock();
        cursor_.insertBlock();
        ++blocks_;
        ++characters_;
        paragraphCharacters_ = 0;
        paragraphRuns_ = 0;
        height_ += std::max(paragraphLine_, HeightOf(state_.chars.size).line);
        paragraphLine_ = 0;
        if (height_ > kMaxHeight) {
            full_ = true;
        }
    }

    struct Height {
        qreal line = 0;
        qreal character = 0;
    };

    // What a line and a character of a size can take of the document's height at most.
    Height HeightOf(int size) {
        Height& height = heights_[std::size_t(size)];
        if (height.line == 0) {
            QFont font;
            font.setPointSizeF(size / 2.0);
            const QFontMetricsF metrics(font);
            height.line = metrics.lineSpacing() * 1.25;
            height.character = 2 * metrics.height() * height.line / kNarrowestWidth;
        }
        return height;
    }

    void Finish() {
        FlushRun();
        FormatBlock();
    }

    // A new block takes over the format of the one before it, so most need no setting.
    void FormatBlock() {
        const ParagraphProps& props = state_.paragraph;
        if (props == blockProps_) {
            return;
        }
        blockProps_ = props;
        QTextBlockFormat format;
        format.setAlignment(props.alignment);
        format.setLeftMargin(std::max(props.leftIndent, 0) / kTwipsPerPixel);
        format.setTextIndent(props.firstIndent / kTwipsPerPixel);
        // Qt measures tab stops from where the line starts, RTF from the page's margin: the
        // stops are placed for the first line, where a list's tab follows its bullet. A hanging
        // indent is a stop of its own, so that the text after the tab lines up with the lines
        // below it.
        const int lineStart = props.leftIndent + props.firstIndent;
        QList<QTextOption::Tab> tabs;
        if (props.firstIndent < 0) {
            tabs.append(
                QTextOption::Tab(-props.firstIndent / kTwipsPerPixel, QTextOption::LeftTab));
        }
        for (const int tab : props.tabs) {
            if (tab > lineStart) {
                tabs.append(
                    QTextOption::Tab((tab - lineStart) / kTwipsPerPixel, QTextOption::LeftTab));
            }
        }
        std::sort(tabs.begin(), tabs.end(),
                  [](const QTextOption::Tab& a, const QTextOption::Tab& b) {
                      return a.position < b.position;
                  });
        if (UseTabs(tabs)) {
            format.setTabPositions(tabs);
        }
        cursor_.setBlockFormat(format);
    }

    void FlushRun() {
        if (run_.isEmpty()) {
            return;
        }
        cursor_.insertText(run_, CharFormat(runProps_));
        run_.clear();
        ++paragraphRuns_;
        if (++runs_ >= kMaxRuns) {
            full_ = true;
        }
    }

    QTextCharFormat CharFormat(const CharProps& props) {
        QTextCharFormat format;
        format.setFontWeight(props.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(props.italic);
        format.setFontUnderline(props.underline);
        format.setFontStrikeOut(props.strike);
        format.setFontPointSize(props.size / 2.0);
        if (props.vertical != 0) {
            format.setVerticalAlignment(props.vertical > 0 ? QTextCharFormat::AlignSuperScript
                                                           : QTextCharFormat::AlignSubScript);
        }
        if (const Font* font = FindFont(props.font < 0 ? defaultFont_ : props.font)) {
            if (const QString family = font->name.trimmed(); UseFamily(family)) {
                format.setFontFamilies({family});
            }
        }
        if (const QColor color = TableColor(props.color); color.isValid()) {
            format.setForeground(color);
        }
        if (const QColor color = TableColor(props.background); color.isValid()) {
            format.setBackground(color);
        }
        return format;
    }

    // Qt hashes every list of font families alike, so a document keeps its formats that differ
    // only in the family in one list it searches at each stretch: 4096 fonts in a 1 MB file
    // took 20 s. Past the first few families the document's default font stands in.
    bool UseFamily(const QString& family) {
        if (family.isEmpty()) {
            return false;
        }
        if (families_.contains(family)) {
            return true;
        }
        if (families_.size() >= kMaxListFormats) {
            return false;
        }
        families_.insert(family);
        return true;
    }

    // Tab stops are a list too, hashed alike: past the first few sets, the default stops.
    bool UseTabs(const QList<QTextOption::Tab>& tabs) {
        std::vector<qreal> positions;
        for (const QTextOption::Tab& tab : tabs) {
            positions.push_back(tab.position);
        }
        if (tabSets_.contains(positions)) {
            return true;
        }
        if (tabSets_.size() >= kMaxListFormats) {
            return false;
        }
        tabSets_.insert(std::move(positions));
        return true;
    }

    int CurrentCodePage() const {
        if (state_.destination == Destination::FontTable) {
            const Font* font = FindFont(currentFont_);
            return font && font->codePage != 0 ? font->codePage : documentCodePage_;
        }
        const Font* font = FindFont(state_.chars.font < 0 ? defaultFont_ : state_.chars.font);
        return font && font->codePage != 0 ? font->codePage : documentCodePage_;
    }

    CodePageDecoder* Decoder(int codePage) {
        auto found = decoders_.find(codePage);
        if (found == decoders_.end()) {
            // Each code page is looked up once; the hostile ones share the default's decoder.
            if (decoders_.size() >= 32) {
                codePage = kDefaultCodePage;
                found = decoders_.find(codePage);
            }
            if (found == decoders_.end()) {
                auto decoder = MakeDecoder(codePage);
                if (!decoder && codePage != kDefaultCodePage) {
                    decoder = MakeDecoder(kDefaultCodePage);
                }
                found = decoders_.emplace(codePage, std::move(decoder)).first;
            }
        }
        CodePageDecoder* decoder = found->second.get();
        if (decoder) {
            decoder->resetState();
        }
        return decoder;
    }

    void StartFont(int number) {
        FlushBytes();
        currentFont_ = number;
        fontNameDone_ = false;
        if (!fonts_.contains(number) && fonts_.size() < kMaxTableEntries) {
            fonts_.emplace(number, Font{});
        }
    }

    Font* CurrentFont() {
        const auto found = fonts_.find(currentFont_);
        return state_.destination == Destination::FontTable && found != fonts_.end()
                   ? &found->second
                   : nullptr;
    }

    const Font* FindFont(int number) const {
        const auto found = fonts_.find(number);
        return found != fonts_.end() ? &found->second : nullptr;
    }

    void FontName(QString text) {
        Font* font = CurrentFont();
        if (!font || fontNameDone_) {
            return;
        }
        DropStructure(text);
        const qsizetype room = kMaxFontNameLength - font->name.size();
        font->name.append(QStringView(text).first(std::min(text.size(), room)));
    }

    void EndColor() {
        if (colors_.size() < kMaxTableEntries) {
            colors_.push_back(colorSet_ ? QColor(colorParts_[0], colorParts_[1], colorParts_[2])
                                        : QColor());
        }
        colorParts_[0] = colorParts_[1] = colorParts_[2] = 0;
        colorSet_ = false;
    }

    QColor TableColor(int index) const {
        return index > 0 && std::size_t(index) < colors_.size() ? colors_[std::size_t(index)]
                                                                : QColor();
    }

    // Inside a \u fallback: this token is the one skipped.
    bool Skipping() {
        if (skip_ > 0) {
            --skip_;
            groupStart_ = false;
            return true;
        }
        return false;
    }

    QByteArrayView data_;
    qsizetype pos_ = 0;
    QTextCursor cursor_;

    GroupState state_;
    std::vector<GroupState> groups_;
    bool groupStart_ = false;
    int skip_ = 0;

    int documentCodePage_ = kDefaultCodePage;
    int defaultFont_ = 0;
    std::map<int, Font> fonts_;
    int currentFont_ = -1;
    bool fontNameDone_ = false;
    std::vector<QColor> colors_;
    std::set<QString> families_;
    std::set<std::vector<qreal>> tabSets_;
    int colorParts_[3] = {};
    bool colorSet_ = false;
    std::map<int, std::unique_ptr<CodePageDecoder>> decoders_;

    QByteArray bytes_;
    int bytesCodePage_ = kDefaultCodePage;
    QString run_;
    CharProps runProps_;
    qsizetype characters_ = 0;
    qsizetype paragraphCharacters_ = 0;
    int paragraphRuns_ = 0;
    qreal paragraphLine_ = 0;  // the tallest line of the paragraph so far
    qreal height_ = 0;
    std::array<Height, kMaxSize + 1> heights_{};
    int blocks_ = 1;
    std::optional<ParagraphProps> blockProps_;
    int runs_ = 0;
    bool full_ = false;
};

// The document is built in one edit block with undo off, whichever way the reading ends.
class Building {
public:
    explicit Building(QTextDocument& document)
        : document_(document), undo_(document.isUndoRedoEnabled()), cursor_(&document) {
        document_.setUndoRedoEnabled(false);
        cursor_.beginEditBlock();
    }
    ~Building() {
        cursor_.endEditBlock();
        document_.setUndoRedoEnabled(undo_);
    }
    Building(const Building&) = delete;
    Building& operator=(const Building&) = delete;

private:
    QTextDocument& document_;
    bool undo_;
    QTextCursor cursor_;
};

}  // namespace

void ReadRtf(QByteArrayView data, QTextDocument& document) {
    // "{\rtf" and then anything but another letter of the word.
    const QByteArrayView header("{\\rtf");
    if (!data.startsWith(header) ||
        (data.size() > header.size() && IsLetter(data[header.size()]))) {
        throw ToolkitError(kFailure);
    }
    document.clear();
    Building building(document);
    Reader(data, document).Read();
}
