#include <QtTest>

#include "RtfTesting.h"
#include "rtf/RtfReader.h"

using namespace rtf_testing;

// The header's font and colour tables: which font and code page a run of text is in, and the
// colours its numbers name.
class FontTablesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fonts_data();
    void fonts();
    void colours_data();
    void colours();
};

void FontTablesTest::fonts_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family");  // of the text's first character
    QTest::newRow("a charset's code page")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset204 Times New Roman;}}\f0 \'e0})") << "а"
        << "Times New Roman";
    QTest::newRow("cpg before the charset")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\cpg1251\fcharset0 A;}}\f0 \'e0})") << "а"
        << "A";
    QTest::newRow("the default font where no f is given")
        << QByteArray(R"({\rtf1\deff2{\fonttbl{\f1 One;}{\f2\fcharset238 Two;}}\'b9})") << "ą"
        << "Two";
    QTest::newRow("a font the table lacks: the document's code page, no family")
        << QByteArray(R"({\rtf1\ansicpg1251{\fonttbl{\f0 A;}}\f7 \'e0})") << "а"
        << "";
    QTest::newRow("a name's groups and alternative are no part of it")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fswiss{\*\panose 020b}Arial{\*\falt Helv};}}\f0 x})")
        << "x"
        << "Arial";
    QTest::newRow("a name after a semicolon is the next font's")
        << QByteArray(R"({\rtf1{\fonttbl\f0 Zero;\f1 One;}\f1 x})") << "x"
        << "One";
    QTest::newRow("a name in the font's code page")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset204 \'c0\'f0\'e8\'e0\'eb;}}\f0 x})") << "x"
        << "Ариал";
    QTest::newRow("a long name is cut")
        << "{\\rtf1{\\fonttbl{\\f0 " + QByteArray(300, 'n') + ";}}\\f0 x}"
        << "x" << QString(256, u'n');
    QTest::newRow("a symbol font's bytes, by its name")
        << QByteArray(R"({\rtf1{\fonttbl{\f0 Arial;}{\f1\fcharset2 Symbol;}}\f1 \'70})") << "π"
        << "Symbol";
    QTest::newRow("a symbol font at f0, the default")
        << QByteArray(R"({\rtf1\deff0{\fonttbl{\f0\fcharset2 Symbol;}}\'70})") << "π"
        << "Symbol";
    QTest::newRow("a symbol font known by its name written in hex")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset2 \'53ymbol;}}\f0 p})") << "π"
        << "Symbol";
    QTest::newRow("a font of another charset 2 is read in 1252")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset2 Marlett;}}\f0 \'e9})") << "é"
        << "Marlett";
}

void FontTablesTest::fonts() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(QString, family);
    QTextDocument document;
    ReadRtf(rtf, document);
    QCOMPARE(TextOf(document), text);
    QCOMPARE(Property(FormatOf(document, text), "family").toString(), family);
}

// The colour table's first entry, empty or "auto", is the automatic colour: \cf0 the
// document's default, \highlight0, \cb0 and \chcbpat0 no background; so is any empty entry. A part
// an entry leaves out is 0.
void FontTablesTest::colours_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("background");
    const struct {
        const char* file;
        const char* word;
        const char* color;
        const char* background;
    } rows[] = {
        {"colour-auto.rtf", "red", "#ff0000", "none"},
        {"colour-auto.rtf", "auto", "auto", "none"},
        {"colour-auto.rtf", "marked", "auto", "#ffff00"},
        {"colour-auto.rtf", "unmarked", "auto", "none"},
        {"colour-auto.rtf", "shaded", "auto", "#ffff00"},
        {"colour-auto.rtf", "clear", "auto", "none"},
        {"colour-auto.rtf", "bare", "auto", "none"},
        {"colour-auto.rtf", "none", "auto", "none"},
        {"colour-auto.rtf", "blue", "#0000ff", "none"},
        {"colour-auto-word.rtf", "blue", "#0000ff", "none"},
        {"colour-auto-word.rtf", "auto", "auto", "none"},
        {"colour-auto-word.rtf", "unmarked", "auto", "none"},
        {"colour-auto-word.rtf", "clear", "auto", "none"},
    };
    for (const auto& row : rows) {
        QTest::addRow("%s %s", row.file, row.word)
            << row.file << row.word << row.color << row.background;
    }
}

void FontTablesTest::colours() {
    QFETCH(QString, file);
    QFETCH(QString, word);
    QFETCH(QString, color);
    QFETCH(QString, background);
    QTextDocument document;
    ReadRtf(Fixture(file), document);
    const QTextCharFormat format = FormatOf(document, word);
    QVERIFY2(!document.find(word).isNull(), qPrintable(TextOf(document)));
    QCOMPARE(Property(format, "color").toString(), color);
    QCOMPARE(Property(format, "background").toString(), background);
}

QTEST_MAIN(FontTablesTest)

#include "FontTablesTest.moc"
