/*
 * Checks how ReadRtf turns RTF table rows, plain and nested, into a QTextDocument. Each test is a
 * data table of inputs and expected results: the input is read into a fresh document, which is
 * then flattened to strings and compared whole. Shown gives the text with its rows and cells,
 * while NestedOf gives the depth, place, size and column widths of the nested tables, which the
 * text alone does not tell. The tests named for a bound set their inputs, or the fields of
 * RtfLimits, just below and just at the point where the layout changes.
 */
#include <QRegularExpression>
#include <QTextDocument>
#include <QtTest>

#include "RtfTesting.h"
#include "rtf/RtfReader.h"

using namespace rtf_testing;

namespace {

// Reads with the default limits, so the tests that set an RtfLimits call ReadRtf themselves and
// pass the document to Shown.
QStringList ShownOf(const QByteArray& rtf) {
    QTextDocument document;
    const qsizetype read = ReadRtf(rtf, document);
    // A count short of the input's size gives a one-line list that no expected result matches, so
    // the failed comparison prints where the reading stopped. An unclosed group alone must not
    // cause this: the nested input cut short in its row still expects its full text.
    if (read != rtf.size()) {
        return {QStringLiteral("cut at %1").arg(read)};
    }
    return Shown(document);
}

// The tables nested in the document's tables, as Qt holds them, in the order they begin: "depth
// in row,column of the table around it: rows x columns, the columns' widths in percent".
void AddNested(const QTextFrame& frame, int depth, QStringList& nested) {
    // Null when the frame is the document's root. Tables found there are thus walked but not
    // listed, which is why the listed depths start at 2.
    const auto* around = qobject_cast<const QTextTable*>(&frame);
    for (const QTextFrame* child : frame.childFrames()) {
        const auto* table = qobject_cast<const QTextTable*>(child);
        // A child frame that is no table is passed over together with whatever it holds.
        if (!table) {
            continue;
        }
        if (around) {
            // This overload of cellAt takes a document position, and the nested table's first
            // position lies within the cell around it. For a merged cell, row() and column() give
            // its top left corner, so a table in a cell merged over columns 0 and 1 reads "0,0".
            const QTextTableCell cell = around->cellAt(table->firstPosition());
            QStringList widths;
            for (const QTextLength& width : table->format().columnWidthConstraints()) {
                // Rounding keeps the expected strings short: three equal columns read 33/33/33,
                // though that adds up to 99, and a third beside two thirds reads 33/67.
                widths.append(QString::number(qRound(width.rawValue())));
            }
            nested.append(QStringLiteral("%1 in %2,%3: %4x%5 %6")
                              .arg(depth)
                              .arg(cell.row())
                              .arg(cell.column())
                              .arg(table->rows())
                              .arg(table->columns())
                              .arg(widths.join(u'/')));
        }
        // Going down after the append puts a table before those inside it: "2 in 0,0" comes ahead
        // of its "3 in 0,0".
        AddNested(*table, depth + 1, nested);
    }
}

// The count ReadRtf returns is not looked at here, so an input cut short shows only as missing or
// different tables. The walk starts at the root frame as depth 1.
QStringList NestedOf(const QByteArray& rtf, const RtfLimits& limits = {}) {
    QTextDocument document;
    ReadRtf(rtf, document, limits);
    QStringList nested;
    AddNested(*document.rootFrame(), 1, nested);
    return nested;
}

}  // namespace

// Table rows as writers write them: a row is what \trowd defines up to its \row, whether its
// paragraphs are marked \intbl or not.
class TableRowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the slots by name: it calls documents_data() first, then documents() once for
    // each row added there. A renamed slot needs its partner renamed too, or QFETCH finds no data.
    void documents_data();
    void documents();
    void rows_data();
    void rows();
    void heldAtTheBound_data();
    void heldAtTheBound();
    void nested_data();
    void nested();
    void nestedCellsBound_data();
    void nestedCellsBound();
    void heldToTheBound_data();
    void heldToTheBound();
    void nestedCharactersBound_data();
    void nestedCharactersBound();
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

