#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>
#include <QTextTable>
#include <QtTest>

#include "RtfTesting.h"
#include "rtf/RtfReader.h"

Q_DECLARE_METATYPE(RtfLimits)

using namespace rtf_testing;

namespace {

QString Read(const QByteArray& rtf) {
    QTextDocument document;
    ReadRtf(rtf, document);
    return TextOf(document);
}

bool Fails(const QByteArray& rtf) {
    QTextDocument document;
    try {
        ReadRtf(rtf, document);
    } catch (const RtfError&) {
        return true;
    }
    return false;
}

QByteArray Repeated(const QByteArray& piece, qsizetype times) {
    return piece.repeated(times);
}

}  // namespace

class RtfReaderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void text_data();
    void text();
    void formats_data();
    void formats();
    void alignment_data();
    void alignment();
    void hangingIndent_data();
    void hangingIndent();
    void refused_data();
    void refused();
    void bounded_data();
    void bounded();
    void sizeIsCapped_data();
    void sizeIsCapped();
    void fewListFormats();
    void fewFacesAndFormats();
    void heightIsBounded_data();
    void heightIsBounded();
    void longParagraphsAreBroken_data();
    void longParagraphsAreBroken();
    void limitsAreTheCallers();
    void tables_data();
    void tables();
    void shapesAsWritten_data();
    void shapesAsWritten();
    void tablesAreBounded();
    void writers_data();
    void writers();
    void rightTabsStayOnTheLine();
    void tabStopsBelongToTheirGroup();
    void indentsStayInTheBox_data();
    void indentsStayInTheBox();
    void longTextIsDecodedInPieces_data();
    void longTextIsDecodedInPieces();
    void replacesPreviousContent();
    void nothingOutsideIsLoaded();
    void letter();
};

