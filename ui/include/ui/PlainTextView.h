#pragma once

#include <QByteArray>
#include <QFrame>
#include <QRect>
#include <QString>
#include <QTextOption>

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QTextLayout;

// Qt's wrapping at word boundaries takes time quadratic in the length of a run with no break in
// it (a binary file, a long encoded line); a text holding such a run wraps anywhere instead.
QTextOption::WrapMode WrapModeFor(QStringView text);

// The character of each byte in an 8-bit code page.
using CodePage = std::array<char16_t, 256>;

// A read-only box for a plain text of any length, wrapped at its width, scrolled by keys and
// wheel only. It keeps the text's bytes, one a character, and decodes and lays out only the
// lines it paints, each time from the top of a line of the text, so that neither the memory nor
// the cost of a showing grows by more than the bytes. A line longer than kPieceLength characters
// is shown as pieces of it, each starting a line of its own.
class PlainTextView : public QFrame {
    Q_OBJECT
public:
    static constexpr qsizetype kPieceLength = 4096;

    explicit PlainTextView(QWidget* parent = nullptr);
    ~PlainTextView() override;

    // Shows `bytes` in `codePage`, followed by `tail`, from the beginning: lines end at "\r\n",
    // "\n" or "\r".
    void setText(QByteArray bytes, const CodePage& codePage, QString tail = {});

    // What the box shows, its lines and pieces joined by "\n".
    QString toPlainText() const;
    qsizetype pieceCount() const { return pieceCount_; }
    // The layout of a piece at the box's width, as painted.
    const QTextLayout* layoutOf(qsizetype piece);
    // The topmost line shown: a piece, and a line of its layout.
    qsizetype topPiece() const { return top_.piece; }
    int topLine() const { return top_.line; }

    // Moves the text up by `lines` lines (down when negative), as far as there is text.
    void scrollLines(int lines);

    // What the mouse (or Ctrl+A) selected, as the file has it; Ctrl+C copies it.
    QString selectedText() const;

    // The text as the file has it, line ends included, as a screen reader reads it: offsets of
    // characters in it are those of the selection.
    qsizetype length() const { return Size(); }
    QString text(qsizetype from, qsizetype to) const;
    qsizetype selectionStart() const { return anchor_; }
    qsizetype selectionEnd() const { return cursor_; }
    void select(qsizetype anchor, qsizetype cursor);
    // Where the shown line (a piece) that holds `offset` starts, and where the next begins.
    std::pair<qsizetype, qsizetype> lineAround(qsizetype offset);
    // Where a character is drawn in the box; empty when it is not shown.
    QRect characterRect(qsizetype offset);
    // The offset of the character at a point of the box.
    qsizetype offsetAt(QPoint point) { return OffsetAt(point); }
    // Scrolls the line that holds `offset` to the top, as far as there is text.
    void showOffset(qsizetype offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A piece: where it starts in the text, its length, and where the next one starts (none
    // after the last).
    struct Piece {
        static constexpr qsizetype kNone = -1;
        qsizetype start;
        qsizetype length;
        qsizetype next;
    };
    struct Place {
        qsizetype piece = 0;
        int line = 0;
        auto operator<=>(const Place&) const = default;
    };

    qsizetype Size() const { return bytes_.size() + tail_.size(); }
    char16_t At(qsizetype offset) const {
        return offset < bytes_.size() ? codePage_[uchar(bytes_[offset])]
                                      : tail_[offset - bytes_.size()].unicode();
    }
    QString Text(qsizetype from, qsizetype to) const;
    qsizetype LineEnd(qsizetype from, qsizetype to) const;
    Piece PieceFrom(qsizetype start) const;
    Piece PieceAt(qsizetype piece);
    // The piece that holds `offset` (the last for the end of the text), and its number.
    std::pair<qsizetype, Piece> PieceHolding(qsizetype offset);
    QString Characters() const;

    QTextLayout& Layout(qsizetype piece);
    int LineCount(qsizetype piece);
    bool Down(Place& place);
    bool Up(Place& place);
    Place LastTop();
    int LinesPerPage() const;
    qsizetype OffsetAt(QPoint point);
    void Relayout();

    // The text: the bytes, then the tail.
    QByteArray bytes_;
    CodePage codePage_{};
    QString tail_;
    qsizetype pieceCount_ = 0;
    // Where every kPiecesPerMark-th piece starts: a piece is found from the mark before it, so
    // that a text of empty lines costs no more than its bytes.
    std::vector<qsizetype> marks_;
    qsizetype lastPiece_ = 0;  // the piece found last, and where it starts, to go on from there
    qsizetype lastStart_ = 0;
    Place top_;
    // Recently painted pieces; laid out again when they are needed after being dropped.
    std::map<qsizetype, std::unique_ptr<QTextLayout>> layouts_;
    qsizetype laidOutLength_ = 0;
    int wheelDelta_ = 0;
    qsizetype anchor_ = 0;  // the selection: from the anchor to the cursor, offsets in the text
    qsizetype cursor_ = 0;
};
