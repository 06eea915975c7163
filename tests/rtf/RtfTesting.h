#pragma once

// What the RTF tests read of a document: its text, its rows, its fixtures.

#include <QFile>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace rtf_testing {

// The document's text with paragraphs as "\n"; other separators stay as they are.
inline QString TextOf(const QTextDocument& document) {
    return document.toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

inline QString CellText(const QTextTableCell& cell) {
    QStringList paragraphs;
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        paragraphs.append(it.currentBlock().text());
    }
    return paragraphs.join(u'/');
}

// The document as it reads: a line for each paragraph outside a table, a line "[a | b]" for each
// row of a table, the paragraphs of a cell joined by "/".
inline QStringList Shown(const QTextDocument& document) {
    QStringList lines;
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (const auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
            for (int row = 0; row < table->rows(); ++row) {
                QStringList cells;
                for (int column = 0; column < table->columns(); ++column) {
                    cells.append(CellText(table->cellAt(row, column)));
                }
                lines.append(u'[' + cells.join(" | ") + u']');
            }
        } else if (it.currentBlock().isValid()) {
            lines.append(it.currentBlock().text());
        }
    }
    return lines;
}

inline QByteArray Fixture(const QString& name) {
    QFile file(QStringLiteral(":/fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("no fixture %s", qPrintable(name));
    }
    return file.readAll();
}

}  // namespace rtf_testing
