#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextTable>
#include <QtTest>

#include <functional>

#include "RtfTesting.h"
#include "rtf/RtfReader.h"

using namespace rtf_testing;

Q_DECLARE_METATYPE(std::function<QByteArray(int)>)
Q_DECLARE_METATYPE(std::function<bool(const QTextDocument&, int)>)

namespace {

using Make = std::function<QByteArray(int)>;
// Whether the document shows the n pieces it was made of as the file gives them.
using Whole = std::function<bool(const QTextDocument&, int)>;

// Each stretch of one character in a look of its own, `look(i)` its control words.
QByteArray Stretches(int count, const std::function<QByteArray(int)>& look) {
    QByteArray body;
    for (int i = 0; i < count; ++i) {
        body += "{" + look(i) + " x}";
    }
    return body;
}

QList<QTextCharFormat> FormatsOf(const QTextDocument& document) {
    QList<QTextCharFormat> formats;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            formats.append(it.fragment().charFormat());
        }
    }
    return formats;
}

QByteArray FontTable(int fonts) {
    QByteArray table = "{\\fonttbl";
    for (int i = 0; i < fonts; ++i) {
        table += "{\\f" + QByteArray::number(i) + " Face" + QByteArray::number(i) + ";}";
    }
    return table + "}";
}

QByteArray ColorTable(int colors) {
    QByteArray table = "{\\colortbl;";
    for (int i = 1; i <= colors; ++i) {
        table += "\\red" + QByteArray::number(i % 256) + "\\green" + QByteArray::number(i / 256) +
                 "\\blue7;";
    }
    return table + "}";
}

int TableRows(const QTextDocument& document) {
    int rows = 0;
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (const auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
            rows += table->rows();
        }
    }
    return rows;
}

}  // namespace

// Each bound the viewer reads a document within, at its edge: the most it takes is shown as the
// file gives it, one more is not. Where a bound stops the reading, the reader says it read less
// than the file, and the viewer adds its notice; the bounds on looks and cells give way to a
// plainer look or a line instead.
class RtfBoundsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void atTheEdge_data();
    void atTheEdge();
};

void RtfBoundsTest::atTheEdge_data() {
    QTest::addColumn<RtfLimits>("limits");
    QTest::addColumn<Make>("make");
    QTest::addColumn<Whole>("whole");  // null: whole when all of the file is read
    QTest::addColumn<int>("most");

    // The viewer's limits, but for the width of its box, which is the same here.
    const RtfLimits viewer;
    // 8 Mi characters would hold more than the 120 MiB of Qt's memory the viewer allows: the
    // bound on characters is the one that stops a caller that allows more memory than that.
    RtfLimits characters;
    characters.maxCharacters = 1 << 20;
    QTest::newRow("characters, with their paragraph marks") << characters << Make([](int n) {
        // Paragraphs of 1000 letters: n - 1 letters and a mark each.
        QByteArray body = (QByteArray(999, 'a') + "\\par ").repeated(n / 1000);
        return "{\\rtf1\\fs12 " + body + QByteArray(n % 1000, 'a') + "}";
    }) << Whole() << (1 << 20);
    QTest::newRow("paragraphs") << viewer << Make([](int n) {
        return "{\\rtf1\\fs12 " + QByteArray("a\\par ").repeated(n - 1) + "a}";
    }) << Whole() << (128 << 10);
    QTest::newRow("stretches") << viewer << Make([](int n) {
        return "{\\rtf1\\fs12 " + QByteArray("{\\b a}b").repeated(n / 2) +
               (n % 2 ? "{\\b a}" : "") + "}";
    }) << Whole() << (256 << 10);
    QTest::newRow("faces") << viewer << Make([](int n) {
        // 60 families in 5 sizes: 300 faces.
        return "{\\rtf1" + FontTable(60) +
               Stretches(n,
                         [](int i) {
                             return "\\f" + QByteArray::number(i % 60) + "\\fs" +
                                    QByteArray::number(12 + 2 * (i / 60));
                         }) +
               "}";
    }) << Whole([](const QTextDocument& document, int n) {
        const QList<QTextCharFormat> formats = FormatsOf(document);
        for (int i = 0; i < n; ++i) {
            const QTextCharFormat& format = formats.at(i);
            if (format.fontFamilies().toStringList() !=
                    QStringList{"Face" + QString::number(i % 60)} ||
                format.fontPointSize() != 6 + i / 60) {
                return false;
            }
        }
        return formats.size() == n;
    }) << 256;
    QTest::newRow("formats") << viewer << Make([](int n) {
        // 64 colours of the text on 65 of the background: 4160 looks of one face.
        return "{\\rtf1" + ColorTable(65) +
               Stretches(n,
                         [](int i) {
                             return "\\cf" + QByteArray::number(1 + i % 64) + "\\cb" +
                                    QByteArray::number(1 + i / 64);
                         }) +
               "}";
    }) << Whole([](const QTextDocument& document, int n) {
        const QList<QTextCharFormat> formats = FormatsOf(document);
        for (int i = 0; i < n; ++i) {
            const int color = 1 + i % 64;
            const int background = 1 + i / 64;
            if (formats.at(i).foreground().color() != QColor(color % 256, color / 256, 7) ||
                formats.at(i).background().color() !=
                    QColor(background % 256, background / 256, 7)) {
                return false;
            }
        }
        return formats.size() == n;
    }) << 4096;
    QTest::newRow("table cells") << viewer << Make([](int n) {
        return "{\\rtf1\\fs12\\trowd\\cellx1000 " +
               QByteArray("\\pard\\intbl a\\cell\\row").repeated(n) + "\\pard b}";
    }) << Whole([](const QTextDocument& document, int n) { return TableRows(document) == n; })
                                 << (16 << 10);
}

void RtfBoundsTest::atTheEdge() {
    QFETCH(RtfLimits, limits);
    QFETCH(Make, make);
    QFETCH(Whole, whole);
    QFETCH(int, most);
    for (const int n : {most, most + 1}) {
        const QByteArray rtf = make(n);
        QTextDocument document;
        const qsizetype read = ReadRtf(rtf, document, limits);
        const bool shown = whole ? whole(document, n) && read == rtf.size() : read == rtf.size();
        QVERIFY2(shown == (n == most),
                 qPrintable(
                     QStringLiteral("%1 pieces: read %2 of %3").arg(n).arg(read).arg(rtf.size())));
    }
}

QTEST_MAIN(RtfBoundsTest)
#include "RtfBoundsTest.moc"
