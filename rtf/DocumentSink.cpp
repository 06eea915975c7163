#include "DocumentSink.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>

#include <algorithm>

namespace rtf {
namespace {

// Font names and sets of tab stops shown; later ones give way to the defaults.
constexpr std::size_t kMaxListFormats = 64;
constexpr qreal kTwipsPerPixel = 1440.0 / 96;  // the document's pixels are 1/96 inch

}  // namespace

DocumentSink::DocumentSink(QTextDocument& document, const RtfLimits& limits, const Tables& tables)
    : cursor_(&document), limits_(limits), tables_(tables) {}

void DocumentSink::Text(QString text, const CharProps& chars, const ParagraphProps& paragraph) {
    if (full_) {
        return;
    }
    DropStructure(text);
    if (text.isEmpty()) {
        return;
    }
    if (chars != runProps_) {
        FlushRun();
        runProps_ = chars;
        if (paragraphRuns_ >= limits_.maxParagraphRuns) {
            BreakParagraph(paragraph, chars.size);
        }
        if (full_) {
            return;
        }
    }
    const Height height = HeightOf(runProps_.size);
    paragraphLine_ = std::max(paragraphLine_, height.line);
    QStringView rest(text);
    while (!rest.isEmpty() && !full_) {
        if (paragraphCharacters_ >= limits_.maxParagraph) {
            BreakParagraph(paragraph, chars.size);
            continue;
        }
        const qsizetype room = std::min(limits_.maxCharacters - characters_,
                                        limits_.maxParagraph - paragraphCharacters_);
        QStringView part = rest.first(std::min(room, rest.size()));
        const qreal cost = part.size() * height.character +
                           (part.count(u'\t') + part.count(QChar::LineSeparator)) * height.line;
        if (height_ + cost > limits_.maxHeight) {
            part = part.first(qsizetype((limits_.maxHeight - height_) / height.line));
            full_ = true;
        }
        height_ += cost;
        run_.append(part);
        characters_ += part.size();
        paragraphCharacters_ += part.size();
        rest = rest.sliced(part.size());
        if (characters_ >= limits_.maxCharacters) {
            full_ = true;
        }
    }
}

void DocumentSink::Paragraph(const ParagraphProps& paragraph, int size) {
    if (!full_) {
        BreakParagraph(paragraph, size);
    }
}

void DocumentSink::BreakParagraph(const ParagraphProps& paragraph, int size) {
    FlushRun();
    if (full_ || blocks_ >= limits_.maxBlocks || characters_ >= limits_.maxCharacters) {
        full_ = true;
        return;
    }
    FormatBlock(paragraph);
    cursor_.insertBlock();
    ++blocks_;
    ++characters_;
    paragraphCharacters_ = 0;
    paragraphRuns_ = 0;
    height_ += std::max(paragraphLine_, HeightOf(size).line);
    paragraphLine_ = 0;
    if (height_ > limits_.maxHeight) {
        full_ = true;
    }
}

// What a line and a character of a size can take of the document's height at most.
DocumentSink::Height DocumentSink::HeightOf(int size) {
    Height& height = heights_[std::size_t(size)];
    if (height.line == 0) {
        QFont font;
        font.setPointSizeF(size / 2.0);
        const QFontMetricsF metrics(font);
        height.line = metrics.lineSpacing() * 1.25;
        height.character = 2 * metrics.height() * height.line / limits_.lineWidth;
    }
    return height;
}

void DocumentSink::Finish(const ParagraphProps& paragraph) {
    FlushRun();
    FormatBlock(paragraph);
}

// A new block takes over the format of the one before it, so most need no setting.
void DocumentSink::FormatBlock(const ParagraphProps& props) {
    if (props == blockProps_) {
        return;
    }
    blockProps_ = props;
    QTextBlockFormat format;
    format.setAlignment(props.alignment);
    format.setLeftMargin(std::max(props.leftIndent, 0) / kTwipsPerPixel);
    format.setTextIndent(props.firstIndent / kTwipsPerPixel);
    // Qt measures tab stops from where the line starts, RTF from the page's margin: the
    // stops are placed for the first line, where a list's tab follows its bullet. A hanging
    // indent is a stop of its own, so that the text after the tab lines up with the lines
    // below it.
    const int lineStart = props.leftIndent + props.firstIndent;
    QList<QTextOption::Tab> tabs;
    if (props.firstIndent < 0) {
        tabs.append(QTextOption::Tab(-props.firstIndent / kTwipsPerPixel, QTextOption::LeftTab));
    }
    for (const int tab : props.tabs) {
        if (tab > lineStart) {
            tabs.append(QTextOption::Tab((tab - lineStart) / kTwipsPerPixel, QTextOption::LeftTab));
        }
    }
    std::sort(tabs.begin(), tabs.end(), [](const QTextOption::Tab& a, const QTextOption::Tab& b) {
        return a.position < b.position;
    });
    if (UseTabs(tabs)) {
        format.setTabPositions(tabs);
    }
    cursor_.setBlockFormat(format);
}

void DocumentSink::FlushRun() {
    if (run_.isEmpty()) {
        return;
    }
    cursor_.insertText(run_, CharFormat(runProps_));
    run_.clear();
    ++paragraphRuns_;
    if (++runs_ >= limits_.maxRuns) {
        full_ = true;
    }
}

QTextCharFormat DocumentSink::CharFormat(const CharProps& props) {
    QTextCharFormat format;
    format.setFontWeight(props.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(props.italic);
    format.setFontUnderline(props.underline);
    format.setFontStrikeOut(props.strike);
    format.setFontPointSize(props.size / 2.0);
    if (props.vertical != 0) {
        format.setVerticalAlignment(props.vertical > 0 ? QTextCharFormat::AlignSuperScript
                                                       : QTextCharFormat::AlignSubScript);
    }
    if (const Font* font = tables_.FontOf(props)) {
        if (const QString family = font->name.trimmed(); UseFamily(family)) {
            format.setFontFamilies({family});
        }
    }
    if (const QColor color = tables_.Color(props.color); color.isValid()) {
        format.setForeground(color);
    }
    if (const QColor color = tables_.Color(props.background); color.isValid()) {
        format.setBackground(color);
    }
    return format;
}

// Qt hashes every list of font families alike, so a document keeps its formats that differ
// only in the family in one list it searches at each stretch: 4096 fonts in a 1 MB file
// took 20 s. Past the first few families the document's default font stands in.
bool DocumentSink::UseFamily(const QString& family) {
    if (family.isEmpty()) {
        return false;
    }
    if (families_.contains(family)) {
        return true;
    }
    if (families_.size() >= kMaxListFormats) {
        return false;
    }
    families_.insert(family);
    return true;
}

// Tab stops are a list too, hashed alike: past the first few sets, the default stops.
bool DocumentSink::UseTabs(const QList<QTextOption::Tab>& tabs) {
    std::vector<qreal> positions;
    for (const QTextOption::Tab& tab : tabs) {
        positions.push_back(tab.position);
    }
    if (tabSets_.contains(positions)) {
        return true;
    }
    if (tabSets_.size() >= kMaxListFormats) {
        return false;
    }
    tabSets_.insert(std::move(positions));
    return true;
}

}  // namespace rtf