void RtfReaderTest::text_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain words") << QByteArray(R"({\rtf1\ansi Hello, world.})")
                                 << QString("Hello, world.");
    QTest::newRow("control word eats one space")
        << QByteArray(R"({\rtf1 \b bold\b0  normal})") << QString("bold normal");
    QTest::newRow("line ends are not text")
        << QByteArray("{\\rtf1 one\r\ntwo\nthree}") << QString("onetwothree");
    QTest::newRow("par line tab") << QByteArray(R"({\rtf1 a\par b\line c\tab d})")
                                  << QString("a\nb\u2028c\td");
    QTest::newRow("escaped symbols") << QByteArray(R"({\rtf1 \\ \{ \} a\~b c\-d e\_f})")
                                     << QString("\\ { } a\u00A0b c\u00ADd e\u2011f");
    QTest::newRow("backslash newline is a paragraph")
        << QByteArray("{\\rtf1 a\\\nb}") << QString("a\nb");
    QTest::newRow("typographic words")
        << QByteArray(R"({\rtf1 \ldblquote a\rdblquote \emdash b\endash c\bullet})")
        << QString("\u201Ca\u201D\u2014b\u2013c\u2022");
    QTest::newRow("negative parameter delimits")
        << QByteArray(R"({\rtf1 \li-720 a})") << QString("a");
    QTest::newRow("hyphen without digits is text")
        << QByteArray(R"({\rtf1 \b-a})") << QString("-a");
    QTest::newRow("unknown control words ignored")
        << QByteArray(R"({\rtf1 \frobnicate42 a\zzz b})") << QString("ab");

    QTest::newRow("fcharset204 hex")
        << QByteArray(
               R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman\fcharset204 Times New Roman;}}\f0 \'cf\'f0\'e8\'e2\'e5\'f2})")
        << QString("Привет");
    QTest::newRow("ansicpg1251 hex")
        << QByteArray(R"({\rtf1\ansi\ansicpg1251 \'c4\'ee\'e1\'f0\'fb\'e9 \'e4\'e5\'ed\'fc})")
        << QString("Добрый день");
    QTest::newRow("fcharset0 is 1252 even in a 1251 document")
        << QByteArray(
               R"({\rtf1\ansi\ansicpg1251{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset204 Arial;}}\f0 \'e9\f1 \'e9})")
        << QString("éй");
    QTest::newRow("fcharset238 and 161")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset238 A;}{\f1\fcharset161 B;}}\f0\'b9\f1\'e1})")
        << QString("ąα");
    QTest::newRow("cpg overrides the charset")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset0\cpg1251 A;}}\f0\'e0})") << QString("а");
    QTest::newRow("default font's charset without f")
        << QByteArray(R"({\rtf1\deff1{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset204 B;}}\'e0})")
        << QString("а");
    QTest::newRow("shift-jis pair decodes as one")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset128 MS Mincho;}}\f0\'82\'a0})")
        << QString("あ");
    // As Windows reads it: the system's code page where the document names none.
    QTest::newRow("no code page named: the system's")
        << QByteArray(
               R"({\rtf\ansi\deff0 \'cf\'f0\'ee\'f2\'ee\'ea\'ee\'eb \'f1\'ee\'e1\'f0\'e0\'ed\'e8\'ff})")
        << QString("Протокол собрания");
    QTest::newRow("raw bytes, no code page named")
        << QByteArray("{\\rtf1 \xcc\xe8\xf0}") << QString("Мир");
    QTest::newRow("a font's charset names one")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset0 A;}}\f0 caf\'e9})") << QString("café");
    QTest::newRow("ansicpg names one")
        << QByteArray(R"({\rtf1\ansi\ansicpg1252 caf\'e9})") << QString("café");
    QTest::newRow("raw 8-bit bytes in 1251")
        << QByteArray("{\\rtf1\\ansicpg1251 \xcc\xe8\xf0}") << QString("Мир");

    QTest::newRow("u with uc1 hex fallback")
        << QByteArray(R"({\rtf1\uc1\u1052\'cc\u1080\'e8})") << QString("Ми");
    QTest::newRow("u default uc1 char fallback")
        << QByteArray(R"({\rtf1 \u1052?\u1080?})") << QString("Ми");
    QTest::newRow("uc0 has no fallback")
        << QByteArray(R"({\rtf1\uc0\u1052 \u1080 x})") << QString("Миx");
    QTest::newRow("uc2 skips two")
        << QByteArray(R"({\rtf1\uc2\u1052\'cc\'cc\u1080 ab c})") << QString("Ми c");
    QTest::newRow("fallback may be a control word")
        << QByteArray(R"({\rtf1\u8212\emdash x})") << QString("\u2014x");
    QTest::newRow("negative u") << QByteArray(R"({\rtf1 \u-3913?\u-4064?})")
                                << QString("\uF0B7\uF020");
    QTest::newRow("surrogate pair")
        << QByteArray(R"({\rtf1 \u-10179?\u-8704?})") << QString("\U0001F600");
    QTest::newRow("group end stops the skipping")
        << QByteArray(R"({\rtf1\uc3 {\u1052}ab})") << QString("Мab");
    QTest::newRow("uc is scoped to its group")
        << QByteArray(R"({\rtf1 {\uc0\u1052 }\u1080?})") << QString("Ми");

    QTest::newRow("ignorable destination")
        << QByteArray(R"({\rtf1 a{\*\unknowndest {nested} text}b})") << QString("ab");
    QTest::newRow("star inside a group's text is not a destination")
        << QByteArray(R"({\rtf1 {a\*\b b}})") << QString("ab");
    QTest::newRow("picture")
        << QByteArray(
               R"({\rtf1 a{\pict\pngblip\picw10\pich10 89504e470d0a1a0a}b{\*\shppict{\pict\wmetafile8 0100}}{\nonshppict{\pict 00}}c})")
        << QString("abc");
    QTest::newRow("object shows its result")
        << QByteArray(
               R"({\rtf1 a{\object\objemb{\*\objclass Excel}{\*\objdata 0105}{\result shown}}b})")
        << QString("ashownb");
    QTest::newRow("skipped stays skipped")
        << QByteArray(
               R"({\rtf1 a{\*\x{\object{\result no}}}{\pict{\fonttbl{\f0 X;}}}{\info{\colortbl;}}b})")
        << QString("ab");
    QTest::newRow("result outside an object is text")
        << QByteArray(R"({\rtf1 {\result x}})") << QString("x");
    QTest::newRow("field result shown, instruction not")
        << QByteArray(
               R"({\rtf1 see {\field{\*\fldinst {HYPERLINK "http://example.org"}}{\fldrslt {\ul link}}} here})")
        << QString("see link here");
    QTest::newRow("bookmarks") << QByteArray(
                                      R"({\rtf1 {\*\bkmkstart m}a{\*\bkmkend m}{\bkmkstart n}b})")
                               << QString("ab");
    QTest::newRow("tables of the header")
        << QByteArray(
               R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red1\green2\blue3;}{\stylesheet{\s0 Normal;}}{\*\listtable{\list x}}{\*\listoverridetable{o}}{\*\revtbl{Unknown;}}{\*\rsidtbl \rsid1}{\*\xmlnstbl{x}}{\*\generator Writer;}{\info{\title T}{\author A}}{\*\themedata 0102}{\*\colorschememapping 03}{\*\datastore 04}{\*\latentstyles{l}}body})")
        << QString("body");
    QTest::newRow("headers footers footnotes")
        << QByteArray(
               R"({\rtf1{\header h}{\headerl l}{\headerr r}{\headerf f}{\footer F}{\footerl L}{\footerr R}{\footerf G}a{\footnote \pard note}b})")
        << QString("ab");
    QTest::newRow("hidden text") << QByteArray(R"({\rtf1 a{\v hidden}b\v c\v0 d})")
                                 << QString("abd");
    QTest::newRow("upr shows the Unicode version")
        << QByteArray(R"({\rtf1 a{\upr{\'cf\'f0\'e8}{\*\ud{\u1055?\u1088?\u1080?}}}b})")
        << QString("aПриb");
    QTest::newRow("upr without ud shows nothing")
        << QByteArray(R"({\rtf1 a{\upr{ansi}}b})") << QString("ab");
    QTest::newRow("ud outside upr is skipped")
        << QByteArray(R"({\rtf1 a{\*\ud x}b})") << QString("ab");
    QTest::newRow("shape text shown once, its properties not")
        << QByteArray(R"({\rtf1 a{\shp{\*\shpinst\shpleft0{\sp{\sn shapeType}{\sv 202}})"
                      R"({\shptxt\pard in the box\par}}{\shprslt{\*\do\dobxcolumn{\dptxbx)"
                      R"({\dptxbxtext\pard in the box\par}}}}}b})")
        << QString("ain the box\nb");
    QTest::newRow("shape result without a shape")
        << QByteArray(R"({\rtf1 a{\shprslt r}b})") << QString("arb");
    QTest::newRow("shape result in a skipped group")
        << QByteArray(R"({\rtf1 a{\*\x{\shprslt r}{\shptxt t}}b})") << QString("ab");
    QTest::newRow("list text shown")
        << QByteArray(R"({\rtf1 {\listtext 1.\tab}item})") << QString("1.\titem");
    QTest::newRow("bin skips raw bytes")
        << QByteArray("{\\rtf1 a{\\pict\\bin6 }}{\\x}b}c") << QString("ac");
    QTest::newRow("bin in text is not text")
        << QByteArray("{\\rtf1 a\\bin3 xyzb}") << QString("ab");
    QTest::newRow("bin counts as one fallback character")
        << QByteArray("{\\rtf1 \\u1052\\bin2 ab c}") << QString("М c");
    QTest::newRow("cells and rows outside a table")
        << QByteArray(R"({\rtf1 a\cell b\row c\nestcell d\nestrow e})") << QString("a\tb\nc\td\ne");
    QTest::newRow("a nested table's empty cells")
        << QByteArray(R"({\rtf1 \nestcell\nestcell c\nestcell\nestrow e})") << QString("\t\tc\ne");
    QTest::newRow("known destinations after a star")
        << QByteArray(R"({\rtf1\ansi A {\field{\*\fldinst HYPERLINK "x"}{\*\fldrslt site}} B})")
        << QString("A site B");
    QTest::newRow("a star before words that are no destination")
        << QByteArray(R"({\rtf1 a{\*\b x}{\*\par y}{\*\fonttbl z}{\*\listtext w}b})")
        << QString("ab");
    QTest::newRow("a star ends at the next token")
        << QByteArray(R"({\rtf1 a{\*{\fldrslt x}}{\* \fldrslt y}b})") << QString("ab");
    QTest::newRow("blank list text")
        << QByteArray(
               R"({\rtf1 {\listtext\pard\plain \tab}Heading\par{\listtext \~ \tab 1.\tab}item})")
        << QString("Heading\n\u00a0 \t1.\titem");
    QTest::newRow("tracked changes show what the text now says")
        << QByteArray(
               R"({\rtf1 old {\deleted removed}{\revised added} text\deleted  gone\deleted0  end})")
        << QString("old added text end");
    QTest::newRow("fontwork text of a shape")
        << QByteArray(
               R"({\rtf1 a{\shp{\*\shpinst{\sp{\sn shapeType}{\sv 136}}{\sp{\sn gtextUNICODE})"
               R"({\sv \u1058?\u1077?\u1082?\u1089?\u1090?}}{\sp{\sn gtextFont}{\sv Arial}}}}b})")
        << QString("a\nТекст\nb");
    QTest::newRow("fontwork text of a shape in the line, as a character")
        << QByteArray(R"({\rtf1 a {\field{\*\fldinst SHAPE }{\fldrslt{\shp{\*\shpinst{\sp)"
                      R"({\sn gtextUNICODE}{\sv \u1058?\u1077?\u1082?\u1089?\u1090?}}}}}} b})")
        << QString("a Текст b");
    QTest::newRow("shape properties outside a shape")
        << QByteArray(R"({\rtf1 a{\sp{\sn gtextUNICODE}{\sv x}}{\sn n}{\sv v}b})") << QString("ab");
    QTest::newRow("footnote marks kept, notes dropped")
        << QByteArray(
               R"({\rtf1 one{\super\chftn}{\*\footnote\chftn\pard note} two{\super\chftn{\footnote {\super\chftn} second}}.})")
        << QString("one1 two2.");

    QTest::newRow("numbers of \\pn before a list text of blanks")
        << QByteArray(
               R"({\rtf1 \pard\ls1{\*\pn\pnlvlbody\pndec\pnstart1{\pntxta .}}{\listtext\pard\plain\tab}x\par)"
               R"(\pard\ls1{\*\pn\pnlvlbody\pndec\pnstart1{\pntxta .}}{\listtext\tab}y\par)"
               R"(\pard\ls2{\*\pn\pnucrm\pnstart4{\pntxtb (}{\pntxta )}}{\listtext\tab}z\par)"
               R"(\pard\ls3{\*\pn\pnlcltr\pnstart2}{\listtext \tab}w\par)"
               R"(\pard\ls4{\*\pn\pnlvlblt{\pntxtb \'b7}}{\listtext\tab}v\par)"
               R"(\pard\ls1{\*\pn\pnlvlcont}{\listtext\tab}u})")
        << QString("1.\tx\n2.\ty\n(IV)\tz\nb\tw\n\u00b7\tv\nu");
    QTest::newRow("numbers of \\pn, the paragraph inside its list text")
        << QByteArray(
               R"({\rtf1 \pard\ls1{\*\pn\pndec{\pntxta .}}{\listtext\pard\fi-360\li720{\tab paper}{\par}})"
               R"(\pard\ls1{\listtext\pard{\*\pn\pndec{\pntxta .}}{\tab print}{\par}}})")
        << QString("1.\tpaper\n2.\tprint\n");
    QTest::newRow("a list text of its own is not numbered again")
        << QByteArray(
               R"({\rtf1 \pard{\*\pn\pndec{\pntxta .}}{\listtext 1.\tab}x\par\pard{\listtext\tab}y})")
        << QString("1.\tx\ny");
    QTest::newRow("a column break parts words")
        << QByteArray(R"({\rtf1 one\column two})") << QString("one\ntwo");
    QTest::newRow("a hidden or deleted paragraph leaves no line")
        << QByteArray(R"({\rtf1 a\par{\v hidden\par}b\par{\deleted gone\par}\v\par\v0 c\par d})")
        << QString("a\nb\nc\nd");
    QTest::newRow("a hidden mark after shown text still ends its paragraph")
        << QByteArray(R"({\rtf1 a{\v\par}b})") << QString("a\nb");
    QTest::newRow("notes numbered as the file says")
        << QByteArray(
               R"({\rtf1\ansi\ftnnar\aftnnrlc a{\super\chftn}{\*\footnote\pard\plain{\super\chftn} n1})"
               R"( b{\super\chftn}{\*\footnote n2} c{\super\chftn}{\*\footnote\ftnalt\pard\plain)"
               R"({\super\chftn} e1} d{\super\chftn}{\*\footnote\ftnalt e2} e{\super\chftn})"
               R"({\*\footnote\pard n3}.})")
        << QString("a1 b2 ci dii e3.");
    QTest::newRow("note numbers from their start, in letters")
        << QByteArray(R"({\rtf1\ftnstart3\ftnnalc a\chftn{\footnote x}b\chftn{\footnote y}})")
        << QString("acbd");
    QTest::newRow("a mark with no note after it")
        << QByteArray(R"({\rtf1 a{\super\chftn} b})") << QString("a1 b");
    QTest::newRow("symbol font, private-area character")
        << QByteArray(R"({\rtf1\ansi\deff1{\fonttbl{\f0\ftech\fcharset2 Symbol;}{\f1 Arial;}})"
                      R"(x{\f0 \u-3999\'61}y{\f0\uc0\u61549 \u61528}})")
        << QString("xαyμΞ");
    QTest::newRow("symbol font, 8-bit codes")
        << QByteArray(
               R"({\rtf1\ansi\deff0{\fonttbl{\f0 Arial;}{\f3\fcharset2 Symbol;})"
               R"({\f10\fnil\fcharset2 Wingdings;}}{\f3 \'61\'62\'a3\'b7} {\f10 \'a7\'d8\'fc\'9f})"
               R"( {\f10\u-3929\'a7}})")
        << QString("αβ≤• ▪➢✓• ▪");
    QTest::newRow("a symbol font as the default draws its symbols")
        << QByteArray(R"({\rtf1\deff0{\fonttbl{\f0 Symbol;}{\f1 Arial;}}abc{\f1 d}{\plain e}})")
        << QString("αβχdε");
    QTest::newRow("missing final brace") << QByteArray(R"({\rtf1 {\b text)") << QString("text");
    QTest::newRow("text after the end is ignored")
        << QByteArray(R"({\rtf1 a}b{c}})") << QString("a");
    QTest::newRow("hex with one digit") << QByteArray(R"({\rtf1 \'4g})") << QString("g");
    QTest::newRow("backslash at the end") << QByteArray("{\\rtf1 a\\") << QString("a");
    QTest::newRow("paragraph and frame marks are not text")
        << QByteArray(R"({\rtf1 a\u13?\u10?\u8233?\u-560?\u-559?\u-4?b\'0d\'0a\'00c})")
        << QString("abc");
    QTest::newRow("control bytes dropped") << QByteArray(
                                                  "{\\rtf1 a\x01\x1f"
                                                  "b}")
                                           << QString("ab");
}

