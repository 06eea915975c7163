#include "LayoutEstimate.h"

#include <QFont>

#include <algorithm>
#include <cmath>

namespace rtf {
namespace {

// What Qt holds of a document laid out, in bytes: a character's, a paragraph's or cell's, a
// stretch's (measured with Qt 6.4).
constexpr qsizetype kCharacterHeld = 16, kBlockHeld = 512, kRunHeld = 384, kTabHeld = 48;

}  // namespace

qsizetype LayoutEstimate::Held() const {
    return kCharacterHeld * characters_ + kBlockHeld * blocks_ + kRunHeld * runs_ + tabsHeld_;
}

qsizetype LayoutEstimate::CharactersBelow(qsizetype held) const {
    return (held - Held()) / kCharacterHeld;
}

void LayoutEstimate::AddBlock(qsizetype tabs) {
    ++blocks_;
    tabsHeld_ += kTabHeld * tabs;
    ++characters_;
}

void LayoutEstimate::AddCells(int cells) {
    blocks_ += cells;
    characters_ += cells;
}

void LayoutEstimate::StartRun(int size) {
    paragraphLine_ = std::max(paragraphLine_, HeightOf(size).line);
}

void LayoutEstimate::EndParagraph(int size) {
    height_ += std::max(paragraphLine_, HeightOf(size).line) * passes_;
    paragraphLine_ = 0;
    lineX_ = 0;
    wordX_ = 0;
}

void LayoutEstimate::EnterTable() {
    enclosing_.push_back({rowTop_, rowTallest_, widthScale_, passes_});
    if (enclosing_.size() > 1) {
        passes_ *= 2;
    }
}

void LayoutEstimate::StartRow() {
    rowTop_ = height_;
    rowTallest_ = 0;
}

void LayoutEstimate::EnterCell(qreal width) {
    lineX_ = 0;
    wordX_ = 0;
    widthScale_ = limits_.lineWidth / std::max(width, qreal(1));
}

void LayoutEstimate::EndCell() {
    rowTallest_ = std::max(rowTallest_, height_ - rowTop_);
    height_ = rowTop_;
}

void LayoutEstimate::EndRow() {
    height_ = rowTop_ + rowTallest_;
    rowTop_ = height_;
    rowTallest_ = 0;
}

void LayoutEstimate::LeaveTable() {
    height_ = std::max(height_, rowTop_ + rowTallest_);
    lineX_ = 0;
    wordX_ = 0;
    widthScale_ = 1;
    if (!enclosing_.empty()) {
        rowTop_ = enclosing_.back().rowTop;
        rowTallest_ = enclosing_.back().rowTallest;
        widthScale_ = enclosing_.back().widthScale;
        passes_ = enclosing_.back().passes;
        enclosing_.pop_back();
    }
}

LayoutEstimate::Measures& LayoutEstimate::HeightOf(int size) {
    Measures& height = heights_[std::size_t(size)];
    if (height.line == 0) {
        QFont font;
        font.setPointSizeF(size / 2.0);
        height.metrics.emplace(font);
        height.line = height.metrics->lineSpacing() * 1.25;
    }
    return height;
}

// Breaks the text into lines as Qt would at the width of the line or cell, each character no
// narrower than it is in the default face or than a letter of a typewriter's face, whichever face
// it is shown in, and each line as tall as the paragraph's tallest: Qt's lines are no more. Past
// the alphabets of two-byte UTF-8 a character is as wide as the font is high.
qsizetype LayoutEstimate::Wrap(QStringView text, int size, const ParagraphProps& paragraph) {
    constexpr char16_t kMeasured = 0x800;
    constexpr qreal kDefaultTabStop = 80;  // Qt's
    Measures& height = HeightOf(size);
    if (height.widths.empty()) {
        height.widths.assign(kMeasured, -1);
    }
    const qreal narrowest = 0.5 * height.metrics->height();
    const qreal width = LineWidth();
    // The file's own tab stops may lie past the line's end.
    const bool ownStops = paragraph.tabs.size() > 0 || paragraph.firstIndent < 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        bool wrapped = false;
        if (c == QChar::LineSeparator) {
            wrapped = true;
            lineX_ = 0;
            wordX_ = 0;
        } else if (c == u'\t') {
            lineX_ =
                ownStops ? width : (std::floor(lineX_ / kDefaultTabStop) + 1) * kDefaultTabStop;
            wordX_ = 0;
        } else {
            qreal advance = height.metrics->height();
            if (c.unicode() < kMeasured) {
                float& known = height.widths[c.unicode()];
                if (known < 0) {
                    known = float(std::max(height.metrics->horizontalAdvance(c), narrowest));
                }
                advance = known;
            }
            lineX_ += advance;
            wordX_ = c.isSpace() ? 0 : wordX_ + advance;
            if (lineX_ > width) {
                // The word goes to the next line, or what of it is wider than a line.
                wrapped = true;
                lineX_ = wordX_ <= width ? wordX_ : advance;
                wordX_ = lineX_;
            }
        }
        if (wrapped) {
            const qreal line = std::max(paragraphLine_, height.line) * passes_;
            if (height_ + 2 * line > limits_.maxHeight) {
                return i;
            }
            height_ += line;
        }
    }
    return text.size();
}

}  // namespace rtf
