/*
 * Checks list numbering at three depths: one number written in one style, a list table driven
 * directly through AddList, AddOverride and Next, and whole documents read with ReadRtf. Each test
 * is a pair: the _data slot fills rows of input and expected text, and the slot of the same name
 * fetches one row and compares. Levels are handled in two steps, since SetLevelText first splits a
 * level's raw text into its text and placeholder positions, and Next then puts the counts there.
 * The rows share no state, because tables, levels and documents are built anew inside the test
 * slots.
 */
#include <QtTest>

#include "Numbering.h"
#include "RtfTesting.h"
#include "rtf/RtfReader.h"

using namespace rtf_testing;

// Qt Test carries column values in a QVariant, so addColumn and QFETCH need the enum known as a
// metatype. Without this line the style columns do not compile.
Q_DECLARE_METATYPE(rtf::NumberStyle)

using rtf::NumberStyle;

// The numbers of lists: how each style writes a number, the levels of the list table and the
// paragraphs they number.
class ListNumbersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatNumber_data();
    void formatNumber();
    void levelStyle_data();
    void levelStyle();
    void levelText_data();
    void levelText();
    void counting_data();
    void counting();
    void documents_data();
    void documents();
};

void ListNumbersTest::formatNumber_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<NumberStyle>("style");
    QTest::addColumn<QString>("expected");
    // A plain array keeps the cases readable, and the loop below turns them into rows. The edges
    // matter most: 3999 is the last number written in Roman digits, and 4000 and 0 fall back to
    // "4000" and "0". Letters repeat after Z instead of counting in base 26, so 54 = 2 * 26 + 2
    // gives "bbb".
    const struct {
        int number;
        NumberStyle style;
        const char* expected;
    } rows[] = {
        {7, NumberStyle::Decimal, "7"},
        {1994, NumberStyle::UpperRoman, "MCMXCIV"},
        {3999, NumberStyle::UpperRoman, "MMMCMXCIX"},
        {4000, NumberStyle::UpperRoman, "4000"},
        {14, NumberStyle::LowerRoman, "xiv"},
        {1, NumberStyle::UpperLetter, "A"},
        {26, NumberStyle::UpperLetter, "Z"},
        {27, NumberStyle::UpperLetter, "AA"},
        {54, NumberStyle::LowerLetter, "bbb"},
        {5, NumberStyle::Chicago, "**"},
        {3, NumberStyle::Chicago, "\u2021"},
        {3, NumberStyle::LeadingZero, "03"},
        {10, NumberStyle::LeadingZero, "10"},
        {4, NumberStyle::Bullet, ""},
        {4, NumberStyle::Continue, ""},
        {0, NumberStyle::UpperRoman, "0"},
    };
    // The row name is made of the number and the style's integer value, so "27 as ..." can be
    // picked out on the command line. Two cases with the same number and style would get the same
    // name.
    for (const auto& row : rows) {
        QTest::addRow("%d as %d", row.number, int(row.style))
            << row.number << row.style << QString(row.expected);
    }
}

void ListNumbersTest::formatNumber() {
    QFETCH(int, number);
    QFETCH(NumberStyle, style);
    QFETCH(QString, expected);
    QCOMPARE(rtf::FormatNumber(number, style), expected);
}

// \levelnfcN, as the list table writes the style of a level's number.
void ListNumbersTest::levelStyle_data() {
    QTest::addColumn<int>("nfc");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("decimal") << 0 << 12 << "12";
    QTest::newRow("upper roman") << 1 << 4 << "IV";
    QTest::newRow("lower roman") << 2 << 9 << "ix";
    QTest::newRow("upper letter") << 3 << 2 << "B";
    QTest::newRow("lower letter") << 4 << 28 << "bb";
    QTest::newRow("ordinal, as digits") << 5 << 3 << "3";
    QTest::newRow("leading zero") << 22 << 4 << "04";
    QTest::newRow("bullet") << 23 << 4 << "";
    QTest::newRow("no number") << 255 << 4 << "";
    QTest::newRow("a script's own, as digits") << 47 << 6 << "6";
}

// LevelStyle is checked through what FormatNumber makes of its result, not by the enum value.
// Codes that end up written alike cannot be told apart here: 5 and 47 need only come out as
// digits.
void ListNumbersTest::levelStyle() {
    QFETCH(int, nfc);
    QFETCH(int, number);
    QFETCH(QString, expected);
    QCOMPARE(rtf::FormatNumber(number, rtf::LevelStyle(nfc)), expected);
}