void RtfReaderTest::text() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QCOMPARE(Read(rtf), expected);
}

void RtfReaderTest::formats_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");

    const QByteArray styled =
        R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman\fcharset204 Times New Roman;}{\f1\fswiss\fcharset204{\*\panose 020b0604020202020204}Arial{\*\falt Helvetica};}})"
        R"({\colortbl ;\red255\green0\blue0;\red0\green0\blue255;\red255\green255\blue0;})"
        R"(\f0\fs24 plain {\b bold} after \b on\b0  off \i italic\i0  \ul under\ulnone  \ul under2\ul0 )"
        R"(\strike struck\strike0  {\fs48 big} {\fs-5 tiny} {\fs3276 huge} {\fs48\fs99999999999 over} {\f1 arial} )"
        R"({\cf1 red} {\cf2 blue} {\cf0 auto} {\cf9 missing} {\highlight3 marked} {\cb3 shaded} )"
        R"({\super up} \b\i\ul {\plain reset} same})";

    const struct {
        const char* word;
        const char* property;
        QVariant expected;
    } rows[] = {
        {"plain", "bold", false},
        {"bold", "bold", true},
        {"after", "bold", false},
        {"on", "bold", true},
        {"off", "bold", false},
        {"italic", "italic", true},
        {"under", "underline", true},
        {"under2", "underline", true},
        {"struck", "strike", true},
        {"big", "strike", false},
        {"plain", "size", 12.0},
        {"big", "size", 24.0},
        {"tiny", "size", 6.0},
        {"huge", "size", 72.0},
        {"over", "size", 24.0},
        {"plain", "family", "Times New Roman"},
        {"arial", "family", "Arial"},
        {"red", "color", "#ff0000"},
        {"blue", "color", "#0000ff"},
        {"auto", "color", "auto"},
        {"missing", "color", "auto"},
        {"plain", "color", "auto"},
        {"marked", "background", "#ffff00"},
        {"shaded", "background", "#ffff00"},
        {"plain", "background", "none"},
        {"up", "superscript", true},
        {"plain", "superscript", false},
        {"reset", "bold", false},
        {"reset", "underline", false},
        {"reset", "family", "Times New Roman"},
        {"same", "bold", true},
        {"same", "italic", true},
        {"same", "underline", true},
    };
    for (const auto& row : rows) {
        QTest::addRow("%s %s", row.word, row.property)
            << styled << QString(row.word) << QString(row.property) << row.expected;
    }
    const QByteArray raised =
        R"({\rtf1 plain {\caps capital} {\scaps small} {\up6 raised} {\dn6 lowered} {\up6\up0 level}})";
    const struct {
        const char* word;
        const char* property;
        QVariant expected;
    } raisedRows[] = {
        {"plain", "capitals", "mixed"}, {"capital", "capitals", "all"},
        {"small", "capitals", "small"}, {"raised", "superscript", true},
        {"lowered", "subscript", true}, {"level", "superscript", false},
        {"level", "subscript", false},  {"plain", "superscript", false},
    };
    for (const auto& row : raisedRows) {
        QTest::addRow("%s %s", row.word, row.property)
            << raised << QString(row.word) << QString(row.property) << row.expected;
    }
    QTest::newRow("bold1 and bold0") << QByteArray(R"({\rtf1 \b1 x\b0 y})") << QString("y")
                                     << QString("bold") << QVariant(false);
    QTest::newRow("ul0 turns off") << QByteArray(R"({\rtf1 \ul x\ul0 y})") << QString("y")
                                   << QString("underline") << QVariant(false);
    QTest::newRow("group restores")
        << QByteArray(R"({\rtf1 {\i x}y})") << QString("y") << QString("italic") << QVariant(false);
    QTest::newRow("font table without groups")
        << QByteArray(R"({\rtf1{\fonttbl\f0\fswiss Helvetica;\f1\fmodern Courier;}\f1 x})")
        << QString("x") << QString("family") << QVariant("Courier");
    QTest::newRow("cyrillic font name")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset204 \'d8\'f0\'e8\'f4\'f2;}}\f0 x})")
        << QString("x") << QString("family") << QVariant(QString("Шрифт"));
}

void RtfReaderTest::formats() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, word);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    QTextDocument document;
    ReadRtf(rtf, document);
    QVERIFY2(!document.find(word).isNull(), qPrintable(TextOf(document)));
    QCOMPARE(Property(FormatOf(document, word), property), expected);
}

void RtfReaderTest::alignment_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("each paragraph its own")
        << QByteArray(R"({\rtf1 \ql a\par \qc b\par \qr c\par \qj d\par \pard e})")
        << QList<int>{Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify,
                      Qt::AlignLeft};
    QTest::newRow("alignment carries on until pard")
        << QByteArray(R"({\rtf1 \qc a\par b\par\pard c})")
        << QList<int>{Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignLeft};
    QTest::newRow("last paragraph without par")
        << QByteArray(R"({\rtf1 a\par\qr b)") << QList<int>{Qt::AlignLeft, Qt::AlignRight};
    QTest::newRow("paragraph in a group") << QByteArray(R"({\rtf1 {\pard\qc a\par}b})")
                                          << QList<int>{Qt::AlignHCenter, Qt::AlignLeft};
}

void RtfReaderTest::alignment() {
    QFETCH(QByteArray, rtf);
    QFETCH(QList<int>, expected);
    QTextDocument document;
    ReadRtf(rtf, document);
    QList<int> alignments;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        alignments.append(int(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask));
    }
    QCOMPARE(alignments, expected);
}

// A list item's hanging indent: after the bullet's tab the text starts where its wrapped lines
// do, as the tab stops and indents of the file put it.
void RtfReaderTest::hangingIndent_data() {
    QTest::addColumn<QByteArray>("paragraph");
    QTest::addColumn<qreal>("textAt");  // pixels from the margin, 15 twips each
    QTest::newRow("tab at the indent") << QByteArray(R"(\fi-360\li720\tx720)") << 48.0;
    QTest::newRow("no tab: the indent is one") << QByteArray(R"(\fi-360\li720)") << 48.0;
    QTest::newRow("stops out of order") << QByteArray(R"(\fi-360\li720\tx2880\tx720)") << 48.0;
    QTest::newRow("lin as li") << QByteArray(R"(\fi-285\lin570\tx570)") << 38.0;
}