// Fixture ends the whole run through qFatal when the resource is not there, so a misspelt file
// name does not show up as one failed row.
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
    // The definition has to outlive the group it was written in: the closing brace comes before
    // the first cell's text.
    QTest::newRow("the row defined in a group of its own")
        << QByteArray(R"({\rtf1{\trowd\cellx1\cellx2}a\cell{b}\cell\row c})")
        << QStringList{"", "[a | b]", "c"};
    QTest::newRow("unmarked text after \\row leaves the table")
        << QByteArray(R"({\rtf1\trowd\cellx1\pard\intbl a\cell\row b\par c})")
        << QStringList{"", "[a]", "b", "c"};
    // Two \cellx define two cells. The third, without \intbl, leaves the table, and its \cell
    // becomes the tab in "c\t".
    QTest::newRow("unmarked cells past the definition end as outside a table")
        << QByteArray(R"({\rtf1\trowd\cellx1\cellx2 a\cell b\cell c\cell\row after})")
        << QStringList{"", "[a | b]", "c\t", "after"};
    // The same three cells, but marked \intbl: the mark outweighs the definition, and the row
    // grows to three columns.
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
    // Three \cellx stand in the nested definition and one in the outer. The outer row must keep
    // its single cell, so the definition inside \nesttableprops may not replace the one in force
    // around it.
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
    // 63 marks part 64 paragraphs, which is what inCell holds, so the cell closes normally and y
    // lands in the second.
    QTest::newRow("63 paragraph marks")
        << QByteArray("x\\par ").repeated(63) + "x"
        << QStringList{"", u'[' + inCell.join(u'/') + " | y]", "after"};
    // The 64th mark fills the cell. The 65th x then follows the table, the second cell stays
    // empty, and both \cell words turn into tabs: "x\ty\t".
    QTest::newRow("64 paragraph marks")
        << QByteArray("x\\par ").repeated(64) + "x"
        << QStringList{"", u'[' + inCell.join(u'/') + " | ]", "x\ty\t", "after"};
    const QString letters(16383, u'a');
    QTest::newRow("16 Ki characters less one, then one")
        << "{" + QByteArray(16383, 'a') + "}{b}"
        << QStringList{"", u'[' + letters + "b | y]", "after"};
    // The 16384 letters, shown as the 16383 of `letters` and one more, fill the cell exactly, so b
    // is the first character outside it.
    QTest::newRow("16 Ki characters, then one")
        << "{" + QByteArray(16384, 'a') + "}{b}"
        << QStringList{"", u'[' + letters + "a | ]", "b\ty\t", "after"};
}

void TableRowsTest::heldAtTheBound() {
    QFETCH(QByteArray, cell);
    QFETCH(QStringList, shown);
    // The space before `cell` ends the control word \cellx2000, so that whatever the cell starts
    // with is not read as part of it.
    QStringList lines =
        ShownOf("{\\rtf1\\trowd\\cellx1000\\cellx2000 " + cell + "\\cell y\\cell\\row after}");
    // A paragraph longer than 4096 characters goes on in the next.
    for (QString& line : lines) {
        // Shown joins a cell's paragraphs with "/". Only a slash between two a's is dropped, so
        // the rows counting paragraph marks, made of x's, keep theirs and still prove the number
        // of paragraphs.
        line.remove(QRegularExpression("(?<=a)/(?=a)"));
    }
    QCOMPARE(lines, shown);
}

