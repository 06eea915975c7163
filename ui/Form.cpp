#include "ui/Form.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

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

QRect vcl::RoomOn(const QScreen* screen) {
    if (screen == nullptr) {
        return {};
    }
    QRect room = screen->availableGeometry();
    // At a fractional scale Qt rounds the area to its pixels and a window's place and size to the
    // device's each on its own: a frame that reaches the area's right or bottom edge can end a
    // device pixel past the screen. One pixel less there keeps it on.
    const qreal scale = screen->devicePixelRatio();
    if (scale != std::floor(scale)) {
        room.adjust(0, 0, -1, -1);
    }
    return room;
}

QPoint vcl::KeptInside(const QRect& outer, const QRect& room) {
    const auto inside = [](int start, int length, int first, int roomLength) {
        return std::max(first, std::min(start, first + roomLength - length));
    };
    return {inside(outer.x(), outer.width(), room.x(), room.width()),
            inside(outer.y(), outer.height(), room.y(), room.height())};
}

bool vcl::Framed(QWidget* window) {
    // Asked of the window itself: the widget's own copy of the frame stays from the last showing
    // until Qt next moves or resizes it.
    const QWindow* handle = window->windowHandle();
    return handle != nullptr && !handle->frameMargins().isNull();
}

namespace {

// Tells when the window system has shown a window: its native window is exposed.
class ShownWatch : public QObject {
public:
    ShownWatch(QWidget* window, std::function<void()> keep)
        : QObject(window), window_(window), keep_(std::move(keep)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) {
            if (window_->windowHandle() != watchedWindow_) {
                watchedWindow_ = window_->windowHandle();
                watchedWindow_->installEventFilter(this);
            }
            pending_ = true;
        } else if (watched == watchedWindow_ && event->type() == QEvent::Expose && pending_ &&
                   watchedWindow_->isExposed()) {
            pending_ = false;
            framedFor_ = 0;
            // After Qt has handled the exposure: a move from inside it would be lost.
            QTimer::singleShot(0, this, [this] { Keep(0); });
        }
        return false;
    }

private:
    // Under load the window manager's frame may reach Qt only after the window is shown, and the
    // window manager may move a mapped window once more as it frames it: until Qt knows a frame,
    // and a while after, the window is kept in place again.
    void Keep(int attempt) {
        if (!window_->isVisible()) {
            return;
        }
        keep_();
        constexpr int kAttempts = 40;
        constexpr int kAfterFramed = 6;
        constexpr auto kAgainAfter = std::chrono::milliseconds(50);
        framedFor_ = vcl::Framed(window_) ? framedFor_ + 1 : 0;
        if (framedFor_ < kAfterFramed && attempt < kAttempts) {
            QTimer::singleShot(kAgainAfter, this, [this, attempt] { Keep(attempt + 1); });
        }
    }

    QWidget* window_;
    QPointer<QWindow> watchedWindow_;
    std::function<void()> keep_;
    bool pending_ = false;  // shown, and not yet exposed since
    int framedFor_ = 0;     // checks in a row that found the frame known
};

}  // namespace

void vcl::WhenShown(QWidget* window, std::function<void()> keep) {
    new ShownWatch(window, std::move(keep));
}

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
    vcl::WhenShown(this, [this] {
        // Shown again where it was left: the client area, whose place Qt learns from the window
        // itself, goes back there however the window manager placed the frame it drew late.
        if (returning_ && vcl::Framed(this) && geometry().topLeft() != *returning_) {
            setGeometry(QRect(*returning_, size()));
        }
        KeepOnScreen();
    });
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

void TForm::showEvent(QShowEvent* event) {
    // The main window is shown once, where it was laid out; until the window system has framed
    // it no other window tells the frame's size, so it is kept on the screen again once Qt knows
    // the frame, and once more when shown (a window manager frames it only then).
    if (placement_ == Placement::Designed && !event->spontaneous() && !lastPlace_) {
        KeepOnScreen();
        QTimer::singleShot(0, this, &TForm::KeepOnScreen);
    }
    QWidget::showEvent(event);
}

void TForm::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) {
        lastPlace_ = geometry().topLeft();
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
        // The client area's place, not the frame's: a hidden window may have lost its frame
        // (X11), and Qt's copy of it is then out of date until the window is framed again.
        setGeometry(QRect(*lastPlace_, size()));
        returning_ = lastPlace_;
        return;
    }
    const QRect main = mainForm_->frameGeometry();
    const QSize border = mainForm_->frameGeometry().size() - mainForm_->size();
    const QSize outer = size() + border;
    move(std::max(0, main.x() + (main.width() - outer.width()) / 2),
         std::max(0, main.y() + (main.height() - outer.height()) / 2));
    KeepOnScreen();
}

void TForm::KeepOnScreen() {
    const QWidget* placedBy = mainForm_ != nullptr ? mainForm_ : this;
    const QScreen* screen = placedBy->screen();
    if (mainForm_ == nullptr) {
        if (QScreen* at = QGuiApplication::screenAt(frameGeometry().center())) {
            screen = at;
        }
    }
    QRect room = vcl::RoomOn(screen);
    if (room.isEmpty()) {
        return;
    }
    // An X11 window manager tells the frame's borders in device pixels, which Qt rounds to its
    // own when scaled: a border one device pixel wide is half of one of Qt's at scale 2, and the
    // frame may end a device pixel further than Qt knows. One pixel less there keeps it on.
    if (screen->devicePixelRatio() != 1.0 && room == screen->availableGeometry() &&
        vcl::Framed(this) && QGuiApplication::platformName() == QLatin1String("xcb")) {
        room.adjust(0, 0, -1, -1);
    }
    // Before the window system has framed it, a window takes the main window's frame; once
    // shown it is kept here again with its own.
    QSize frame = frameGeometry().size() - size();
    if (frame.isEmpty() && mainForm_ != nullptr) {
        frame = mainForm_->frameGeometry().size() - mainForm_->size();
    }
    const QRect outer(frameGeometry().topLeft(), size() + frame);
    const QPoint place = vcl::KeptInside(outer, room);
    if (place != outer.topLeft()) {
        move(pos() + (place - outer.topLeft()));  // by as much as the frame must go
    }
}