void RtfReaderTest::hangingIndent() {
    QFETCH(QByteArray, paragraph);
    QFETCH(qreal, textAt);
    QTextDocument document;
    ReadRtf("{\\rtf1 \\pard" + paragraph + " {\\listtext \\u8226?\\tab}" + Repeated("word ", 40) +
                "\\par\\pard after}",
            document);
    document.setTextWidth(271);
    (void)document.documentLayout()->documentSize();
    const QTextBlock item = document.begin();
    const QTextLayout* layout = item.layout();
    QVERIFY(layout->lineCount() > 2);
    const qreal afterTab = layout->lineAt(0).cursorToX(item.text().indexOf(u'\t') + 1);
    QCOMPARE(afterTab, textAt);
    for (int i = 1; i < layout->lineCount(); ++i) {
        QCOMPARE(layout->lineAt(i).x(), textAt);
    }
    QCOMPARE(item.next().layout()->lineAt(0).x(), 0.0);  // \pard ends the indent
}

void RtfReaderTest::refused_data() {
    QTest::addColumn<QByteArray>("rtf");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("plain text") << QByteArray("Hello");
    QTest::newRow("leading space") << QByteArray(R"( {\rtf1 a})");
    QTest::newRow("another word") << QByteArray(R"({\rtfx a})");
    QTest::newRow("no group") << QByteArray(R"(\rtf1 a)");
    QTest::newRow("1000 groups") << "{\\rtf1 " + Repeated("{", 1000) + "a" + Repeated("}", 1001);
    QTest::newRow("257 groups") << "{\\rtf1" + Repeated("{\\b", 256) + "a";
    QTest::newRow("deep groups inside a skipped one")
        << "{\\rtf1{\\*\\x" + Repeated("{", 300) + "}";
    QTest::newRow("bin past the end") << QByteArray("{\\rtf1 \\bin10 abc}");
    QTest::newRow("bin far past the end") << QByteArray("{\\rtf1 \\bin99999999999999 abc}");
    QTest::newRow("negative bin") << QByteArray("{\\rtf1 \\bin-1 abc}");
    QTest::newRow("bin in a skipped group") << QByteArray("{\\rtf1{\\*\\x\\bin5 a}}");
}

void RtfReaderTest::refused() {
    QFETCH(QByteArray, rtf);
    QVERIFY(Fails(rtf));
}

void RtfReaderTest::bounded_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    QTest::newRow("256 groups are read") << "{\\rtf1" + Repeated("{", 255) + "a" << QString("a");
    QTest::newRow("many closing braces") << QByteArray(R"({\rtf1 a}}}}}}}}})") << QString("a");
    QTest::newRow("only opening braces")
        << "{\\rtf1 a" + Repeated("{b", 200) << QString("a") + QString("b").repeated(200);
    QTest::newRow("huge parameters")
        << QByteArray(
               R"({\rtf1 \u99999999999999999999 \uc99999999999 \cf-99999999999 \f123456789012345 a\'})")
        << QString("a");
    QTest::newRow("long control word")
        << "{\\rtf1 \\" + Repeated("b", 100000) + " a}" << QString("a");
    QTest::newRow("long parameter")
        << "{\\rtf1 \\fs" + Repeated("9", 100000) + " a}" << QString("a");
    QTest::newRow("overflowing parameters are ignored, their digits too")
        << QByteArray(R"({\rtf1 \b\b99999999999 a\u99999999999?\par\cf2147483648 b})")
        << QString("a?\nb");
    QByteArray fonts;
    for (int number = 0; number < 50000; ++number) {
        fonts += "{\\f" + QByteArray::number(number) + "\\fcharset" + QByteArray::number(number) +
                 " x;}";
    }
    QTest::newRow("huge tables") << "{\\rtf1{\\fonttbl" + fonts + "}{\\colortbl" +
                                        Repeated("\\red1;", 50000) + "}\\f49999\\cf49999 a}"
                                 << QString("a");
    // The inner level begins with no numbers read: its bytes are no numbers of the outer one.
    QTest::newRow("a list level inside a level's numbers")
        << QByteArray(
               R"({\rtf1{\*\listtable{\list{\listlevel{\levelnumbers{\listlevel}\'01;}}}}a})")
        << QString("a");
    QTest::newRow("large uc skips to the group end")
        << QByteArray(R"({\rtf1 {\uc2147483647\u1052 abc}d})") << QString("Мd");
}

void RtfReaderTest::bounded() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QCOMPARE(Read(rtf), expected);
}

void RtfReaderTest::sizeIsCapped_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<RtfLimits>("limits");
    QTest::addColumn<int>("characters");  // shown, with the paragraph marks
    QTest::addColumn<int>("paragraphs");
    QTest::addColumn<int>("shownBytes");  // of the body
    RtfLimits characters;
    characters.maxCharacters = 100000;
    // In paragraphs of 4096 at most.
    QTest::newRow("characters") << QByteArray(200000, 'a') << characters << 100000 << 25
                                << 100000 - 24;
    RtfLimits paragraphs;
    paragraphs.maxBlocks = 3000;
    QTest::newRow("paragraphs") << Repeated("a\\par ", 5000) << paragraphs << 5999 << 3000
                                << 2999 * 6 + 1;
    // Each change of format starts a stretch of its own.
    RtfLimits runs;
    runs.maxRuns = 100;
    QTest::newRow("stretches") << Repeated("\\b x\\b0 y", 1000) << runs << 100 << 1 << 50 * 9;
    // What Qt would hold: 16 bytes a character, 512 a paragraph, 384 a stretch.
    RtfLimits held;
    held.maxHeld = 1000 * (512 + 384 + 2 * 16) - 100;
    QTest::newRow("what Qt holds")
        << Repeated("a\\par ", 5000) << held << 1999 << 1000 << 999 * 6 + 1;
}

// Past a bound the rest is dropped, not refused, and the reader says how far it read: past the
// text shown, before the end. (In letters of 1 pt: larger ones reach the bound of the height
// first.)
void RtfReaderTest::sizeIsCapped() {
    QFETCH(QByteArray, body);
    QFETCH(RtfLimits, limits);
    QFETCH(int, characters);
    QFETCH(int, paragraphs);
    QFETCH(int, shownBytes);
    const QByteArray head = "{\\rtf1\\fs2 ";
    const QByteArray rtf = head + body + "}";
    QTextDocument document;
    const qsizetype read = ReadRtf(rtf, document, limits);
    QCOMPARE(document.characterCount() - 1, characters);
    QCOMPARE(document.blockCount(), paragraphs);
    QVERIFY2(read >= head.size() + shownBytes && read < rtf.size(),
             qPrintable(QString::number(read)));

    QTextDocument whole;
    QCOMPARE(ReadRtf(rtf, whole), rtf.size());
}

// Past 2^23 pixels of height Qt's layout takes minutes a line: the text that could reach it at
// the viewer's width is dropped, at any size and in paragraphs of any length. A regression
// here hangs the test.
void RtfReaderTest::heightIsBounded_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("shownAtLeast");  // characters: the bound is not far too tight
    QTest::newRow("12 pt, a long line") << QByteArray(4 << 20, 'W') << 300000;
    QTest::newRow("12 pt, paragraphs of words")
        << Repeated("word word word\\par ", 200000) << 300000;
    QTest::newRow("72 pt, short paragraphs")
        << "\\fs144 " + Repeated("WWWWWWWWWW\\par ", 70000) << 10000;
    QTest::newRow("72 pt, tabs and lines")
        << "\\fs144 " + Repeated("\\tab W\\line ", 200000) << 10000;
    QTest::newRow("sizes cycling") << Repeated("\\fs2 a\\fs144 W\\fs24 b\\par ", 300000) << 10000;
}

void RtfReaderTest::heightIsBounded() {
    QFETCH(QByteArray, body);
    QFETCH(int, shownAtLeast);
    QTextDocument document;
    ReadRtf("{\\rtf1 " + body + "}", document);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setTextWidth(271);
    QVERIFY(document.documentLayout()->documentSize().height() < (1 << 23));
    QVERIFY(document.characterCount() > shownAtLeast);
}

