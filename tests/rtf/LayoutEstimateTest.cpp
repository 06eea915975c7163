#include <QFont>
#include <QFontMetricsF>
#include <QtTest>

#include "LayoutEstimate.h"

// What the sink counts of a document before Qt holds or lays it out: the memory of each piece,
// a table's row as tall as its tallest cell, lines broken at the width they are laid out at.
class LayoutEstimateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void held_data();
    void held();
    void rows_data();
    void rows();
    void nestedRows_data();
    void nestedRows();
    void lines_data();
    void lines();
    void heightBound();
};

void LayoutEstimateTest::held_data() {
    QTest::addColumn<int>("characters");
    QTest::addColumn<int>("paragraphs");  // each with its tab stops
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("runs");
    // The document's own first paragraph: 512 bytes. A character 16, a paragraph or cell and
    // its mark 512 + 16, a stretch 384, a tab stop of a paragraph laid out 48.
    QTest::newRow("nothing yet") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("characters") << 1000 << 0 << 0 << 0 << 0;
    QTest::newRow("paragraphs") << 0 << 10 << 0 << 0 << 0;
    QTest::newRow("paragraphs with tab stops") << 0 << 10 << 3 << 0 << 0;
    QTest::newRow("cells") << 0 << 0 << 0 << 7 << 0;
    QTest::newRow("stretches") << 0 << 0 << 0 << 0 << 5;
    QTest::newRow("all") << 300 << 4 << 2 << 9 << 6;
}

void LayoutEstimateTest::held() {
    QFETCH(int, characters);
    QFETCH(int, paragraphs);
    QFETCH(int, tabs);
    QFETCH(int, cells);
    QFETCH(int, runs);
    const RtfLimits limits;
    rtf::LayoutEstimate estimate(limits);
    estimate.AddCharacters(characters);
    for (int i = 0; i < paragraphs; ++i) {
        estimate.AddBlock(tabs);
    }
    estimate.AddCells(cells);
    for (int i = 0; i < runs; ++i) {
        estimate.AddRun();
    }
    const qsizetype held = 512 + 16 * characters + (512 + 16 + 48 * tabs) * paragraphs +
                           (512 + 16) * cells + 384 * runs;
    QCOMPARE(estimate.Held(), held);
    QCOMPARE(estimate.Characters(), characters + paragraphs + cells);
    QCOMPARE(estimate.Blocks(), 1 + paragraphs + cells);
    QCOMPARE(estimate.Runs(), runs);
    QCOMPARE(estimate.CharactersBelow(held + 16 * 10 + 15), 10);
}

void LayoutEstimateTest::rows_data() {
    QTest::addColumn<QList<QList<int>>>("rows");  // each cell's height
    QTest::addColumn<int>("height");
    QTest::newRow("one cell") << QList<QList<int>>{{30}} << 30;
    QTest::newRow("the tallest cell, wherever it stands")
        << QList<QList<int>>{{10, 50, 20}, {40, 5}} << 90;
    QTest::newRow("empty cells") << QList<QList<int>>{{0, 0}, {0}} << 0;
}

void LayoutEstimateTest::rows() {
    QFETCH(QList<QList<int>>, rows);
    QFETCH(int, height);
    const RtfLimits limits;
    rtf::LayoutEstimate estimate(limits);
    estimate.AddHeight(100);  // what stands before the table
    for (const QList<int>& row : rows) {
        estimate.StartRow();
        for (const int cell : row) {
            estimate.EnterCell(100);
            estimate.AddHeight(cell);
            estimate.EndCell();
        }
        estimate.EndRow();
    }
    estimate.LeaveTable();
    QCOMPARE(estimate.Height(), 100 + height);
    QCOMPARE(estimate.LineWidth(), limits.lineWidth);
}

// A table nested in a cell adds its rows' heights to the cell's, below what the cell held before
// it, and twice: Qt lays it out again in each pass over the cell. Out of it, lines are as wide as
// the cell again, and count once.
void LayoutEstimateTest::nestedRows_data() {
    QTest::addColumn<int>("before");  // the cell's height above its nested table
    QTest::addColumn<QList<QList<int>>>("nested");
    QTest::addColumn<int>("after");   // and below it
    QTest::addColumn<int>("beside");  // the row's other cell
    QTest::addColumn<int>("height");
    QTest::newRow("the nested rows make the cell the tallest")
        << 10 << QList<QList<int>>{{20, 30}, {40}} << 5 << 50 << 10 + 2 * (30 + 40) + 5;
    QTest::newRow("the cell beside it taller") << 0 << QList<QList<int>>{{25}} << 0 << 60 << 60;
    QTest::newRow("the cell beside it less tall than the nested rows twice")
        << 0 << QList<QList<int>>{{35}} << 0 << 60 << 70;
    QTest::newRow("an empty nested table") << 7 << QList<QList<int>>{{0, 0}} << 0 << 0 << 7;
}

