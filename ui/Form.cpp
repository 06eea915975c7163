#include "ui/Form.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <utility>

namespace vcl {

QColor clWindowText() {
    return QApplication::palette().color(QPalette::WindowText);
}
QColor clBtnFace() {
    return QApplication::palette().color(QPalette::Button);
}
QColor clBackground() {
    return QColor(0x3A, 0x6E, 0xA5);
}

QColor FontColor(const QWidget* control) {
    return control->palette().color(QPalette::ButtonText);
}

void SetFontColor(QWidget* control, const QColor& color) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    control->setPalette(palette);
}

QFont DialogFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

void Repaint(QWidget* control) {
    control->repaint();
}

QFont FittingFont(const QFont& font, const QString& caption, int room) {
    constexpr int kSmallest = 7;
    QFont fitted = font;
    for (int size = font.pixelSize() - 1;
         size >= kSmallest && QFontMetrics(fitted).horizontalAdvance(caption) > room; --size) {
        fitted.setPixelSize(size);
    }
    return fitted;
}

namespace {

ErrorHandler errorHandler = nullptr;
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

void SetErrorHandler(ErrorHandler handler) {
    errorHandler = handler;
}

void HoldInput() {
    held = true;
}

void Run(const std::function<void()>& handler) {
    // A handler may run inside another's modal loop: each drops only what arrived while it held.
    const bool outer = std::exchange(held, false);
    std::exception_ptr error;
    try {
        handler();
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    if (std::exchange(held, outer)) {
        DropWaitingInput();
    }
    if (!error) {
        return;
    }
    if (errorHandler == nullptr) {
        std::rethrow_exception(error);
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        errorHandler(e);
    }
}

}  // namespace vcl

namespace {
const auto kActivateEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

TForm::TForm(const QString& caption, int clientWidth, int clientHeight, Placement placement,
             QWidget* mainForm)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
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

TBitBtn::TBitBtn(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

QFont TBitBtn::captionFont() const {
    // What the frame and the bevel leave on each side.
    constexpr int kBorder = 4;
    return vcl::FittingFont(font(), text(), width() - 2 * kBorder);
}

void TBitBtn::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QFont caption = captionFont();
    painter.setFont(caption);
    option.fontMetrics = QFontMetrics(caption);
    painter.drawControl(QStyle::CE_PushButton, option);
}