// Qt hashes all lists alike, so formats that differ only in a list (font families, tab stops)
// are searched one by one at each stretch and paragraph: 4096 fonts in a 1 MB file took 20 s.
// The first 64 of each are shown, later ones give way to the default.
void RtfReaderTest::fewListFormats() {
    QByteArray table = "{\\fonttbl";
    QByteArray body;
    for (int i = 0; i < 4096; ++i) {
        table += "{\\f" + QByteArray::number(i) + " Font" + QByteArray::number(i) + ";}";
    }
    for (int i = 0; i < 130000; ++i) {
        body += "{\\f" + QByteArray::number(i % 4096) + " x}";
        if (i % 2 == 0) {
            body += "\\pard\\tx" + QByteArray::number(i % 30000 + 1) + " \\par ";
        }
    }
    QTextDocument document;
    ReadRtf("{\\rtf1" + table + "}" + body + "}", document);
    QSet<QString> families;
    QSet<QString> tabSets;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString tabs;
        for (const QTextOption::Tab& tab : block.blockFormat().tabPositions()) {
            tabs += QString::number(tab.position) + u' ';
        }
        tabSets.insert(tabs);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            families.insert(it.fragment().charFormat().fontFamilies().toStringList().value(0));
        }
    }
    QVERIFY(families.contains("Font0") && families.contains("Font63"));
    QVERIFY(!families.contains("Font64"));
    QCOMPARE(families.size(), 65);  // and the default
    QCOMPARE(tabSets.size(), 65);
}

// Qt keeps each format and a font for each face (family, size, weight, slant) as long as the
// document lives: past the first 256 faces a new one takes the default family and then the
// default size; past the first 4096 formats new ones lose their colours. The first keep their
// look.
void RtfReaderTest::fewFacesAndFormats() {
    QByteArray header = "{\\fonttbl";
    for (int i = 0; i < 60; ++i) {
        header += "{\\f" + QByteArray::number(i) + " Face" + QByteArray::number(i) + ";}";
    }
    header += "}{\\colortbl;";
    for (int i = 1; i < 256; ++i) {
        header +=
            "\\red" + QByteArray::number(i) + "\\green0\\blue" + QByteArray::number(255 - i) + ";";
    }
    header += "}";
    QByteArray body;
    for (int i = 0; i < 20000; ++i) {
        body += "{\\f" + QByteArray::number(i % 60) + "\\fs" + QByteArray::number(12 + i % 131) +
                "\\cf" + QByteArray::number(1 + i % 251) + "\\cb" +
                QByteArray::number(1 + i % 241) + (i % 7 == 0 ? "\\b" : "") + " x}";
    }
    QTextDocument document;
    ReadRtf("{\\rtf1" + header + body + "}", document);
    QSet<QString> faces;
    QSet<QString> formats;
    QList<QTextCharFormat> stretches;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            for (int i = 0; i < it.fragment().length(); ++i) {
                stretches.append(format);
            }
            const QString face = format.fontFamilies().toStringList().value(0) + u' ' +
                                 QString::number(format.fontPointSize()) + u' ' +
                                 QString::number(format.fontWeight());
            faces.insert(face);
            formats.insert(face + u' ' + format.foreground().color().name() + u' ' +
                           format.background().color().name());
        }
    }
    QCOMPARE(stretches.size(), 20000);
    QVERIFY2(faces.size() <= 2 * 256 + 2, qPrintable(QString::number(faces.size())));
    QVERIFY2(formats.size() <= 4096 + faces.size(), qPrintable(QString::number(formats.size())));
    // The first stretches as the file gives them, the last in the default family.
    QCOMPARE(stretches.first().fontFamilies().toStringList(), QStringList{"Face0"});
    QCOMPARE(stretches.first().fontPointSize(), 6.0);
    QCOMPARE(stretches.first().foreground().color(), QColor(1, 0, 254));
    QCOMPARE(stretches.at(255).fontFamilies().toStringList(), QStringList{"Face15"});
    QCOMPARE(stretches.at(255).fontPointSize(), (12 + 255 % 131) / 2.0);
    QVERIFY(stretches.last().fontFamilies().toStringList().isEmpty());
    QVERIFY(stretches.last().foreground().style() == Qt::NoBrush);
}

// Qt lays a paragraph out whole before it paints any of it: past 4096 characters or 256
// stretches of one format a paragraph goes on in the next, whatever makes it up.
void RtfReaderTest::longParagraphsAreBroken_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("one run") << QByteArray(40000, 'a') << QString(40000, u'a');
    QTest::newRow("runs of two sizes")
        << Repeated("{\\fs144 ab}{\\fs12 cd}", 10000) << QString("abcd").repeated(10000);
    QTest::newRow("escaped characters")
        << Repeated("\\u1046?\\~", 20000) << QString("Ж\u00a0").repeated(20000);
    QTest::newRow("a format a character")
        << Repeated("\\b x\\b0 y", 5000) << QString("xy").repeated(5000);
}

void RtfReaderTest::longParagraphsAreBroken() {
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QTextDocument document;
    ReadRtf("{\\rtf1 " + body + "\\par after}", document);
    QString joined;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QVERIFY(block.length() - 1 <= 4096);
        int runs = 0;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            ++runs;
        }
        QVERIFY(runs <= 256);
        if (block.next().isValid()) {
            joined += block.text();
        } else {
            QCOMPARE(block.text(), QString("after"));
        }
    }
    QCOMPARE(joined, text);
    QVERIFY(document.blockCount() > text.size() / 4096 + 1);
}

// The bounds are the caller's: a box twice as wide takes each character at half the height, and
// the other bounds hold as given.
void RtfReaderTest::limitsAreTheCallers() {
    const QByteArray large = "{\\rtf1 " + QByteArray(1 << 20, 'W') + "}";
    RtfLimits low;
    low.maxHeight = 200000;
    QTextDocument narrow;
    ReadRtf(large, narrow, low);
    RtfLimits wide = low;
    wide.lineWidth *= 2;
    QTextDocument wider;
    ReadRtf(large, wider, wide);
    const double ratio = double(wider.characterCount()) / narrow.characterCount();
    QVERIFY2(ratio > 1.9 && ratio < 2.1, qPrintable(QString::number(ratio)));

    RtfLimits small;
    small.maxCharacters = 100;
    small.maxDepth = 3;
    QTextDocument few;
    ReadRtf("{\\rtf1 " + QByteArray(1000, 'a') + "}", few, small);
    QCOMPARE(few.characterCount() - 1, 100);
    QTextDocument shallow;
    ReadRtf("{\\rtf1{{a}}}", shallow, small);
    QCOMPARE(TextOf(shallow), QString("a"));
    QVERIFY_THROWS_EXCEPTION(RtfError, ReadRtf("{\\rtf1{{{a}}}}", shallow, small));
}

// Text is decoded as it is read, a piece at a time: no character of two bytes is cut in two
// where the text has blanks or punctuation, in a code page of double-byte characters or UTF-8.
void RtfReaderTest::longTextIsDecodedInPieces_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");
    QTest::newRow("shift-jis") << "{\\rtf1{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 x" +
                                      Repeated(Repeated("\x82\xa0", 999) + ", ", 100) + "}"
                               << "x" + (QString("あ").repeated(999) + ", ").repeated(100);
    QTest::newRow("utf-8") << "{\\rtf1\\ansicpg65001 x" +
                                  Repeated(Repeated("\xd0\x96", 1500) + ". ", 100) + "}"
                           << "x" + (QString("Ж").repeated(1500) + ". ").repeated(100);
    QTest::newRow("shift-jis written in hex")
        << "{\\rtf1{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 x" +
               Repeated(Repeated("\\'82\\'a0", 999) + ",. ", 100) + "}"
        << "x" + (QString("あ").repeated(999) + ",. ").repeated(100);
    QTest::newRow("hex and raw bytes")
        << "{\\rtf1\\ansicpg1251 " + Repeated("\\'e6\xe6 ", 30000) + "}"
        << QString("жж ").repeated(30000);
}

void RtfReaderTest::longTextIsDecodedInPieces() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QCOMPARE(Read(rtf).remove(u'\n'), expected);
}

