#pragma once

#include <QList>
#include <QString>
#include <QTextCursor>
#include <QTextOption>

#include <array>
#include <optional>
#include <set>
#include <vector>

#include "Properties.h"
#include "rtf/RtfReader.h"

class QTextCharFormat;
class QTextDocument;

namespace rtf {

// Builds the document from the text and paragraphs the reader finds, within the limits: what
// would take Qt too long to lay out or hold is dropped, and Full() tells the reader to stop.
class DocumentSink {
public:
    DocumentSink(QTextDocument& document, const RtfLimits& limits, const Tables& tables);

    void Text(QString text, const CharProps& chars, const ParagraphProps& paragraph);
    void Paragraph(const ParagraphProps& paragraph, int size);
    void Finish(const ParagraphProps& paragraph);
    bool Full() const { return full_; }

private:
    struct Height {
        qreal line = 0;
        qreal character = 0;
    };

    void BreakParagraph(const ParagraphProps& paragraph, int size);
    Height HeightOf(int size);
    void FormatBlock(const ParagraphProps& props);
    void FlushRun();
    QTextCharFormat CharFormat(const CharProps& props);
    bool UseFamily(const QString& family);
    bool UseTabs(const QList<QTextOption::Tab>& tabs);

    QTextCursor cursor_;
    const RtfLimits& limits_;
    const Tables& tables_;

    QString run_;
    CharProps runProps_;
    qsizetype characters_ = 0;
    qsizetype paragraphCharacters_ = 0;
    int paragraphRuns_ = 0;
    qreal paragraphLine_ = 0;  // the tallest line of the paragraph so far
    qreal height_ = 0;
    std::array<Height, kMaxSize + 1> heights_{};
    int blocks_ = 1;
    std::optional<ParagraphProps> blockProps_;
    int runs_ = 0;
    bool full_ = false;
    std::set<QString> families_;
    std::set<std::vector<qreal>> tabSets_;
};

}  // namespace rtf