// A \leveltext begins with its length; \levelnumbers says where its placeholders are,
// counted from that length.
void ListNumbersTest::levelText_data() {
    QTest::addColumn<QString>("leveltext");
    QTest::addColumn<QString>("levelnumbers");  // "-": none
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qsizetype>>("places");
    // Builds the string from a pointer and a length because the code 0 is itself a placeholder for
    // the first level. A constructor that stops at a terminating zero would cut {2, 0, '.', ';'}
    // after its first character.
    const auto s = [](std::initializer_list<char16_t> chars) {
        return QString(reinterpret_cast<const QChar*>(chars.begin()), qsizetype(chars.size()));
    };
    // The leading 2 is the length, so the text is the next two characters, {0, '.'}, and the
    // closing ';' falls away. The place 1 counts from the length character, which makes it index 0
    // of the text.
    QTest::newRow("one level") << s({2, 0, '.', ';'}) << s({1, ';'}) << s({0, '.'})
                               << QList<qsizetype>{0};
    QTest::newRow("three levels") << s({5, 0, '.', 1, '.', 2, ';'}) << s({1, 3, 5, ';'})
                                  << s({0, '.', 1, '.', 2}) << QList<qsizetype>{0, 2, 4};
    QTest::newRow("text around the number")
        << s({3, '(', 0, ')', ';'}) << s({2, ';'}) << s({'(', 0, ')'}) << QList<qsizetype>{1};
    // The list of places is present but empty here, which differs from the "-" of the next row:
    // with no list at all, low codes in the text are taken as placeholders by themselves.
    QTest::newRow("a bullet has none")
        << s({1, 0x2022, ';'}) << s({';'}) << s({0x2022}) << QList<qsizetype>{};
    QTest::newRow("without levelnumbers, the codes below 9")
        << s({3, 0, '-', 1}) << "-" << s({0, '-', 1}) << QList<qsizetype>{0, 2};
    // The length 3 leaves {0, '.', 1}. Of the places 3, 1, 3, 2, 9 the first two become indexes 2
    // and 0, the second 3 repeats one, 2 points at the '.', and 9 is past the end. What remains is
    // expected in ascending order: 0, 2.
    QTest::newRow("places out of order, twice, past the end or on text")
        << s({3, 0, '.', 1, ';'}) << s({3, 1, 3, 2, 9}) << s({0, '.', 1}) << QList<qsizetype>{0, 2};
    QTest::newRow("a code below 9 the places do not name is no placeholder")
        << s({3, 0, '-', 1, ';'}) << s({1, ';'}) << s({0, '-', 1}) << QList<qsizetype>{0};
    QTest::newRow("a length past the text")
        << s({9, 0, '.'}) << s({1}) << s({0, '.'}) << QList<qsizetype>{0};
    QTest::newRow("empty") << QString() << s({1}) << QString() << QList<qsizetype>{};
}

// The test's "-" becomes nullopt, so that "no \levelnumbers" and "an empty \levelnumbers" stay two
// different inputs. The places are copied into a QList because the fetched column has that type,
// and QCOMPARE can then print both sides.
void ListNumbersTest::levelText() {
    QFETCH(QString, leveltext);
    QFETCH(QString, levelnumbers);
    QFETCH(QString, text);
    QFETCH(QList<qsizetype>, places);
    rtf::ListLevel level;
    rtf::SetLevelText(
        level, leveltext,
        levelnumbers == "-" ? std::nullopt : std::optional<QStringView>(levelnumbers));
    QCOMPARE(level.text, text);
    QCOMPARE(QList<qsizetype>(level.places.begin(), level.places.end()), places);
}