// A nested table is a table in its cell, its rows and cells as its \nesttableprops define them
// after its cells; past a depth of four, a table's cells are tabs in the cell of the fourth's.
void TableRowsTest::nested_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("nested");
    // A cell begins with a paragraph, and Qt puts one after each table: a nested table that a
    // cell begins or ends with has an empty paragraph there.
    QTest::newRow("one nested table of two rows")
        << Fixture("nested-rows.rtf")
        << QStringList{"Before", "[Outer/{[a1 | a2][b1 | b2]}/Tail]", "After", ""}
        << QStringList{"2 in 0,0: 2x2 50/50"};
    // The edges 1000 and 4000 make columns 1000 and 3000 wide, a quarter and three quarters of the
    // whole: 25/75.
    QTest::newRow("its columns as wide as their edges")
        << QByteArray(R"({\rtf1\trowd\cellx9000\pard\intbl\itap2 a\nestcell b\nestcell)"
                      R"({\*\nesttableprops\trowd\cellx1000\cellx4000\nestrow})"
                      R"(\pard\intbl\itap1\cell\row\pard e})")
        << QStringList{"", "[/{[a | b]}/]", "e"} << QStringList{"2 in 0,0: 1x2 25/75"};
    // cellAt answers with the merged cell for each grid place it covers, so its text "ab" is shown
    // twice although the document holds it once.
    QTest::newRow("its own merged cells")
        << QByteArray(
               R"({\rtf1\trowd\cellx9000\pard\intbl\itap2 ab\nestcell\nestcell c\nestcell)"
               R"({\*\nesttableprops\trowd\clmgf\cellx1000\clmrg\cellx2000\cellx3000\nestrow})"
               R"(\pard\intbl\itap1\cell\row\pard e})")
        << QStringList{"", "[/{[ab | ab | c]}/]", "e"} << QStringList{"2 in 0,0: 1x3 33/33/33"};
    // The second row's single edge, 2000, is the first row's last, so its cell spans both columns
    // and "cd" is shown for each.
    QTest::newRow("a row of each definition")
        << QByteArray(R"({\rtf1\trowd\cellx9000\pard\intbl\itap2 a\nestcell b\nestcell)"
                      R"({\*\nesttableprops\trowd\cellx1000\cellx2000\nestrow})"
                      R"(\pard\intbl\itap2 cd\nestcell)"
                      R"({\*\nesttableprops\trowd\cellx2000\nestrow})"
                      R"(\pard\intbl\itap1\cell\row\pard e})")
        << QStringList{"", "[/{[a | b][cd | cd]}/]", "e"} << QStringList{"2 in 0,0: 2x2 50/50"};
    // The innermost row is complete in the file before the row around it is defined, yet the list
    // names the outer table first, as the walk goes from outside in.
    QTest::newRow("a table in a nested table's cell, the nested row defined after it")
        << QByteArray(R"({\rtf1\trowd\cellx9000\pard\intbl\itap3 x\nestcell)"
                      R"({\*\nesttableprops\trowd\cellx500\nestrow})"
                      R"(\pard\intbl\itap2\nestcell y\nestcell)"
                      R"({\*\nesttableprops\trowd\cellx1000\cellx4000\nestrow})"
                      R"(\pard\intbl\itap1\cell\row\pard e})")
        << QStringList{"", "[/{[/{[x]}/ | y]}/]", "e"}
        << QStringList{"2 in 0,0: 1x2 25/75", "3 in 0,0: 1x1 100"};
    // The list ends at depth 4, which proves that no fifth table was made. The fifth's row stays
    // readable as the paragraph "p\tq" before r.
    QTest::newRow("at the depth's bound, a fifth table's cells tabs in the fourth's")
        << QByteArray(R"({\rtf1\trowd\cellx9000)"
                      R"(\pard\intbl\itap5 p\nestcell q\nestcell)"
                      R"({\*\nesttableprops\trowd\cellx500\cellx900\nestrow})"
                      R"(\pard\intbl\itap4 r\nestcell{\*\nesttableprops\trowd\cellx1000\nestrow})"
                      R"(\pard\intbl\itap3\nestcell{\*\nesttableprops\trowd\cellx2000\nestrow})"
                      R"(\pard\intbl\itap2\nestcell{\*\nesttableprops\trowd\cellx3000\nestrow})"
                      R"(\pard\intbl\itap1\cell\row\pard after})")
        << QStringList{"", "[/{[/{[/{[p\tq/r]}/]}/]}/]", "after"}
        << QStringList{"2 in 0,0: 1x1 100", "3 in 0,0: 1x1 100", "4 in 0,0: 1x1 100"};
    // Without a definition there are no edges to take widths from, so two cells share the width
    // evenly, 50/50.
    QTest::newRow("a nested row never ended, laid out as it came")
        << QByteArray(R"({\rtf1\trowd\cellx9000\pard\intbl\itap2 a\nestcell b\nestcell)"
                      R"(\pard\intbl\itap1 c\cell\row\pard after})")
        << QStringList{"", "[/{[a | b]}/c]", "after"} << QStringList{"2 in 0,0: 1x2 50/50"};
    // The inner row has no definition and gets one full column, while the row around it is still
    // laid out by its own edges: 1000 and 3000 give 33/67.
    QTest::newRow("a row nested in a nested cell never ended, the cell's row defined")
        << QByteArray(R"({\rtf1\trowd\cellx9000\pard\intbl\itap2 a\nestcell)"
                      R"(\pard\intbl\itap3 x\nestcell\pard\intbl\itap2\nestcell)"
                      R"({\*\nesttableprops\trowd\cellx1000\cellx3000\nestrow})"
                      R"(\pard\intbl\itap1\cell\row\pard after})")
        << QStringList{"", "[/{[a | /{[x]}/]}/]", "after"}
        << QStringList{"2 in 0,0: 1x2 33/67", "3 in 0,1: 1x1 100"};
    QTest::newRow("the last thing in the document")
        << QByteArray(R"({\rtf1\trowd\cellx9000\pard\intbl\itap2 a\nestcell b\nestcell)"
                      R"({\*\nesttableprops\trowd\cellx1000\cellx3000\nestrow}})")
        << QStringList{"", "[/{[a | b]}/]", ""} << QStringList{"2 in 0,0: 1x2 33/67"};
    QTest::newRow("the last thing, its row and the file cut short")
        << QByteArray(R"({\rtf1\trowd\cellx9000\pard\intbl\itap2 a\nestcell b)")
        << QStringList{"", "[/{[a | b]}/]", ""} << QStringList{"2 in 0,0: 1x2 50/50"};
    // The nested table appears twice in the text, once for each column its cell covers, but once
    // in the list of tables, which follows frames rather than grid places.
    QTest::newRow("in a cell merged across")
        << QByteArray(R"({\rtf1\trowd\clmgf\cellx3000\clmrg\cellx6000\cellx9000)"
                      R"(\pard\intbl\itap2 a\nestcell b\nestcell)"
                      R"({\*\nesttableprops\trowd\cellx1000\cellx2000\nestrow})"
                      R"(\pard\intbl\itap1\cell\cell c\cell\row\pard after})")
        << QStringList{"", "[/{[a | b]}/ | /{[a | b]}/ | c]", "after"}
        << QStringList{"2 in 0,0: 1x2 50/50"};
    QTest::newRow("in a cell merged down")
        << QByteArray(R"({\rtf1\trowd\clvmgf\cellx3000\cellx6000)"
                      R"(\pard\intbl\itap2 a\nestcell{\*\nesttableprops\trowd\cellx1000\nestrow})"
                      R"(\pard\intbl\itap1\cell x\cell\row)"
                      R"(\trowd\clvmrg\cellx3000\cellx6000\pard\intbl\cell y\cell\row\pard after})")
        << QStringList{"", "[/{[a]}/ | x]", "[/{[a]}/ | y]", "after"}
        << QStringList{"2 in 0,0: 1x1 100"};
    QTest::newRow("in the second cell of the second row")
        << QByteArray(R"({\rtf1\trowd\cellx3000\cellx6000\pard\intbl a\cell b\cell\row)"
                      R"(\trowd\cellx3000\cellx6000\pard\intbl c\cell\itap2 d\nestcell)"
                      R"({\*\nesttableprops\trowd\cellx1000\nestrow}\pard\intbl\itap1\cell\row})")
        << QStringList{"", "[a | b]", "[c | /{[d]}/]", ""} << QStringList{"2 in 1,1: 1x1 100"};
}

