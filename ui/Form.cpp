#include "ui/Form.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QHideEvent>
#include <QPalette>
#include <QScreen>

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

}  // namespace vcl

std::filesystem::path NativePath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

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
            OnActivate();
        }
        return true;
    }
    return QWidget::event(event);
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
