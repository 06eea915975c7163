#include <QtTest>

#include "Fields.h"
#include "RtfTesting.h"
#include "SymbolFonts.h"
#include "rtf/RtfReader.h"

using namespace rtf_testing;

Q_DECLARE_METATYPE(std::optional<rtf::SymbolField>)

// Fields, the characters of symbol fonts and of \u.
class FieldsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void symbolField_data();
    void symbolField();
    void symbolFonts_data();
    void symbolFonts();
    void documents_data();
    void documents();
    void looks_data();
    void looks();
};

void FieldsTest::symbolField_data() {
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<std::optional<rtf::SymbolField>>("expected");
    const auto field = [](char32_t code, const char* font = "", int points = 0,
                          bool unicode = false, bool shiftJis = false) {
        return std::optional(rtf::SymbolField{code, QString(font), points, unicode, shiftJis});
    };
    QTest::newRow("font and size") << R"(SYMBOL 97 \f "Symbol" \s 12)" << field(97, "Symbol", 12);
    QTest::newRow("blanks around, lower case")
        << R"(  symbol 183  \f Wingdings  )" << field(183, "Wingdings");
    QTest::newRow("hex") << R"(SYMBOL 0xF0B7 \f "Symbol")" << field(0xF0B7, "Symbol");
    QTest::newRow("upper-case hex") << "SYMBOL 0XB7" << field(0xB7);
    QTest::newRow("a name of two words")
        << R"(SYMBOL 50 \f "Courier New" \h)" << field(50, "Courier New");
    QTest::newRow("unicode") << R"(SYMBOL 8364 \u)" << field(8364, "", 0, true);
    QTest::newRow("shift-jis") << R"(SYMBOL 33440 \j \s 9)" << field(33440, "", 9, false, true);
    QTest::newRow("ansi") << R"(SYMBOL 192 \a)" << field(192);
    QTest::newRow("a switch without its value") << R"(SYMBOL 65 \f)" << field(65);
    QTest::newRow("a huge size") << R"(SYMBOL 65 \s 99999)" << field(65, "", 72);
    QTest::newRow("no number") << "SYMBOL" << std::optional<rtf::SymbolField>();
    QTest::newRow("not a number") << "SYMBOL x1" << std::optional<rtf::SymbolField>();
    QTest::newRow("zero") << "SYMBOL 0" << std::optional<rtf::SymbolField>();
    QTest::newRow("past Unicode") << "SYMBOL 1114112" << std::optional<rtf::SymbolField>();
    QTest::newRow("another field") << R"(PAGE \* MERGEFORMAT)" << std::optional<rtf::SymbolField>();
    QTest::newRow("a field named like it") << "SYMBOLS 97" << std::optional<rtf::SymbolField>();
}

void FieldsTest::symbolField() {
    QFETCH(QString, instruction);
    QFETCH(std::optional<rtf::SymbolField>, expected);
    QCOMPARE(rtf::ParseSymbolField(instruction), expected);
}

// What a symbol font's codes draw, as the fonts' tables list them.
void FieldsTest::symbolFonts_data() {
    QTest::addColumn<QString>("font");
    QTest::addColumn<uint>("code");
    QTest::addColumn<uint>("drawn");  // 0: nothing
    QTest::newRow("Symbol alpha") << "Symbol" << 0x61u << 0x3B1u;
    QTest::newRow("Symbol circled plus") << "Symbol" << 0xC5u << 0x2295u;
    QTest::newRow("Symbol bullet") << "Symbol" << 0xB7u << 0x2022u;
    QTest::newRow("Symbol digit") << "Symbol" << 0x31u << 0x31u;
    QTest::newRow("Symbol's gap") << "Symbol" << 0x80u << 0u;
    QTest::newRow("below its codes") << "Symbol" << 0x1Fu << 0u;
    QTest::newRow("past its codes") << "Symbol" << 0x100u << 0u;
    QTest::newRow("Wingdings check") << " wingdings " << 0xFCu << 0x2713u;
    QTest::newRow("Wingdings beyond the first plane") << "Wingdings" << 0x21u << 0x1F589u;
}