// The input is read twice, into separate documents. The text comes first because ShownOf also
// reports a reading that stopped early; QCOMPARE returns on failure, so the list of tables is then
// not compared.
void TableRowsTest::nested() {
    QFETCH(QByteArray, rtf);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, nested);
    QCOMPARE(ShownOf(rtf), shown);
    QCOMPARE(NestedOf(rtf), nested);
}

// The bound on the cells a document's tables have counts those of its nested tables: a nested
// row past it is a line of the cell, its cells' ends tabs.
void TableRowsTest::nestedCellsBound_data() {
    QTest::addColumn<int>("cells");
    QTest::addColumn<QString>("shown");
    // The outer cell, then two nested cells a row.
    QTest::newRow("room for three rows' cells") << 7 << "[/{[a | b][c | d][e | f]}/]";
    // The outer cell and two rows take 1 + 4 = 5. With 6 allowed there is still room for one when
    // the third row comes, and that row is expected whole, bringing the tables to 7 cells. The
    // check is thus on room left before a row, not on the total after it.
    QTest::newRow("room for two rows' and one cell more") << 6 << "[/{[a | b][c | d][e | f]}/]";
    QTest::newRow("room for two rows'") << 5 << "[/{[a | b][c | d]}/e\tf\t]";
}

void TableRowsTest::nestedCellsBound() {
    QFETCH(int, cells);
    QFETCH(QString, shown);
    QByteArray rtf = R"({\rtf1\trowd\cellx9000)";
    for (const char* row : {"a\\nestcell b", "c\\nestcell d", "e\\nestcell f"}) {
        // QByteArray(row) is needed for the joining: a literal and a const char* cannot be added.
        rtf += R"(\pard\intbl\itap2 )" + QByteArray(row) +
               R"(\nestcell{\*\nesttableprops\trowd\cellx1000\cellx2000\nestrow})";
    }
    rtf += R"(\pard\intbl\itap1\cell\row\pard after})";
    RtfLimits limits;
    limits.maxCells = cells;
    QTextDocument document;
    ReadRtf(rtf, document, limits);
    // The closing "after" shows that reading went on past the bound to the end of the input, as
    // the count ReadRtf returns is not checked here.
    QCOMPARE(Shown(document), QStringList({"", shown, "after"}));
}