// Paragraphs of lists numbered in turn, each as "ls.level", against the numbers they show.
void ListNumbersTest::counting_data() {
    QTest::addColumn<QStringList>("paragraphs");
    QTest::addColumn<QStringList>("numbers");
    // The third paragraph is the second at level 1 and shows "1.2.". Returning to level 0 gives
    // "2." and starts the lower levels over, so the next one is "2.1." and not "2.3.".
    QTest::newRow("levels counted apart, lower ones anew after a higher")
        << QStringList{"1.0", "1.1", "1.1", "1.2", "1.0", "1.1", "1.2"}
        << QStringList{"1.", "1.1.", "1.2.", "1.2.1.", "2.", "2.1.", "2.1.1."};
    QTest::newRow("a level below any counted shows the start of those above")
        << QStringList{"1.1", "1.2"} << QStringList{"1.1.", "1.1.1."};
    // Overrides 1, 2 and 3 all name list 10 and share its count. Override 2 sets level 0 to 10 at
    // its first use only: 1, 2, then 10, 11, then override 3 goes on with 12 and override 1 with
    // 13.
    QTest::newRow("two \\ls of one list count on together, a restart once")
        << QStringList{"1.0", "1.0", "2.0", "2.0", "3.0", "1.0"}
        << QStringList{"1.", "2.", "10.", "11.", "12.", "13."};
    QTest::newRow("another list counts on its own")
        << QStringList{"1.0", "4.0", "4.0", "1.0"} << QStringList{"1.", "a)", "b)", "2."};
    QTest::newRow("a level past the list's last is its last")
        << QStringList{"4.0", "4.7"} << QStringList{"a)", "b)"};
    QTest::newRow("an unknown \\ls or a \\ls of an unknown list")
        << QStringList{"9.0", "5.0"} << QStringList{"-", "-"};
}

void ListNumbersTest::counting() {
    QFETCH(QStringList, paragraphs);
    QFETCH(QStringList, numbers);
    rtf::ListTable table;
    rtf::ListTable::Levels decimal(3);
    // Each level's text starts with the code 0, so the length has to be given: 2 + 2 * i
    // characters. Level 1 takes 4 of them, {0, '.', 1, '.'}, and its placeholders stand at the
    // even indexes 0 and 2.
    const char16_t texts[3][6] = {{0, '.'}, {0, '.', 1, '.'}, {0, '.', 1, '.', 2, '.'}};
    for (int i = 0; i < 3; ++i) {
        decimal[std::size_t(i)].text = QString(reinterpret_cast<const QChar*>(texts[i]), 2 + 2 * i);
        for (int place = 0; place <= i; ++place) {
            decimal[std::size_t(i)].places.push_back(2 * place);
        }
        // With nothing set to follow the number, the expected strings need to hold only the
        // level's text.
        decimal[std::size_t(i)].follow.clear();
    }
    rtf::ListTable::Levels letters(1);
    letters[0].style = NumberStyle::LowerLetter;
    letters[0].text = QString(QChar(0)) + u')';
    letters[0].places = {0};
    letters[0].follow.clear();
    table.AddList(10, decimal);
    table.AddList(20, letters);
    // The key is the level and the value its new start, so override 2 begins level 0 at 10.
    // Override 5, added below, names list 99, which the table does not have: that is the "unknown
    // list" of the last row.
    rtf::ListTable::Restarts restart;
    restart[0] = 10;
    table.AddOverride(1, 10, {});
    table.AddOverride(2, 10, restart);
    table.AddOverride(3, 10, {});
    table.AddOverride(4, 20, {});
    table.AddOverride(5, 99, {});
    QStringList shown;
    for (const QString& paragraph : paragraphs) {
        // "1.2" means \ls1 at level 2. Next both returns the number and advances the count, so it
        // has to be called once for each paragraph and in their order. A "-" stands for a
        // paragraph without a number.
        const QStringList parts = paragraph.split(u'.');
        shown.append(table.Next(parts[0].toInt(), parts[1].toInt()).value_or("-"));
    }
    QCOMPARE(shown, numbers);
}

