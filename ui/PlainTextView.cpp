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

#include "ui/ViewKeys.h"

namespace {

// As a text document's: the space between the frame and the text.
constexpr int kMargin = 4;
// Laid-out pieces kept for painting again, and their characters at most: a page holds far fewer,
// and a layout takes some tens of bytes a character.
constexpr std::size_t kKeptLayouts = 256;
constexpr qsizetype kKeptLength = qsizetype{256} << 10;
// One piece in so many is marked; finding any other walks at most this many from a mark.
constexpr qsizetype kPiecesPerMark = 64;

// Qt looks a character the font lacks up in every other font, at each occurrence: for the control
// bytes of a binary file, which no font has, that takes far longer than the layout. When the font
// has every other character of the text, the controls show as its missing-glyph box instead.
QFont TextFont(QFont font, const QString& characters) {
    const QRawFont faces = QRawFont::fromFont(font);
    for (const QChar c : characters) {
        if (c.category() != QChar::Other_Control && !faces.supportsCharacter(c)) {
            return font;
        }
    }
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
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
    setText({}, {});
}

PlainTextView::~PlainTextView() = default;

void PlainTextView::setText(QByteArray bytes, const CodePage& codePage, QString tail) {
    bytes_ = std::move(bytes);
    codePage_ = codePage;
    tail_ = std::move(tail);
    pieceCount_ = 0;
    marks_.clear();
    for (qsizetype start = 0; start != Piece::kNone; start = PieceFrom(start).next) {
        if (pieceCount_ % kPiecesPerMark == 0) {
            marks_.push_back(start);
        }
        ++pieceCount_;
    }
    lastPiece_ = lastStart_ = 0;
    setFont(TextFont(parentWidget() ? parentWidget()->font() : QApplication::font(), Characters()));
    top_ = {};
    anchor_ = cursor_ = 0;
    Relayout();
}

QString PlainTextView::Text(qsizetype from, qsizetype to) const {
    QString text(to - from, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const qsizetype bytesEnd = std::clamp(to, from, bytes_.size());
    for (qsizetype i = from; i < bytesEnd; ++i) {
        *out++ = codePage_[uchar(bytes_[i])];
    }
    for (qsizetype i = std::max(from, bytes_.size()); i < to; ++i) {
        *out++ = tail_[i - bytes_.size()].unicode();
    }
    return text;
}

// Where the first line end in [from, to) is, or `to`. Every 8-bit code page has ASCII's line
// ends, so the bytes are searched as they are.
inline qsizetype PlainTextView::LineEnd(qsizetype from, qsizetype to) const {
    const char* bytes = bytes_.constData();
    const qsizetype bytesEnd = std::min(to, bytes_.size());
    qsizetype i = from;
    for (; i < bytesEnd; ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r') {
            return i;
        }
    }
    for (; i < to; ++i) {
        if (At(i) == u'\n' || At(i) == u'\r') {
            return i;
        }
    }
    return to;
}

// The piece that starts at `start`: up to its line's end, or kPieceLength characters of a longer
// line, cut after its last blank in the second half, if any, so that words stay whole.
PlainTextView::Piece PlainTextView::PieceFrom(qsizetype start) const {
    const qsizetype size = Size();
    const qsizetype limit = std::min(start + kPieceLength + 1, size);
    const qsizetype end = LineEnd(start, limit);
    if (end < limit) {
        const bool crlf = At(end) == u'\r' && end + 1 < size && At(end + 1) == u'\n';
        return {start, end - start, end + (crlf ? 2 : 1)};
    }
    if (size - start <= kPieceLength) {
        return {start, size - start, Piece::kNone};
    }
    qsizetype cut = start + kPieceLength;
    for (qsizetype i = cut; i > start + kPieceLength / 2; --i) {
        if (At(i - 1) == u' ') {
            cut = i;
            break;
        }
    }
    return {start, cut - start, cut};
}

PlainTextView::Piece PlainTextView::PieceAt(qsizetype piece) {
    qsizetype at = piece / kPiecesPerMark * kPiecesPerMark;
    qsizetype start = marks_[std::size_t(piece / kPiecesPerMark)];
    if (lastPiece_ <= piece && lastPiece_ > at) {
        at = lastPiece_;
        start = lastStart_;
    }
    for (; at < piece; ++at) {
        start = PieceFrom(start).next;
    }
    lastPiece_ = piece;
    lastStart_ = start;
    return PieceFrom(start);
}

// Each character the text holds, once.
QString PlainTextView::Characters() const {
    std::array<bool, 256> held{};
    for (const char byte : bytes_) {
        held[uchar(byte)] = true;
    }
    QString characters;
    for (int byte = 0; byte < 256; ++byte) {
        if (held[byte]) {
            characters += QChar(codePage_[byte]);
        }
    }
    return characters + tail_;
}

std::pair<qsizetype, PlainTextView::Piece> PlainTextView::PieceHolding(qsizetype offset) {
    // The last mark at or before the offset, then the pieces after it.
    const auto mark = std::upper_bound(marks_.begin(), marks_.end(), offset);
    qsizetype number = (std::max<qsizetype>(mark - marks_.begin(), 1) - 1) * kPiecesPerMark;
    Piece piece = PieceFrom(marks_[std::size_t(number / kPiecesPerMark)]);
    while (piece.next != Piece::kNone && piece.next <= offset) {
        piece = PieceFrom(piece.next);
        ++number;
    }
    return {number, piece};
}

QString PlainTextView::text(qsizetype from, qsizetype to) const {
    from = std::clamp(from, qsizetype{0}, Size());
    return Text(from, std::clamp(to, from, Size()));
}

void PlainTextView::select(qsizetype anchor, qsizetype cursor) {
    anchor_ = std::clamp(anchor, qsizetype{0}, Size());
    cursor_ = std::clamp(cursor, qsizetype{0}, Size());
    update();
}

std::pair<qsizetype, qsizetype> PlainTextView::lineAround(qsizetype offset) {
    const Piece piece = PieceHolding(offset).second;
    return {piece.start, piece.next == Piece::kNone ? Size() : piece.next};
}

QRect PlainTextView::characterRect(qsizetype offset) {
    const auto [number, part] = PieceHolding(offset);
    if (offset >= part.start + part.length || number < top_.piece) {
        return {};  // a line end, or above the box
    }
    const QRect area = contentsRect();
    qreal y = area.top() + kMargin - Layout(top_.piece).lineAt(top_.line).y();
    for (qsizetype piece = top_.piece; piece < number && y < area.bottom(); ++piece) {
        const QTextLayout& layout = Layout(piece);
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        y += last.y() + last.height();
    }
    const int at = int(offset - part.start);
    const QTextLine line = Layout(number).lineForTextPosition(at);
    if (!line.isValid()) {
        return {};
    }
    const qreal x = line.cursorToX(at);
    const QRectF box(area.left() + kMargin + x, y + line.y(),
                     std::max(line.cursorToX(at + 1) - x, 1.0), line.height());
    return box.top() >= area.top() + kMargin && box.bottom() <= area.bottom() ? box.toAlignedRect()
                                                                              : QRect();
}

void PlainTextView::showOffset(qsizetype offset) {
    const auto [number, part] = PieceHolding(offset);
    const int at = int(std::clamp(offset - part.start, qsizetype{0}, part.length));
    top_ = std::min(Place{number, Layout(number).lineForTextPosition(at).lineNumber()}, LastTop());
    update();
}

QString PlainTextView::toPlainText() const {
    QStringList lines;
    for (qsizetype start = 0; start != Piece::kNone;) {
        const Piece piece = PieceFrom(start);
        lines << Text(piece.start, piece.start + piece.length);
        start = piece.next;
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
    const Piece part = PieceAt(piece);
    if (layouts_.size() >= kKeptLayouts || laidOutLength_ + part.length > kKeptLength) {
        layouts_.clear();
        laidOutLength_ = 0;
    }
    laidOutLength_ += part.length;
    const QString text = Text(part.start, part.start + part.length);
    auto layout = std::make_unique<QTextLayout>(text, font());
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
    laidOutLength_ = 0;
    top_ = {std::min(top_.piece, pieceCount() - 1), 0};
    update();
}

// Each piece is drawn whole, clipped to the box below its top margin, so that Qt draws the
// selection in it and a piece that begins above the top line shows nothing of its earlier lines.
void PlainTextView::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    const QRect clip = area.adjusted(0, kMargin, 0, 0);
    painter.setClipRect(clip);
    painter.setPen(palette().color(QPalette::Text));
    const qsizetype from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    qreal y = area.top() + kMargin - Layout(top_.piece).lineAt(top_.line).y();
    for (qsizetype piece = top_.piece; piece < pieceCount() && y < area.bottom(); ++piece) {
        const QTextLayout& layout = Layout(piece);
        const Piece part = PieceAt(piece);
        QList<QTextLayout::FormatRange> selections;
        const qsizetype start = std::clamp(from - part.start, qsizetype{0}, part.length);
        const qsizetype end = std::clamp(to - part.start, qsizetype{0}, part.length);
        if (end > start) {
            selections.append({int(start), int(end - start), selected});
        }
        layout.draw(&painter, QPointF(area.left() + kMargin, y), selections, clip);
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
            return PieceAt(place.piece).start + line.xToCursor(point.x() - area.left() - kMargin);
        }
        y += line.height();
        if (!Down(place)) {
            return Size();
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
    return Text(from, to);
}

// The keys of a read-only text box, the rich-text box's too: copying, selecting all, and the
// moves of the view; the others are not ours.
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
        cursor_ = Size();
        update();
        event->accept();
        return;
    }
    switch (ViewMoveOf(*event)) {
        case ViewMove::LineDown:
            scrollLines(1);
            break;
        case ViewMove::LineUp:
            scrollLines(-1);
            break;
        case ViewMove::PageDown:
            scrollLines(LinesPerPage());
            break;
        case ViewMove::PageUp:
            scrollLines(-LinesPerPage());
            break;
        case ViewMove::Top:
            top_ = {};
            update();
            break;
        case ViewMove::End:
            top_ = LastTop();
            update();
            break;
        case ViewMove::None:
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