// Each row together, its cells side by side: a table of Qt's, whichever way the writer marks
// the cells' paragraphs.
void RtfReaderTest::tables_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("cells and rows")
        << QByteArray(R"({\rtf1 \trowd\cellx100\cellx200\pard\intbl a\cell b\cell\row c})")
        << QStringList{"", "[a | b]", "c"};  // Qt's document begins with a paragraph
    QTest::newRow("a paragraph mark before each cell's end")
        << QByteArray(R"({\rtf1 x\par{\trowd\cellx10\cellx20\intbl{{\pard\intbl a\par}\cell})"
                      R"({{\pard\intbl b\par}\cell}\intbl\row}{\pard after\par}})")
        << QStringList{"x", "[a | b]", "after", ""};
    QTest::newRow("paragraphs inside a cell")
        << QByteArray(R"({\rtf1\trowd\cellx10\pard\intbl a\par b\par\par c\cell\row\pard d})")
        << QStringList{"", "[a/b//c]", "d"};
    QTest::newRow("empty cells and a row longer than its definition")
        << QByteArray(R"({\rtf1\trowd\cellx10\cellx20\pard\intbl\cell b\cell c\cell\row)"
                      R"(\trowd\cellx10\pard\intbl d\cell\row\pard e})")
        << QStringList{"", "[ | b | c]", "[d |  | ]", "e"};
    QTest::newRow("row defined after its cells")
        << QByteArray(
               R"({\rtf1 x\par\pard\intbl a\cell b\cell c\cell{\trowd\cellx1\cellx2\cellx3\row})"
               R"(\pard\intbl d\cell e\cell f\cell{\trowd\cellx1\cellx2\cellx3\row}\pard g})")
        << QStringList{"x", "[a | b | c]", "[d | e | f]", "g"};
    QTest::newRow("nested table inside its cell")
        << QByteArray(
               R"({\rtf1\trowd\cellx10\pard\intbl a\par\itap2 b\nestcell c\nestcell)"
               R"({\*\nesttableprops\trowd\cellx5\nestrow}{\nonesttables\par}\cell\row\pard d})")
        << QStringList{"", "[a/{[b | c]}/]", "d"};
}

void RtfReaderTest::tables() {
    QFETCH(QByteArray, rtf);
    QFETCH(QStringList, shown);
    QTextDocument document;
    ReadRtf(rtf, document);
    QCOMPARE(Shown(document).join("~"), shown.join("~"));
}

// The cells of the document's first table where each begins: "row,column rows×columns" and the
// alignment of its first paragraph (L, C, R), in the order of the rows.
QStringList CellsOf(const QTextDocument& document) {
    QStringList cells;
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        const auto* table = qobject_cast<QTextTable*>(it.currentFrame());
        if (!table) {
            continue;
        }
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                if (cell.row() != row || cell.column() != column) {
                    continue;
                }
                const Qt::Alignment alignment =
                    cell.firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask;
                const char* side = alignment == Qt::AlignRight     ? "R"
                                   : alignment == Qt::AlignHCenter ? "C"
                                                                   : "L";
                cells.append(QString("%1,%2 %3x%4 %5")
                                 .arg(row)
                                 .arg(column)
                                 .arg(cell.rowSpan())
                                 .arg(cell.columnSpan())
                                 .arg(side));
            }
        }
        break;
    }
    return cells;
}

// Lists, tables and shapes as writers make them: a list numbered in \pn alone, a list in a
// cell, a text-art shape and a drawing's text box, cells merged across and down, a nested table,
// cells aligned right.
void RtfReaderTest::shapesAsWritten_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("cells");
    QTest::newRow("a numbered list, its numbers in \\pn alone (AbiWord)")
        << "abiword-numbered.rtf"
        << QStringList{"План:", "1.\tЗакупка бумаги", "2.\tПечать", "Конец.", ""} << QStringList{};
    QTest::newRow("a list in a cell (LibreOffice)")
        << "list-in-cell.rtf" << QStringList{"Before", "[A | \u2022\tB]", "After", ""}
        << QStringList{"0,0 1x1 L", "0,1 1x1 L"};
    QTest::newRow("a text-art shape's text, a paragraph of its own (LibreOffice)")
        << "fontwork.rtf"
        << QStringList{"Перед", "Надпись внутри фигуры", "Абзац", "А", "Б", "В", ""}
        << QStringList{};
    QTest::newRow("an old-style drawing's text box, a paragraph of its own")
        << "drawing-textbox.rtf" << QStringList{"Letter", "To:", "follows", "От:", "End", ""}
        << QStringList{};
    QTest::newRow("cells merged across by their edges")
        << "merged-across.rtf"
        << QStringList{"", "[AB | AB | C]", "[A | B | C2]", "[A3 | BC3 | BC3]", "After", ""}
        << QStringList{"0,0 1x2 L", "0,2 1x1 L", "1,0 1x1 L", "1,1 1x1 L",
                       "1,2 1x1 L", "2,0 1x1 L", "2,1 1x2 L"};
    QTest::newRow("cells merged down (AbiWord)")
        << "merged-down.rtf" << QStringList{"Before", "[M | B1]", "[M | B2]", "After", ""}
        << QStringList{"0,0 2x1 L", "0,1 1x1 L", "1,1 1x1 L"};
    QTest::newRow("a nested table keeps its rows")
        << "nested.rtf" << QStringList{"", "[Внешняя/{[в1 | в2][в3 | в4]}/]", "After", ""}
        << QStringList{"0,0 1x1 L"};
    QTest::newRow("cells aligned right (pandoc)")
        << "right-aligned.rtf" << QStringList{"", "[City | Number]", "[Tver | 10]", "After", ""}
        << QStringList{"0,0 1x1 L", "0,1 1x1 R", "1,0 1x1 L", "1,1 1x1 R"};
}

void RtfReaderTest::shapesAsWritten() {
    QFETCH(QString, file);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, cells);
    QTextDocument document;
    ReadRtf(Fixture(file), document);
    QCOMPARE(Shown(document), shown);
    QCOMPARE(CellsOf(document), cells);
}

// Qt lays out a table whole, and a cell costs more than a paragraph: a long table goes on in
// tables of 64 rows, a wide row in 16 cells, its last one holding the rest.
void RtfReaderTest::tablesAreBounded() {
    QTextDocument document;
    ReadRtf("{\\rtf1\\trowd\\cellx100 " + Repeated("\\pard\\intbl row\\cell\\row", 200) +
                "\\pard after}",
            document);
    QList<int> rows;
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (const auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
            rows.append(table->rows());
        }
    }
    QCOMPARE(rows, QList<int>({64, 64, 64, 8}));
    QCOMPARE(Shown(document).last(), QString("after"));

    QTextDocument wide;
    QByteArray cells;
    for (int i = 0; i < 20; ++i) {
        cells += QByteArray::number(i) + "\\cell ";
    }
    ReadRtf("{\\rtf1\\pard\\intbl " + cells + "\\row}", wide);
    QStringList row;
    for (int i = 0; i < 15; ++i) {
        row.append(QString::number(i));
    }
    row.append("15\t16\t17\t18\t19");
    QCOMPARE(Shown(wide), QStringList({"", u'[' + row.join(" | ") + u']', ""}));

    // In a narrow cell a character costs more than a line: the text is cut where the height's
    // bound falls, and nothing but the text is read.
    QTextDocument narrow;
    QByteArray edges;
    for (int i = 1; i <= 16; ++i) {
        edges += "\\cellx" + QByteArray::number(i * 10);
    }
    ReadRtf("{\\rtf1\\fs144\\trowd" + edges + "\\pard\\intbl " +
                Repeated(QByteArray(4000, 'W') + "\\cell ", 20000) + "}",
            narrow);
    const QString letters = TextOf(narrow).remove(QRegularExpression("[\\x{fdd0}\\x{fdd1}\\n\\t]"));
    QVERIFY(letters.size() > 1000);
    QCOMPARE(letters, QString(letters.size(), u'W'));

    // A cell costs Qt as much as eight paragraphs: 16 Ki of them at most. Past the cells or
    // tables a document may have, the rest is read as lines of tab-separated cells.
    const QByteArray emptyRows = "{\\rtf1\\trowd\\cellx1\\cellx2\\cellx3\\cellx4 " +
                                 Repeated("\\pard\\intbl\\cell\\cell\\cell\\cell\\row", 100000) +
                                 "}";
    const auto cellsOf = [](const QTextDocument& document) {
        int cells = 0;
        for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
            if (const auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
                cells += table->rows() * table->columns();
            }
        }
        return cells;
    };
    QTextDocument many;
    ReadRtf(emptyRows, many);
    QVERIFY2(cellsOf(many) <= 16 << 10 && cellsOf(many) > 15 << 10,
             qPrintable(QString::number(cellsOf(many))));
    RtfLimits few;
    few.maxCells = 100;
    QTextDocument fewer;
    ReadRtf(emptyRows, fewer, few);
    QCOMPARE(cellsOf(fewer), 100);
    // The rows read as lines share paragraphs, as a paragraph holds as much as a cell.
    QStringList lines;
    for (const QString& paragraph : Shown(fewer)) {
        lines += paragraph.split(QChar::LineSeparator);
    }
    // Every row a line, after the empty one Qt keeps before a table at the start.
    QCOMPARE(lines.size(), 1 + 100000);
    QCOMPARE(lines.first(), QString());
    QCOMPARE(lines.last(), QString("\t\t\t\t"));
    QVERIFY(Shown(fewer).size() < lines.size() / 100);
}

