#include "ui/ViewKeys.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <iterator>

namespace {

struct KeyMove {
    Qt::Key key;
    ViewMove move;
};

constexpr KeyMove kKeyMoves[] = {
    {Qt::Key_Down, ViewMove::LineDown},     {Qt::Key_Up, ViewMove::LineUp},
    {Qt::Key_PageDown, ViewMove::PageDown}, {Qt::Key_PageUp, ViewMove::PageUp},
    {Qt::Key_Space, ViewMove::PageDown},    {Qt::Key_Home, ViewMove::Top},
    {Qt::Key_End, ViewMove::End},
};

// What each move is on a scroll bar, in the order of ViewMove.
constexpr QAbstractSlider::SliderAction kSliderActions[] = {
    QAbstractSlider::SliderNoAction,      QAbstractSlider::SliderSingleStepAdd,
    QAbstractSlider::SliderSingleStepSub, QAbstractSlider::SliderPageStepAdd,
    QAbstractSlider::SliderPageStepSub,   QAbstractSlider::SliderToMinimum,
    QAbstractSlider::SliderToMaximum,
};

class ViewKeys : public QObject {
public:
    explicit ViewKeys(QAbstractScrollArea* box) : QObject(box), box_(box) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != box_ || event->type() != QEvent::KeyPress) {
            return false;
        }
        const ViewMove move = ViewMoveOf(*static_cast<QKeyEvent*>(event));
        if (move == ViewMove::None) {
            return false;
        }
        // A rich-text box lays out what it does not show yet a piece at a time while it takes
        // input; its end is the end of the whole. Qt tells the box of the size the layout
        // reached only on its next turn, which would be too late for this move.
        if (auto* text = qobject_cast<QTextEdit*>(box_); text && move == ViewMove::End) {
            QAbstractTextDocumentLayout* layout = text->document()->documentLayout();
            Q_EMIT layout->documentSizeChanged(layout->documentSize());
        }
        box_->verticalScrollBar()->triggerAction(kSliderActions[int(move)]);
        return true;
    }

private:
    QAbstractScrollArea* box_;
};

}  // namespace

ViewMove ViewMoveOf(const QKeyEvent& event) {
    const auto found =
        std::find_if(std::begin(kKeyMoves), std::end(kKeyMoves),
                     [&event](const KeyMove& row) { return row.key == event.key(); });
    if (found == std::end(kKeyMoves)) {
        return ViewMove::None;
    }
    if (found->key == Qt::Key_Space && event.modifiers() & Qt::ShiftModifier) {
        return ViewMove::PageUp;
    }
    return found->move;
}

void TakeViewKeys(QAbstractScrollArea* box) {
    box->installEventFilter(new ViewKeys(box));
}
