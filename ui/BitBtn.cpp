#include "ui/BitBtn.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "ui/Fonts.h"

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