// A nested row is held until its end gives its definition, up to 64 Ki characters: a longer one
// is laid out as it came, a column a cell.
void TableRowsTest::heldToTheBound_data() {
    QTest::addColumn<int>("characters");  // of its first cell; its second has one
    QTest::addColumn<QString>("nested");
    QTest::newRow("64 Ki characters less one") << 65534 << "2 in 0,0: 1x2 25/75";
    // With the second cell's one character this makes 65536, exactly 64 Ki, and already counts as
    // too long: the row is laid out before its definition is read.
    QTest::newRow("64 Ki characters") << 65535 << "2 in 0,0: 1x2 50/50";
}

// The widths tell which way the row went: 25/75 comes from the edges 1000 and 4000 in its
// definition, 50/50 from an even share without it.
void TableRowsTest::heldToTheBound() {
    QFETCH(int, characters);
    QFETCH(QString, nested);
    const QByteArray rtf = R"({\rtf1\trowd\cellx9000\pard\intbl\itap2 )" +
                           QByteArray(characters, 'a') +
                           R"(\nestcell b\nestcell{\*\nesttableprops\trowd\cellx1000\cellx4000)"
                           R"(\nestrow}\pard\intbl\itap1\cell\row})";
    // Room for them in the nested tables' own bound.
    RtfLimits limits;
    // Characters at depth 2 count twice, so the longest row here comes to 131072, well below
    // 1048576. With a bound under that, the tables could be left for this reason instead, and the
    // widths would no longer test the holding.
    limits.maxNestedCharacters = 1 << 20;
    QCOMPARE(NestedOf(rtf, limits), QStringList{nested});
}

// Qt lays a nested table out again in each pass over its cell: its characters count twice at
// depth 2, four times at 3. Past the bound, the nested tables are left (each with the cells its
// definition gave it) and their cells' ends are tabs in the outer cell, their rows' ends lines.
void TableRowsTest::nestedCharactersBound_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("bound");
    QTest::addColumn<QString>("shown");
    const QByteArray two = R"({\rtf1\trowd\cellx9000\pard\intbl\itap2 abcd\nestcell e\nestcell)"
                           R"( f\nestcell{\*\nesttableprops\trowd\cellx1\cellx2\cellx3\nestrow})"
                           R"(\pard\intbl\itap1\cell\row\pard after})";
    // abcd and e count 10.
    QTest::newRow("at depth 2, room for f") << two << 11 << "[/{[abcd | e | f]}/\t]";
    // With 11, the count of 10 was still below the bound, so f went in and only its cell's end
    // became a tab. With 10 the bound is met after e: the end of e's cell, f and the end of f's
    // cell all go to the outer cell as "\tf\t", and the third cell, which the definition gave,
    // stays empty.
    QTest::newRow("at depth 2, none for f") << two << 10 << "[/{[abcd | e | ]}/\tf\t]";
    // At depth 3 a character counts four: ab makes 8, and c would bring it to 12. As at depth 2, c
    // enters if the count before it is below the bound, so 9 lets it in.
    const QByteArray three = R"({\rtf1\trowd\cellx9000\pard\intbl\itap3 ab\nestcell c\nestcell)"
                             R"({\*\nesttableprops\trowd\cellx1\cellx2\nestrow})"
                             R"(\pard\intbl\itap2\nestcell{\*\nesttableprops\trowd\cellx1\nestrow})"
                             R"(\pard\intbl\itap1\cell\row\pard after})";
    // ab counts 8.
    QTest::newRow("at depth 3, room for c") << three << 9 << "[/{[/{[ab | c]}/]}/\t\u2028\t]";
    // The row's end is the line separator U+2028, not a new paragraph, so it stays inside the
    // block's text and Shown adds no "/" for it.
    QTest::newRow("at depth 3, none for c") << three << 8 << "[/{[/{[ab | ]}/]}/\tc\t\u2028\t]";
}

// Only maxNestedCharacters is set, the other limits keeping their defaults, so the bound on cells
// does not enter into the result for these few cells.
void TableRowsTest::nestedCharactersBound() {
    QFETCH(QByteArray, rtf);
    QFETCH(int, bound);
    QFETCH(QString, shown);
    RtfLimits limits;
    limits.maxNestedCharacters = bound;
    QTextDocument document;
    ReadRtf(rtf, document, limits);
    QCOMPARE(Shown(document), QStringList({"", shown, "after"}));
}

// Defines main(), which runs the slots of the class. The .moc include after it is needed because a
// class with Q_OBJECT is declared in this source file, not in a header.
QTEST_MAIN(TableRowsTest)
#include "TableRowsTest.moc"
