#include "ui/Form.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>

#include <algorithm>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

#include "ui/Colors.h"
#include "ui/Fonts.h"
#include "ui/Handler.h"
#include "ui/Hold.h"

namespace {
const auto kActivateEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A secondary window is owned by the main window, as a child window of it: the program is one
// taskbar entry, and minimising one window takes the other along instead of leaving it disabled.
// Windows owns any window given a parent; X11 marks only dialogs transient for their parent.
Qt::WindowType KindOfWindow(const QWidget* mainForm) {
#ifdef Q_OS_WIN
    Q_UNUSED(mainForm);
    return Qt::Window;
#else
    return mainForm != nullptr ? Qt::Dialog : Qt::Window;
#endif
}

}  // namespace

TForm::TForm(const QString& caption, int clientWidth, int clientHeight, Placement placement,
             QWidget* mainForm)
    : QWidget(mainForm, KindOfWindow(mainForm) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                            Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      placement_(placement),
      mainForm_(mainForm) {
    setWindowTitle(caption);
    setFixedSize(clientWidth, clientHeight);
    setFont(vcl::DialogFont());
    QPalette face = palette();
    face.setColor(QPalette::Window, vcl::clBtnFace());
    setPalette(face);
    setAutoFillBackground(true);
}

void TForm::MoveFrameTo(const QPoint& place) {
#ifdef Q_OS_WIN
    // Qt puts a frame a few pixels off the place asked for, making up for the invisible borders
    // of sizable frames on Windows 10; the window's own rectangle goes where asked, as Windows
    // places windows. (Other platforms of Qt's, as the tests' offscreen one, have no window.)
    RECT frame;
    POINT client{0, 0};
    if (QGuiApplication::platformName() == QLatin1String("windows")) {
        const auto window = reinterpret_cast<HWND>(winId());
        if (GetWindowRect(window, &frame) && ClientToScreen(window, &client)) {
            const QPoint border(client.x - frame.left, client.y - frame.top);
            setGeometry(QRect(place + border / devicePixelRatio(), size()));
            return;
        }
    }
#endif
    move(place);
}

void TForm::ShowModal() {
    PlaceForShowing();
    setWindowModality(Qt::ApplicationModal);
    show();
    activateWindow();
    raise();
    QEvent activate(kActivateEvent);
    QCoreApplication::sendEvent(this, &activate);
    if (isVisible()) {
        QEventLoop loop;
        modalLoop_ = &loop;
        loop.exec();  // until hideEvent ends it
        modalLoop_ = nullptr;
    }
}

bool TForm::event(QEvent* event) {
    if (event->type() == kActivateEvent) {
        if (OnActivate) {
            vcl::Run([this] {
                // The hook reads before the window takes input: a click meanwhile is not kept.
                vcl::HoldInput();
                OnActivate();
            });
        }
        return true;
    }
    return QWidget::event(event);
}

void TForm::keyPressEvent(QKeyEvent* event) {
    // A button leaves these keys to its window unless it is a dialog's default.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (button != nullptr && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (!event->isAutoRepeat()) {
            button->click();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) {
        lastPlace_ = pos();
    }
    QWidget::hideEvent(event);
    if (modalLoop_ != nullptr && !event->spontaneous()) {
        modalLoop_->quit();
    }
}

void TForm::PlaceForShowing() {
    if (placement_ == Placement::Designed || mainForm_ == nullptr) {
        return;
    }
    if (lastPlace_) {
        move(*lastPlace_);
        return;
    }
    const QRect main = mainForm_->frameGeometry();
    const QSize border = mainForm_->frameGeometry().size() - mainForm_->size();
    const QSize outer = size() + border;
    move(std::max(0, main.x() + (main.width() - outer.width()) / 2),
         std::max(0, main.y() + (main.height() - outer.height()) / 2));
}