void LayoutEstimateTest::nestedRows() {
    QFETCH(int, before);
    QFETCH(QList<QList<int>>, nested);
    QFETCH(int, after);
    QFETCH(int, beside);
    QFETCH(int, height);
    const RtfLimits limits;
    rtf::LayoutEstimate estimate(limits);
    estimate.AddHeight(100);
    estimate.EnterTable();
    estimate.StartRow();
    estimate.EnterCell(200);
    estimate.AddHeight(before);
    estimate.EnterTable();
    for (const QList<int>& row : nested) {
        estimate.StartRow();
        for (const int cell : row) {
            estimate.EnterCell(50);
            QCOMPARE(estimate.LineWidth(), 50);
            estimate.AddHeight(cell);
            estimate.EndCell();
        }
        estimate.EndRow();
    }
    estimate.LeaveTable();
    QCOMPARE(estimate.LineWidth(), 200);
    estimate.AddHeight(after);
    estimate.EndCell();
    estimate.EnterCell(100);
    estimate.AddHeight(beside);
    estimate.EndCell();
    estimate.EndRow();
    estimate.LeaveTable();
    QCOMPARE(estimate.Height(), 100 + height);
    QCOMPARE(estimate.LineWidth(), limits.lineWidth);
}

// Lines break where the next letter would pass the line's width, a word that fits a line going
// to the next whole; a cell's lines are as wide as the cell.
void LayoutEstimateTest::lines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("width");  // of the cell; 0: the box's line
    QTest::addColumn<int>("lines");
    QFont font;
    font.setPointSizeF(12);
    const QFontMetricsF metrics(font);
    const qreal w = metrics.horizontalAdvance(u'W');
    const int perLine = int(263 / w);
    QTest::newRow("a line's worth") << QString(perLine, u'W') << qreal(0) << 1;
    QTest::newRow("one letter more") << QString(perLine + 1, u'W') << qreal(0) << 2;
    QTest::newRow("three lines' worth") << QString(3 * perLine, u'W') << qreal(0) << 3;
    QTest::newRow("line separators") << QString("a\u2028b\u2028c") << qreal(0) << 3;
    const int inCell = int(100 / w);
    QTest::newRow("a cell's line") << QString(inCell, u'W') << qreal(100) << 1;
    QTest::newRow("past a cell's line") << QString(inCell + 1, u'W') << qreal(100) << 2;
    // Two words and a space between them fit a line, whatever the line has left after its last
    // whole letter, which depends on the face's metrics: the space is no wider than a letter W.
    const QString word((perLine - 1) / 2, u'W');
    QTest::newRow("a word that fits goes to the next line whole")
        << word + u' ' + word + u' ' + word << qreal(0) << 2;
}

void LayoutEstimateTest::lines() {
    QFETCH(QString, text);
    QFETCH(qreal, width);
    QFETCH(int, lines);
    const RtfLimits limits;
    rtf::LayoutEstimate estimate(limits);
    if (width > 0) {
        estimate.StartRow();
        // The cell's width is the line's: the estimate takes the width it is given.
        estimate.EnterCell(width);
    }
    const int size = 24;
    estimate.StartRun(size);
    QCOMPARE(estimate.Wrap(text, size, {}), text.size());
    estimate.EndParagraph(size);
    const qreal line = estimate.Line(size);
    QCOMPARE(qRound(estimate.Height() / line), lines);
}

// Text is taken while its lines stay below the height's bound, a line and one more to spare.
void LayoutEstimateTest::heightBound() {
    RtfLimits limits;
    rtf::LayoutEstimate probe(limits);
    const qreal line = probe.Line(24);
    limits.maxHeight = 10.5 * line;
    rtf::LayoutEstimate estimate(limits);
    estimate.StartRun(24);
    const QString lineSeparators(20, QChar::LineSeparator);
    const qsizetype fit = estimate.Wrap(lineSeparators, 24, {});
    QVERIFY2(fit >= 8 && fit < 20, qPrintable(QString::number(fit)));
    QVERIFY(estimate.Height() + line <= limits.maxHeight);
}

QTEST_MAIN(LayoutEstimateTest)
#include "LayoutEstimateTest.moc"
