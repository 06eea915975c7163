#include "ui/PlainTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// As a text document's: the space between the frame and the text.
constexpr int kMargin = 4;
// Laid-out pieces kept for painting again; a page holds far fewer.
constexpr std::size_t kKeptLayouts = 256;
// Qt looks a character the font lacks up in every other font, at each occurrence: for the control
// bytes of a binary file, which no font has, that takes far longer than the layout. When the font
// has every other character of the text, the controls show as its missing-glyph box instead.
QFont TextFont(QFont font, const QString& text) {
    const QRawFont faces = QRawFont::fromFont(font);
    std::vector<bool> seen(0x10000);
    for (const QChar c : text) {
        if (seen[c.unicode()]) {
            continue;
        }
        seen[c.unicode()] = true;
        if (c.category() != QChar::Other_Control && !faces.supportsCharacter(c)) {
            return font;
        }
    }
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// Where a piece of a long line ends: after its last blank in the second half, if any, so that
// words stay whole; otherwise after kPieceLength characters.
qsizetype PieceEnd(const QString& text, qsizetype start) {
    const qsizetype end = start + PlainTextView::kPieceLength;
    for (qsizetype i = end; i > start + PlainTextView::kPieceLength / 2; --i) {
        if (text[i - 1] == u' ') {
            return i;
        }
    }
    return end;
}

}  // namespace

QTextOption::WrapMode WrapModeFor(QStringView text) {
    // Past this many characters without a blank the quadratic cost shows.
    constexpr qsizetype kLongestWord = 512;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongestWord) {
            return QTextOption::WrapAnywhere;
        }
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

PlainTextView::PlainTextView(QWidget* parent) : QFrame(parent) {
    // The face of a text edit box: its frame, its background, the focus it takes.
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    setText({});
}

PlainTextView::~PlainTextView() = default;

void PlainTextView::setText(QString text) {
    text_ = std::move(text);
    pieces_.clear();
    qsizetype start = 0;
    const qsizetype size = text_.size();
    for (qsizetype i = 0; i <= size;) {
        if (i == size || text_[i] == u'\n' || text_[i] == u'\r') {
            pieces_.push_back({start, i - start});
            if (i == size) {
                break;
            }
            i += text_[i] == u'\r' && i + 1 < size && text_[i + 1] == u'\n' ? 2 : 1;
            start = i;
        } else if (i - start == kPieceLength) {
            const qsizetype end = PieceEnd(text_, start);
            pieces_.push_back({start, end - start});
            start = i = end;
        } else {
            ++i;
        }
    }
    setFont(TextFont(parentWidget() ? parentWidget()->font() : QApplication::font(), text_));
    top_ = {};
    anchor_ = cursor_ = 0;
    Relayout();
}

QString PlainTextView::toPlainText() const {
    QStringList lines;
    for (const Piece& piece : pieces_) {
        lines << text_.mid(piece.start, piece.length);
    }
    return lines.join(u'\n');
}

const QTextLayout* PlainTextView::layoutOf(qsizetype piece) {
    return &Layout(piece);
}

QTextLayout& PlainTextView::Layout(qsizetype piece) {
    auto found = layouts_.find(piece);
    if (found != layouts_.end()) {
        return *found->second;
    }
    if (layouts_.size() >= kKeptLayouts) {
        layouts_.clear();
    }
    const Piece& part = pieces_[std::size_t(piece)];
    const QStringView text = QStringView(text_).sliced(part.start, part.length);
    auto layout = std::make_unique<QTextLayout>(text.toString(), font());
    QTextOption option;
    option.setWrapMode(WrapModeFor(text));
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const qreal width = std::max(contentsRect().width() - 2 * kMargin, 1);
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition({0, y});
        y += line.height();
    }
    layout->endLayout();
    return *layouts_.emplace(piece, std::move(layout)).first->second;
}

int PlainTextView::LineCount(qsizetype piece) {
    return Layout(piece).lineCount();
}

bool PlainTextView::Down(Place& place) {
    if (place.line + 1 < LineCount(place.piece)) {
        ++place.line;
        return true;
    }
    if (place.piece + 1 < pieceCount()) {
        place = {place.piece + 1, 0};
        return true;
    }
    return false;
}

bool PlainTextView::Up(Place& place) {
    if (place.line > 0) {
        --place.line;
        return true;
    }
    if (place.piece > 0) {
        place.piece -= 1;
        place.line = LineCount(place.piece) - 1;
        return true;
    }
    return false;
}

