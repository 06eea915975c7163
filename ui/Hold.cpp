#include "ui/Hold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <utility>

namespace vcl {

namespace {

bool held = false;

// Takes the input events that were waiting while it is installed on the application.
class InputDrop : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (passing_) {
            return false;
        }
        if (event->isInputEvent()) {
            return true;
        }
        if (event->type() != QEvent::MetaCall && event->type() != QEvent::Timer) {
            return false;
        }
        // A posted call or a timer due meanwhile runs now; input it sends itself is new, not
        // waiting, so it passes.
        passing_ = true;
        QCoreApplication::sendEvent(watched, event);
        passing_ = false;
        return true;
    }

private:
    bool passing_ = false;
};

void DropWaitingInput() {
    InputDrop drop;
    QCoreApplication::instance()->installEventFilter(&drop);
    // Fetches what the window system holds for us, up to now, and delivers it, to the filter.
    QGuiApplication::sync();
    QCoreApplication::processEvents();
}

}  // namespace

void Repaint(QWidget* control) {
    control->repaint();
}

void HoldInput() {
    held = true;
}

InputHold::InputHold() : outer_(std::exchange(held, false)) {}

void InputHold::End() {
    if (std::exchange(held, outer_)) {
        DropWaitingInput();
    }
}

}  // namespace vcl
