#pragma once

#include <QFrame>
#include <QString>
#include <QTextOption>

#include <map>
#include <memory>
#include <vector>

class QTextLayout;

// Qt's wrapping at word boundaries takes time quadratic in the length of a run with no break in
// it (a binary file, a long encoded line); a text holding such a run wraps anywhere instead.
QTextOption::WrapMode WrapModeFor(QStringView text);

// A read-only box for a plain text of any length, wrapped at its width, scrolled by keys and
// wheel only. It lays out only the lines it paints, each time from the top of a line of the
// text, so that the cost of a showing does not grow with the text. A line longer than
// kPieceLength characters is shown as pieces of it, each starting a line of its own.
class PlainTextView : public QFrame {
    Q_OBJECT
public:
    static constexpr qsizetype kPieceLength = 4096;

    explicit PlainTextView(QWidget* parent = nullptr);
    ~PlainTextView() override;

    // Shows `text` from its beginning: its lines end at "\r\n", "\n" or "\r".
    void setText(QString text);

    // What the box shows, its lines and pieces joined by "\n".
    QString toPlainText() const;
    qsizetype pieceCount() const { return qsizetype(pieces_.size()); }
    // The layout of a piece at the box's width, as painted.
    const QTextLayout* layoutOf(qsizetype piece);
    // The topmost line shown: a piece, and a line of its layout.
    qsizetype topPiece() const { return top_.piece; }
    int topLine() const { return top_.line; }

    // Moves the text up by `lines` lines (down when negative), as far as there is text.
    void scrollLines(int lines);

    // What the mouse (or Ctrl+A) selected, as the file has it; Ctrl+C copies it.
    QString selectedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Piece {
        qsizetype start;
        qsizetype length;
    };
    struct Place {
        qsizetype piece = 0;
        int line = 0;
        auto operator<=>(const Place&) const = default;
    };

    QTextLayout& Layout(qsizetype piece);
    int LineCount(qsizetype piece);
    bool Down(Place& place);
    bool Up(Place& place);
    Place LastTop();
    int LinesPerPage() const;
    qsizetype OffsetAt(QPoint point);
    void Relayout();

    QString text_;
    std::vector<Piece> pieces_;
    Place top_;
    // Recently painted pieces; laid out again when they are needed after being dropped.
    std::map<qsizetype, std::unique_ptr<QTextLayout>> layouts_;
    int wheelDelta_ = 0;
    qsizetype anchor_ = 0;  // the selection: from the anchor to the cursor, offsets in the text
    qsizetype cursor_ = 0;
};
