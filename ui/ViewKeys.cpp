#include "ui/ViewKeys.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>

namespace {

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
        box_->verticalScrollBar()->triggerAction(Action(move));
        return true;
    }

private:
    static QAbstractSlider::SliderAction Action(ViewMove move) {
        switch (move) {
            case ViewMove::LineDown:
                return QAbstractSlider::SliderSingleStepAdd;
            case ViewMove::LineUp:
                return QAbstractSlider::SliderSingleStepSub;
            case ViewMove::PageDown:
                return QAbstractSlider::SliderPageStepAdd;
            case ViewMove::PageUp:
                return QAbstractSlider::SliderPageStepSub;
            case ViewMove::Top:
                return QAbstractSlider::SliderToMinimum;
            case ViewMove::End:
                return QAbstractSlider::SliderToMaximum;
            case ViewMove::None:
                break;
        }
        return QAbstractSlider::SliderNoAction;
    }

    QAbstractScrollArea* box_;
};

}  // namespace

ViewMove ViewMoveOf(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Down:
            return ViewMove::LineDown;
        case Qt::Key_Up:
            return ViewMove::LineUp;
        case Qt::Key_PageDown:
            return ViewMove::PageDown;
        case Qt::Key_PageUp:
            return ViewMove::PageUp;
        case Qt::Key_Space:
            return event.modifiers() & Qt::ShiftModifier ? ViewMove::PageUp : ViewMove::PageDown;
        case Qt::Key_Home:
            return ViewMove::Top;
        case Qt::Key_End:
            return ViewMove::End;
        default:
            return ViewMove::None;
    }
}

void TakeViewKeys(QAbstractScrollArea* box) {
    box->installEventFilter(new ViewKeys(box));
}