void FieldsTest::symbolFonts() {
    QFETCH(QString, font);
    QFETCH(uint, code);
    QFETCH(uint, drawn);
    const rtf::SymbolFont* symbols = rtf::FindSymbolFont(font);
    QVERIFY(symbols);
    QCOMPARE(uint(symbols->Draws(code)), drawn);
    QVERIFY(!rtf::FindSymbolFont(u"Arial"));
}

// SYMBOL fields whose result is empty, symbol fonts as the default font, \u and its fallback.
void FieldsTest::documents_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("SYMBOL fields")
        << Fixture("symbol-field.rtf")
        << QStringList{"a\u03b1b",   "\u2022hex",  "\u2022private", "\u2713check",
                       "\u20aceuro", "\u0410ansi", "\u3042jis",     "xresult",
                       "anone",      "\u03b2font", "page",          ""};
    QTest::newRow("a symbol font as the default font")
        << Fixture("symbol-default.rtf")
        << QStringList{"\u2295\u03b1 текст \u2265 1", "текст \u03c0", ""};
    QTest::newRow("a field inside a field's result shows its own")
        << QByteArray(
               R"({\rtf1{\fonttbl{\f0 Arial;}{\f1 Symbol;}}{\field{\*\fldinst HYPERLINK "x"})"
               R"({\fldrslt see {\field{\*\fldinst SYMBOL 100 \\f Symbol}{\fldrslt }}}}})")
        << QStringList{"see \u03b4"};
    QTest::newRow("a field in skipped text shows nothing")
        << QByteArray(R"({\rtf1 a{\*\x{\field{\*\fldinst SYMBOL 97}{\fldrslt }}}{\v{\field)"
                      R"({\*\fldinst SYMBOL 98}{\fldrslt }}}c})")
        << QStringList{"ac"};
    QTest::newRow("a field's word again in its group starts it anew")
        << QByteArray(
               R"({\rtf1 {\field{\*\fldinst SYMBOL 98}\field{\*\fldinst SYMBOL 97 \\f Symbol}}b})")
        << QStringList{"\u03b1b"};
    QTest::newRow("a font named that the table lacks")
        << QByteArray(R"({\rtf1{\fonttbl{\f0 Arial;}}{\field{\*\fldinst SYMBOL 112 \\f Symbol}}p})")
        << QStringList{"\u03c0p"};
    QTest::newRow("a font named that draws letters, in text of a symbol font")
        << QByteArray(
               R"({\rtf1{\fonttbl{\f0 Symbol;}}\f0{\field{\*\fldinst SYMBOL 112 \\f Arial}}})")
        << QStringList{"p"};
    QTest::newRow("an instruction outside a field is not read")
        << QByteArray(R"({\rtf1 a{\*\fldinst SYMBOL 97}b})") << QStringList{"ab"};
    QTest::newRow("negative uc: no fallback")
        << QByteArray(R"({\rtf1 \uc-5\u1052 x})") << QStringList{"\u041cx"};
    QTest::newRow("a huge uc skips a character's bytes at most")
        << QByteArray(R"({\rtf1 {\uc2147483647\u1052 abcdefghijk}l})") << QStringList{"\u041cijkl"};
    QTest::newRow("uc of the most")
        << QByteArray(R"({\rtf1 \uc8\u1052 abcdefghij})") << QStringList{"\u041cij"};
}

void FieldsTest::documents() {
    QFETCH(QByteArray, rtf);
    QFETCH(QStringList, shown);
    QTextDocument document;
    ReadRtf(rtf, document);
    QCOMPARE(Shown(document), shown);
}

// A SYMBOL field's character takes the size and font it names.
void FieldsTest::looks_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("its size") << "\u03b1b"
                              << "size" << QVariant(16.0);
    QTest::newRow("its font") << "\u03b1b"
                              << "family" << QVariant("Symbol");
    QTest::newRow("the text after it") << "b"
                                       << "size" << QVariant(12.0);
    QTest::newRow("a size of its own") << "\u2022private"
                                       << "size" << QVariant(10.0);
}

void FieldsTest::looks() {
    QFETCH(QString, word);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    QTextDocument document;
    ReadRtf(Fixture("symbol-field.rtf"), document);
    QVERIFY2(!document.find(word).isNull(), qPrintable(TextOf(document)));
    QCOMPARE(Property(FormatOf(document, word), property), expected);
}

QTEST_MAIN(FieldsTest)

#include "FieldsTest.moc"