// The top that shows the last line at the bottom of the box.
PlainTextView::Place PlainTextView::LastTop() {
    Place place{pieceCount() - 1, 0};
    place.line = LineCount(place.piece) - 1;
    for (int i = 1; i < LinesPerPage() && Up(place); ++i) {
    }
    return place;
}

int PlainTextView::LinesPerPage() const {
    return std::max(1, (contentsRect().height() - 2 * kMargin) / fontMetrics().lineSpacing());
}

void PlainTextView::scrollLines(int lines) {
    Place place = top_;
    for (; lines > 0 && Down(place); --lines) {
    }
    for (; lines < 0 && Up(place); ++lines) {
    }
    top_ = std::max(std::min(place, LastTop()), Place{});
    update();
}

void PlainTextView::Relayout() {
    layouts_.clear();
    top_ = {std::min(top_.piece, pieceCount() - 1), 0};
    update();
}

// Each piece is drawn whole, clipped to the box, so that Qt draws the selection in it.
void PlainTextView::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setClipRect(area);
    painter.setPen(palette().color(QPalette::Text));
    const qsizetype from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    qreal y = area.top() + kMargin - Layout(top_.piece).lineAt(top_.line).y();
    for (qsizetype piece = top_.piece; piece < pieceCount() && y < area.bottom(); ++piece) {
        const QTextLayout& layout = Layout(piece);
        const Piece& part = pieces_[std::size_t(piece)];
        QList<QTextLayout::FormatRange> selections;
        const qsizetype start = std::clamp(from - part.start, qsizetype{0}, part.length);
        const qsizetype end = std::clamp(to - part.start, qsizetype{0}, part.length);
        if (end > start) {
            selections.append({int(start), int(end - start), selected});
        }
        layout.draw(&painter, QPointF(area.left() + kMargin, y), selections, area);
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        y += last.y() + last.height();
    }
}

// The offset in the text of the character boundary nearest to `point`.
qsizetype PlainTextView::OffsetAt(QPoint point) {
    const QRect area = contentsRect();
    qreal y = area.top() + kMargin;
    Place place = top_;
    while (true) {
        const QTextLine line = Layout(place.piece).lineAt(place.line);
        if (point.y() < y + line.height() || y + line.height() >= area.bottom()) {
            return pieces_[std::size_t(place.piece)].start +
                   line.xToCursor(point.x() - area.left() - kMargin);
        }
        y += line.height();
        if (!Down(place)) {
            return text_.size();
        }
    }
}

void PlainTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    anchor_ = cursor_ = OffsetAt(event->position().toPoint());
    update();
}

void PlainTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    cursor_ = OffsetAt(event->position().toPoint());
    update();
}

QString PlainTextView::selectedText() const {
    const qsizetype from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
    return text_.mid(from, to - from);
}

// The keys that move a read-only text box's view, as Qt's own box takes them; the others are
// not ours.
void PlainTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (anchor_ != cursor_) {
            QApplication::clipboard()->setText(selectedText());
        }
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        anchor_ = 0;
        cursor_ = text_.size();
        update();
        event->accept();
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
        case Qt::Key_Down:
            scrollLines(1);
            break;
        case Qt::Key_Up:
            scrollLines(-1);
            break;
        case Qt::Key_PageDown:
            scrollLines(LinesPerPage());
            break;
        case Qt::Key_PageUp:
            scrollLines(-LinesPerPage());
            break;
        case Qt::Key_Space:
            scrollLines(shift ? -LinesPerPage() : LinesPerPage());
            break;
        case Qt::Key_Home:
            top_ = {};
            update();
            break;
        case Qt::Key_End:
            top_ = LastTop();
            update();
            break;
        default:
            QFrame::keyPressEvent(event);
            return;
    }
    event->accept();
}

void PlainTextView::wheelEvent(QWheelEvent* event) {
    wheelDelta_ += event->angleDelta().y();
    const int notches = wheelDelta_ / QWheelEvent::DefaultDeltasPerStep;
    wheelDelta_ -= notches * QWheelEvent::DefaultDeltasPerStep;
    scrollLines(-notches * QApplication::wheelScrollLines());
    event->accept();
}

void PlainTextView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    Relayout();
}

void PlainTextView::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        Relayout();
    }
}
