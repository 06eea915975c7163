#include <QRegularExpression>
#include <QTextDocument>
#include <QtTest>

#include "RtfTesting.h"
#include "rtf/RtfReader.h"

using namespace rtf_testing;

namespace {

QStringList ShownOf(const QByteArray& rtf) {
    QTextDocument document;
    const qsizetype read = ReadRtf(rtf, document);
    if (read != rtf.size()) {
        return {QStringLiteral("cut at %1").arg(read)};
    }
    return Shown(document);
}

}  // namespace

// Table rows as writers write them: a row is what \trowd defines up to its \row, whether its
// paragraphs are marked \intbl or not.
class TableRowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void documents_data();
    void documents();
    void rows_data();
    void rows();
    void heldAtTheBound_data();
    void heldAtTheBound();
};

void TableRowsTest::documents_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("cells without \\intbl")
        << "rows-unmarked.rtf"
        << QStringList{"Before", "[one | two]", "[three | four/more]", "After", ""};
    QTest::newRow("cells after \\pard, one marked")
        << "row-after-pard.rtf" << QStringList{"Before", "[a | b | c/c2 | d]", "After", ""};
    QTest::newRow("a row whose cells end without \\row")
        << "row-never-ended.rtf" << QStringList{"Before", "[one | two]", "After", "More", ""};
    QTest::newRow("a nested table of two rows, their ends unmarked")
        << "nested-rows.rtf"
        << QStringList{"Before", "[Outer/{[a1 | a2][b1 | b2]}/Tail]", "After", ""};
}

void TableRowsTest::documents() {
    QFETCH(QString, file);
    QFETCH(QStringList, shown);
    QCOMPARE(ShownOf(Fixture(file)), shown);
}

void TableRowsTest::rows_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QStringList>("shown");
    // Qt's document begins with a paragraph, before a table at its start.
    QTest::newRow("two cells, none marked")
        << QByteArray(R"({\rtf1\trowd\cellx2000\cellx4000 one\cell two\cell\row after})")
        << QStringList{"", "[one | two]", "after"};
    QTest::newRow("a cell after \\pard")
        << QByteArray(R"({\rtf1\trowd\cellx10\cellx20\intbl a\cell\pard b\cell\row\pard c})")
        << QStringList{"", "[a | b]", "c"};
    QTest::newRow("four cells after \\pard")
        << QByteArray(R"({\rtf1\trowd\cellx1\cellx2\cellx3\cellx4\pard\intbl a\cell\pard b\cell)"
                      R"(\pard c\cell\pard d\cell\row\pard e})")
        << QStringList{"", "[a | b | c | d]", "e"};
    QTest::newRow("rows one after another, unmarked")
        << QByteArray(R"({\rtf1\trowd\cellx1\cellx2 a\cell b\cell\row)"
                      R"(\trowd\cellx1\cellx2 c\cell d\cell\row e})")
        << QStringList{"", "[a | b]", "[c | d]", "e"};
    QTest::newRow("the row defined in a group of its own")
        << QByteArray(R"({\rtf1{\trowd\cellx1\cellx2}a\cell{b}\cell\row c})")
        << QStringList{"", "[a | b]", "c"};
    QTest::newRow("unmarked text after \\row leaves the table")
        << QByteArray(R"({\rtf1\trowd\cellx1\pard\intbl a\cell\row b\par c})")
        << QStringList{"", "[a]", "b", "c"};
    QTest::newRow("unmarked cells past the definition end as outside a table")
        << QByteArray(R"({\rtf1\trowd\cellx1\cellx2 a\cell b\cell c\cell\row after})")
        << QStringList{"", "[a | b]", "c\t", "after"};
    QTest::newRow("marked cells past the definition stay in the row")
        << QByteArray(R"({\rtf1\trowd\cellx1\cellx2\pard\intbl a\cell b\cell c\cell\row\pard d})")
        << QStringList{"", "[a | b | c]", "d"};
    QTest::newRow("a row without cells defined holds nothing")
        << QByteArray(R"({\rtf1\trowd a\cell b\cell\row c})") << QStringList{"a\tb\t", "c"};
    QTest::newRow("the definition written after its cells")
        << QByteArray(R"({\rtf1 x\par\pard\intbl a\cell b\cell{\trowd\cellx1\cellx2\row})"
                      R"(\pard c\par})")
        << QStringList{"x", "[a | b]", "c", ""};
    QTest::newRow("a nested table's rows after unmarked ends")
        << QByteArray(R"({\rtf1\trowd\cellx10\pard\intbl\itap2 a\nestcell b\nestcell)"
                      R"(\pard\itap2{\*\nesttableprops\trowd\cellx5\cellx9\nestrow})"
                      R"(\pard\intbl\itap2 c\nestcell d\nestcell)"
                      R"(\pard\itap2{\*\nesttableprops\trowd\cellx5\cellx9\nestrow})"
                      R"({\nonesttables\par}\pard\intbl\itap1\cell\row\pard e})")
        << QStringList{"", "[/{[a | b][c | d]}/]", "e"};
    QTest::newRow("a nested table's \\trowd defines no row of the text")
        << QByteArray(R"({\rtf1\trowd\cellx10\pard\intbl a\nestcell)"
                      R"({\*\nesttableprops\trowd\cellx5\cellx6\cellx7\nestrow})"
                      R"(\pard\intbl\cell\row\pard b})")
        << QStringList{"", "[a]", "b"};
}

void TableRowsTest::rows() {
    QFETCH(QByteArray, rtf);
    QFETCH(QStringList, shown);
    QCOMPARE(ShownOf(rtf), shown);
}

// A cell holds 64 paragraph marks and 16 Ki characters the file does not mark as the table's;
// what passes them is text after the table, and the row's later cells end as tabs.
void TableRowsTest::heldAtTheBound_data() {
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QStringList>("shown");
    const QStringList inCell(64, QStringLiteral("x"));
    QTest::newRow("63 paragraph marks")
        << QByteArray("x\\par ").repeated(63) + "x"
        << QStringList{"", u'[' + inCell.join(u'/') + " | y]", "after"};
    QTest::newRow("64 paragraph marks")
        << QByteArray("x\\par ").repeated(64) + "x"
        << QStringList{"", u'[' + inCell.join(u'/') + " | ]", "x\ty\t", "after"};
    const QString letters(16383, u'a');
    QTest::newRow("16 Ki characters less one, then one")
        << "{" + QByteArray(16383, 'a') + "}{b}"
        << QStringList{"", u'[' + letters + "b | y]", "after"};
    QTest::newRow("16 Ki characters, then one")
        << "{" + QByteArray(16384, 'a') + "}{b}"
        << QStringList{"", u'[' + letters + "a | ]", "b\ty\t", "after"};
}

void TableRowsTest::heldAtTheBound() {
    QFETCH(QByteArray, cell);
    QFETCH(QStringList, shown);
    QStringList lines =
        ShownOf("{\\rtf1\\trowd\\cellx1000\\cellx2000 " + cell + "\\cell y\\cell\\row after}");
    // A paragraph longer than 4096 characters goes on in the next.
    for (QString& line : lines) {
        line.remove(QRegularExpression("(?<=a)/(?=a)"));
    }
    QCOMPARE(lines, shown);
}

QTEST_MAIN(TableRowsTest)
#include "TableRowsTest.moc"
