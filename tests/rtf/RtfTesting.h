#pragma once

// What the RTF tests read of a document: its text, its rows, its fixtures, the look of a word.

#include <QFile>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QVariant>

namespace rtf_testing {

// The document's text with paragraphs as "\n"; other separators stay as they are.
inline QString TextOf(const QTextDocument& document) {
    return document.toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

inline QString CellText(const QTextTableCell& cell);

// A table nested in a cell: "{[a | b][c | d]}", a row in brackets.
inline QString NestedText(const QTextTable& table) {
    QString text = QStringLiteral("{");
    for (int row = 0; row < table.rows(); ++row) {
        QStringList cells;
        for (int column = 0; column < table.columns(); ++column) {
            cells.append(CellText(table.cellAt(row, column)));
        }
        text += u'[' + cells.join(" | ") + u']';
    }
    return text + u'}';
}

// The cell's paragraphs and nested tables, joined by "/".
inline QString CellText(const QTextTableCell& cell) {
    QStringList parts;
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        if (const auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
            parts.append(NestedText(*table));
        } else {
            parts.append(it.currentBlock().text());
        }
    }
    return parts.join(u'/');
}

// The document as it reads: a line for each paragraph outside a table, a line "[a | b]" for each
// row of a table, the paragraphs of a cell joined by "/", a table nested in it as "{[a | b]}".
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

// The format of the first character of `word`'s first occurrence.
inline QTextCharFormat FormatOf(const QTextDocument& document, const QString& word) {
    const QTextCursor found = document.find(word, 0, QTextDocument::FindCaseSensitively);
    if (found.isNull()) {
        return {};
    }
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(found.selectionStart() + 1);
    return cursor.charFormat();
}

inline QVariant Property(const QTextCharFormat& format, const QString& name) {
    if (name == "bold") {
        return format.fontWeight() == QFont::Bold;
    }
    if (name == "italic") {
        return format.fontItalic();
    }
    if (name == "underline") {
        return format.fontUnderline();
    }
    if (name == "strike") {
        return format.fontStrikeOut();
    }
    if (name == "size") {
        return format.fontPointSize();
    }
    if (name == "family") {
        return format.fontFamilies().toStringList().value(0);
    }
    if (name == "color") {
        return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color().name()
                                                                : QString("auto");
    }
    if (name == "background") {
        return format.hasProperty(QTextFormat::BackgroundBrush) ? format.background().color().name()
                                                                : QString("none");
    }
    if (name == "superscript") {
        return format.verticalAlignment() == QTextCharFormat::AlignSuperScript;
    }
    if (name == "subscript") {
        return format.verticalAlignment() == QTextCharFormat::AlignSubScript;
    }
    if (name == "capitals") {
        switch (format.fontCapitalization()) {
            case QFont::AllUppercase:
                return QString("all");
            case QFont::SmallCaps:
                return QString("small");
            default:
                return QString("mixed");
        }
    }
    return {};
}

}  // namespace rtf_testing