// Documents as LibreOffice Writer 7.4, AbiWord 3.0 and pandoc 2.17 wrote them: headings,
// a link, a footnote, fields, a list, a tracked change, a table and a shape.
void RtfReaderTest::writers_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("linkUnderlined");
    QTest::newRow("LibreOffice")
        << "libreoffice.rtf"
        << QStringList{"Отчёт о работе",
                       "Подробности на сайте и в приложении1. Страница 1 из 1.",
                       "Список дел",
                       " \uf095\tпервый пункт",
                       " \uf095\tвторой пункт",
                       "Было вставленное слово.",
                       "[Город | Население города по переписи | Примечание]",
                       "[Москва | 13 миллионов | столица]",
                       "Фигура: Надпись фигуры конец.",
                       "Конец текста.",
                       ""}
        << true;
    // AbiWord lost the deletion and the list's bullets reading the document, and writes its
    // page fields without a result.
    QTest::newRow("AbiWord") << "abiword.rtf"
                             << QStringList{"Отчёт о работе",
                                            "Подробности на сайте и в приложении1. Страница  из .",
                                            "Список дел",
                                            "\tпервый пункт",
                                            "\tвторой пункт",
                                            "Было вставленноеслово.",
                                            "[Город | Население города по переписи | Примечание]",
                                            "[Москва | 13 миллионов | столица]",
                                            "",
                                            "",
                                            "Фигура: Надпись фигуры ",
                                            "Конец текста.",
                                            ""}
                             << false;
    QTest::newRow("pandoc")
        << "pandoc.rtf"
        << QStringList{"Отчёт о работе",       "Подробности на сайте и в приложении1.",
                       "\u2022\tпервый пункт", "\u2022\tвторой пункт",
                       "[Город | Число]",      "[Москва | 12]",
                       "[Тверь | 7]",          "",
                       "Конец текста.",        ""}
        << true;
}

void RtfReaderTest::writers() {
    QFETCH(QString, file);
    QFETCH(QStringList, shown);
    QFETCH(bool, linkUnderlined);
    QTextDocument document;
    ReadRtf(Fixture(file), document);
    QCOMPARE(Shown(document), shown);
    // The heading and the link keep their look (AbiWord writes no underline); the footnote's
    // mark is raised.
    QCOMPARE(Property(FormatOf(document, QString("Отчёт")), "bold"), QVariant(true));
    QCOMPARE(Property(FormatOf(document, QString("сайте")), "underline"), QVariant(linkUnderlined));
    const QTextCursor mark = document.find(QString("приложении1"));
    QTextCursor cursor(&document);
    cursor.setPosition(mark.selectionEnd());
    QCOMPARE(Property(cursor.charFormat(), "superscript"), QVariant(true));

    // In the box, a row's cells stand side by side at one height, inside it.
    document.setTextWidth(271);
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    (void)layout->documentSize();
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        const auto* table = qobject_cast<QTextTable*>(it.currentFrame());
        if (!table) {
            continue;
        }
        QVERIFY(layout->frameBoundingRect(const_cast<QTextTable*>(table)).right() <= 271);
        for (int row = 0; row < table->rows(); ++row) {
            qreal right = 0;
            for (int column = 0; column < table->columns(); ++column) {
                const QTextBlock first = table->cellAt(row, column).firstCursorPosition().block();
                const QRectF cell = layout->blockBoundingRect(first);
                const QRectF start =
                    layout->blockBoundingRect(table->cellAt(row, 0).firstCursorPosition().block());
                QCOMPARE(cell.top(), start.top());
                QVERIFY(cell.left() >= right);
                right = cell.left() + first.layout()->boundingRect().width();
                QVERIFY(right <= 271 - 4);
            }
        }
    }
}

// However a paragraph's indents are written, its lines start inside the box, the first and the
// others, and leave room for text.
void RtfReaderTest::indentsStayInTheBox_data() {
    QTest::addColumn<QByteArray>("paragraph");
    QTest::newRow("first line left of the margin") << QByteArray(R"(\li0\fi-720)");
    QTest::newRow("first line far left") << QByteArray(R"(\fi-31680)");
    QTest::newRow("negative left indent") << QByteArray(R"(\li-1440\fi-720)");
    QTest::newRow("left indent past the box") << QByteArray(R"(\li31680\fi-360)");
    QTest::newRow("first line past the box") << QByteArray(R"(\li720\fi31680)");
    QTest::newRow("in a table's cell")
        << QByteArray(R"(\trowd\cellx1000\cellx9000\intbl x\cell\li4000\fi-9000)");
}

void RtfReaderTest::indentsStayInTheBox() {
    QFETCH(QByteArray, paragraph);
    QTextDocument document;
    ReadRtf("{\\rtf1\\pard" + paragraph + " " + Repeated("word ", 60) + "\\cell\\row}", document);
    document.setTextWidth(271);
    (void)document.documentLayout()->documentSize();
    const QTextBlock block = document.findBlock(document.find("word").selectionStart());
    const QRectF frame = document.documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    QVERIFY(layout->lineCount() > 1);
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        QVERIFY2(frame.left() + line.x() >= 0, qPrintable(QString::number(line.x())));
        QVERIFY2(frame.left() + line.x() + line.naturalTextWidth() <= 271 - 4,
                 qPrintable(QString::number(line.x())));
        QVERIFY2(line.textLength() >= 4 || i == layout->lineCount() - 1,
                 qPrintable(QString("%1 %2 %3").arg(i).arg(line.x()).arg(line.textLength())));
    }
}

// A table of contents puts its page numbers at a right-aligned stop near the page's edge, far
// past the box: they stay at the end of their line, not on a line of their own.
void RtfReaderTest::rightTabsStayOnTheLine() {
    QTextDocument document;
    ReadRtf(R"({\rtf1\pard\tqr\tldot\tx9350 Chapter one\tab 12\par)"
            R"(\pard\li360\tqr\tx9000 Two\tab 345\par\pard\tx9350 Left\tab 6})",
            document);
    document.setTextWidth(271);
    (void)document.documentLayout()->documentSize();
    for (const auto& [line, number] : {std::pair("Chapter one\t12", "12"), {"Two\t345", "345"}}) {
        const QTextBlock block = document.findBlock(document.find(line).selectionStart());
        QCOMPARE(block.text(), QString(line));
        QCOMPARE(block.layout()->lineCount(), 1);
        const QTextLine text = block.layout()->lineAt(0);
        const qreal end = text.cursorToX(block.length() - 1);
        const qreal start = text.cursorToX(block.text().indexOf(number));
        QVERIFY2(end <= 271 - 2 * document.documentMargin() && end > 200,
                 qPrintable(QString::number(end)));
        QVERIFY(start > text.cursorToX(block.text().indexOf(u'\t')));
    }
}

// Groups share their paragraph's stops until one adds its own: the others keep theirs.
void RtfReaderTest::tabStopsBelongToTheirGroup() {
    QTextDocument document;
    ReadRtf(R"({\rtf1\pard\tx1440 {{\tx2880\tqr\tx3000 a\par}{\tx720 b\par}} c\par{\pard d\par}e})",
            document);
    QList<QList<qreal>> stops;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QList<qreal> positions;
        for (const QTextOption::Tab& tab : block.blockFormat().tabPositions()) {
            positions.append(tab.position);
        }
        stops.append(positions);
    }
    // 15 twips a pixel.
    QCOMPARE(stops, (QList<QList<qreal>>{{96, 192, 200}, {48, 96}, {96}, {}, {96}}));
}

void RtfReaderTest::replacesPreviousContent() {
    QTextDocument document;
    document.setPlainText("old");
    ReadRtf(R"({\rtf1 new})", document);
    QCOMPARE(TextOf(document), QString("new"));
    QVERIFY(document.isUndoRedoEnabled());
    QVERIFY(!document.isUndoAvailable());
}

void RtfReaderTest::nothingOutsideIsLoaded() {
    QTextDocument document;
    ReadRtf(
        R"({\rtf1 a{\field{\*\fldinst { INCLUDEPICTURE "file:///etc/hostname" \\* MERGEFORMAT \\d }}{\fldrslt }}b)"
        R"({\field{\*\fldinst INCLUDETEXT "/etc/hostname"}{\fldrslt c}}{\pict\picscalex100 \bliptag1{\*\blipuid 1}0000}d})",
        document);
    QCOMPARE(TextOf(document), QString("abcd"));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QVERIFY(!it.fragment().charFormat().isImageFormat());
        }
    }
}