// Documents whose lists are numbered from the list table: its levels' styles, starts, texts
// and what follows the number; restarts by \lfolevel; a \listtext shown as it is, and counted.
void ListNumbersTest::documents_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("levels, styles and bullets")
        << Fixture("list-levels.rtf")
        << QStringList{"1\tГлава", "1.1\tPart",   "1.1.1\tSection", "1.1.1.1\tPoint",
                       "2\tNext",  "2.1\tAgain",  "IV) four",       "V) five",
                       "(b)b",     "\u2022\tdot", "\u2022\tbyte",   "(c)c",
                       "9.\tkept", "4\t",         "plain",          ""};
    QTest::newRow("restarts of \\lfolevel")
        << Fixture("list-restart.rtf")
        << QStringList{"1.\ta", "2.\tb", "5.\tc", "iii.\td", "iv.\te",
                       "6.\tf", "i.\tg", "7.\th", ""};
    // The \rtf1 group is left open here and closed by the last brace of the body that each row
    // appends. \levelfollow1 puts a space after the number, which is why these rows expect "1. c"
    // and not a tab.
    const QByteArray table =
        R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc0\levelfollow1{\leveltext\'02\'00.;})"
        R"({\levelnumbers\'01;}}\listid5}}{\*\listoverridetable{\listoverride\listid5\ls1}})";
    // The first paragraph keeps its own "7." yet counts as one item, so the second shows 2. The
    // shown text does not set the count, otherwise it would be 8.
    QTest::newRow("a list text is shown as it is, and counted")
        << table + R"(\pard\ls1{\listtext 7.\tab}a\par\pard\ls1 b\par})"
        << QStringList{"7.\ta", "2. b", ""};
    QTest::newRow("no \\ls, or one the table lacks: no number")
        << table + R"(\pard a\par\pard\ls2 b\par\pard\ls1 c\par})"
        << QStringList{"a", "b", "1. c", ""};
    QTest::newRow("a hidden paragraph takes no number")
        << table + R"(\pard\ls1{\v a\par}\pard\ls1 b\par})" << QStringList{"1. b", ""};
    QTest::newRow("without the list table, as before")
        << QByteArray(R"({\rtf1\pard\ls1\ilvl0 a\par})") << QStringList{"a", ""};
    QTest::newRow("in a table's cell")
        << table + R"(\trowd\cellx2000\cellx4000\pard\intbl\ls1 a\cell\pard\intbl\ls1 b\cell\row})"
        << QStringList{"", "[1. a | 2. b]", ""};
    // Level 1 has two placeholders, and each is written in the style of the level it names: the
    // first in upper Roman of level 0, the second in lower letters of level 1, together "I.a".
    // Without \levelfollow a tab comes after the number.
    QTest::newRow("each level's number in its own style")
        << QByteArray(R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc1{\leveltext\'02\'00.;})"
                      R"({\levelnumbers\'01;}}{\listlevel\levelnfc4{\leveltext\'03\'00.\'01;})"
                      R"({\levelnumbers\'01\'03;}}\listid8}}{\*\listoverridetable{\listoverride)"
                      R"(\listid8\ls1}}\pard\ls1 a\par\pard\ls1\ilvl1 b\par})")
        << QStringList{"I.\ta", "I.a\tb", ""};
    QTest::newRow("a star before the tables, or none")
        << QByteArray(R"({\rtf1{\listtable{\list{\listlevel{\leveltext\'02\'00);}{\levelnumbers)"
                      R"(\'01;}}\listid5}}{\listoverridetable{\listoverride\listid5\ls3}})"
                      R"(\pard\ls3 a\par})")
        << QStringList{"1)\ta", ""};
    // The inner \listlevel would turn the style into letters if its \levelnfc4 reached the outer
    // level. The expected "I." shows that the outer level keeps its own style and its own place.
    QTest::newRow("a level inside a level is skipped, the level kept")
        << QByteArray(R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc1{\leveltext\'02\'00.;})"
                      R"({\levelnumbers\'01{\listlevel\levelnfc4}\'02;}{\listlevel}}\listid1}})"
                      R"({\*\listoverridetable{\listoverride\listid1\ls1}}\pard\ls1 a\par})")
        << QStringList{"I.\ta", ""};
    QTest::newRow("levels and overrides out of place are skipped")
        << QByteArray(R"({\rtf1{\*\listtable{\listlevel{\leveltext\'01x;}}{\listoverride\ls1}})"
                      R"({\*\listoverridetable{\list\listid1}{\listlevel\ls2}}\pard\ls1 a\par})")
        << QStringList{"a", ""};
}

void ListNumbersTest::documents() {
    QFETCH(QByteArray, rtf);
    QFETCH(QStringList, shown);
    QTextDocument document;
    ReadRtf(rtf, document);
    QCOMPARE(Shown(document), shown);
}

// The class is declared in a .cpp, so its moc output has to be included at the end, after the full
// definition. Without that include the slots and the meta-object are missing at link time.
QTEST_MAIN(ListNumbersTest)

#include "ListNumbersTest.moc"