// What a word processor writes for a short letter in Russian: a header of tables, a bold centred
// title, justified body paragraphs mixing \'hh and \u, a signature on the right.
void RtfReaderTest::letter() {
    const QByteArray rtf =
        "{\\rtf1\\adeflang1025\\ansi\\ansicpg1251\\uc1\\adeff0\\deff0\\stshfdbch0\\stshfloch0"
        "\\stshfhich0\\stshfbi0\\deflang1049\\deflangfe1049\\themelang1049\r\n"
        "{\\fonttbl{\\f0\\fbidi \\froman\\fcharset204\\fprq2{\\*\\panose 02020603050405020304}"
        "Times New Roman;}{\\f1\\fbidi \\fswiss\\fcharset204\\fprq2{\\*\\panose "
        "020b0604020202020204}"
        "Arial;}\r\n{\\f39\\fbidi \\froman\\fcharset0\\fprq2 Times New Roman;}}\r\n"
        "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red192\\green0\\blue0;}\r\n"
        "{\\*\\defchp \\fs24\\lang1049\\langfe1049 }{\\*\\defpap \\ql \\li0\\ri0\\sa200\\sl276"
        "\\slmult1 }\r\n"
        "{\\stylesheet{\\ql "
        "\\li0\\ri0\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto\\adjustright"
        "\\rin0\\lin0\\itap0 \\rtlch\\fcs1 \\af0\\afs24 \\ltrch\\fcs0 \\fs24\\lang1049 "
        "\\snext0 \\sqformat \\spriority0 Normal;}{\\*\\cs10 \\additive \\ssemihidden "
        "Default Paragraph Font;}}\r\n"
        "{\\*\\rsidtbl \\rsid1472511\\rsid9401932}{\\*\\mmathPr\\mmathFont34\\mbrkBin0}\r\n"
        "{\\info{\\title \\'cf\\'e8\\'f1\\'fc\\'ec\\'ee}{\\author \\'c8\\'e2\\'e0\\'ed}"
        "{\\creatim\\yr2026\\mo3\\dy14\\hr10\\min5}{\\version2}{\\nofpages1}}\r\n"
        "{\\*\\xmlnstbl {\\xmlns1 http://schemas.microsoft.com/office/word/2003/wordml}}"
        "\\paperw11906\\paperh16838\\margl1701\\margr850\\margt1134\\margb1134\\gutter0"
        "\\ltrsect \\deftab708\\widowctrl\\ftnbj\\aenddoc\\trackmoves0\\trackformatting1"
        "\\donotembedsysfont1\\relyonvml0\\donotembedlingdata0\\grfdocevents0\\validatexml1"
        "{\\*\\wgrffmtfilter 2450}\\nofeaturethrottle1\\ilfomacatclnup0\\ltrpar \\sectd \\ltrsect"
        "\\linex0\\headery708\\footery708\\colsx708\\endnhere\\sectlinegrid360\\sectdefaultcl"
        "\\sftnbj {\\header \\ltrpar \\pard\\plain \\qr \\f0\\fs20 \\'ce\\'ce\\'ce \\'ab\\'d0\\'EE"
        "\\'EC\\'e0\\'f8\\'EA\\'e0\\'bb\\par }{\\*\\pnseclvl1\\pnucrm\\pnstart1\\pnindent720"
        "\\pnhang {\\pntxta .}}\r\n"
        "\\pard\\plain \\ltrpar\\qc \\li0\\ri0\\sa200\\sl276\\slmult1\\widctlpar\\wrapdefault"
        "\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0\\pararsid9401932 \\rtlch\\fcs1 "
        "\\af0\\afs24\\alang1025 \\ltrch\\fcs0 \\fs24\\lang1049\\langfe1049\\cgrid\\langnp1049"
        "\\langfenp1049 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\b\\fs28\\insrsid9401932 \\'d3\\'e2"
        "\\'e0\\'e6\\'e0\\'e5\\'ec\\'fb\\'e9 \\'c8\\'e2\\'e0\\'ed \\'cf\\'e5\\'f2\\'f0\\'ee\\'e2"
        "\\'e8\\'f7!}{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\b\\fs28\\insrsid9401932 \\par }\r\n"
        "\\pard \\ltrpar\\qj \\fi709\\li0\\ri0\\sa200\\sl276\\slmult1\\widctlpar\\wrapdefault"
        "\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0\\pararsid9401932 {\\rtlch"
        "\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid9401932 \\'cd\\'e0\\'EF\\'f0\\'e0\\'e2\\'eb\\'ff"
        "\\'fe \\'c2\\'e0\\'EC \\'f1\\'f7\\'e5\\'f2 \\'b9 }{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 "
        "\\lang1033\\langfe1049\\langnp1033\\insrsid9401932 42}{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 "
        "\\insrsid9401932  \\'ee\\'f2 14 \\'ec\\'e0\\'f0\\'f2\\'e0 \\u8212\\'97 "
        "\\u1087\\'ef\\u1088\\'f0\\u1086\\'ee\\u1089\\'f1\\u1100\\'fc\\u1073\\'e1\\u1072\\'e0 "
        "\\'ee\\'EF\\'eb\\'e0\\'f2\\'e8\\'f2\\'fc {\\cf3\\b \\'e4\\'EE 1 \\'e0\\'EF\\'f0\\'e5"
        "\\'eb\\'ff}.}{\\field{\\*\\fldinst {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid9401932 "
        " HYPERLINK \"https://example.org/\" }}{\\fldrslt {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 "
        "\\cf2\\ul\\insrsid9401932  \\'d1\\'f1\\'fb\\'eb\\'EA\\'e0}}}\\sectd \\ltrsect\\linex0"
        "\\endnhere\\sectlinegrid360\\sectdefaultcl\\sftnbj {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 "
        "\\insrsid9401932 \\par }\r\n"
        "\\pard \\ltrpar\\qr \\li0\\ri0\\sa200\\sl276\\slmult1\\widctlpar\\wrapdefault\\aspalpha"
        "\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0\\pararsid9401932 {\\rtlch\\fcs1 \\af0 "
        "\\ltrch\\fcs0 \\i\\insrsid9401932 \\'d1 \\'f3\\'e2\\'e0\\'e6\\'e5\\'ed\\'e8\\'e5\\'EC,"
        "\\line \\'e1\\'f3\\'f5\\'e3\\'e0\\'eb\\'f2\\'e5\\'f0\\tab \\'c0. \\'d1. \\'d1\\'e8"
        "\\'e4\\'EE\\'f0\\'EE\\'e2\\'e0}{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid9401932 "
        "\\par }{\\*\\themedata 504b030414000600080000002100e9de0fbfff0000001c020000130000005b436f}"
        "\r\n{\\*\\colorschememapping 3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d}"
        "\r\n{\\*\\latentstyles\\lsdstimax376\\lsdlockeddef0{\\lsdlockedexcept \\lsdqformat1 "
        "\\lsdpriority0 Normal;}}{\\*\\datastore "
        "0105000002000000180000004d73786d6c322e534158584d4c}"
        "}\r\n";

    QTextDocument document;
    ReadRtf(rtf, document);
    QCOMPARE(TextOf(document),
             QString("Уважаемый Иван Петрович!\n"
                     "Направляю Вам счет № 42 от 14 марта — просьба оплатить до 1 апреля. "
                     "Ссылка\n"
                     "С уважением,\u2028бухгалтер\tА. С. Сидорова\n"));
    QCOMPARE(document.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
    QCOMPARE(document.begin().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignJustify);
    QCOMPARE(document.begin().next().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QCOMPARE(Property(FormatOf(document, QString("Уважаемый")), "bold"), QVariant(true));
    QCOMPARE(Property(FormatOf(document, QString("Уважаемый")), "size"), QVariant(14.0));
    QCOMPARE(Property(FormatOf(document, QString("Уважаемый")), "family"),
             QVariant("Times New Roman"));
    QCOMPARE(Property(FormatOf(document, QString("апреля")), "color"), QVariant("#c00000"));
    QCOMPARE(Property(FormatOf(document, QString("Ссылка")), "underline"), QVariant(true));
    QCOMPARE(Property(FormatOf(document, QString("Сидорова")), "italic"), QVariant(true));
}

QTEST_MAIN(RtfReaderTest)

#include "RtfReaderTest.moc"
