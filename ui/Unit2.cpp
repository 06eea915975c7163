#include "ui/Unit2.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "Version.h"
#include "ui/Colors.h"
#include "ui/Fonts.h"
#include "ui/Handler.h"

vcl::FormReference<TForm2> Form2;

namespace {

QLabel* CenteredLine(const QString& text, const QRect& box, QWidget* parent) {
    auto* line = new QLabel(text, parent);
    line->setGeometry(box);
    line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return line;
}

// Created after the lines, the strips lie above them and hide whatever part passes under them.
QFrame* Strip(const QRect& box, QWidget* parent) {
    auto* strip = new QFrame(parent);
    strip->setGeometry(box);
    strip->setFrameStyle(QFrame::NoFrame);
    strip->setAutoFillBackground(true);
    return strip;
}

QFont AddressFont() {
    QFont font = vcl::DialogFont();
    font.setUnderline(true);
    return font;
}

}  // namespace

TForm2::TForm2(QWidget* mainForm)
    : TForm(QStringLiteral("О программе"), 297, 259, Placement::MainFormCenter, mainForm),
      Panel1(new QFrame(this)),
      Label1(CenteredLine(QStringLiteral("Конвертер текстовых файлов"), {48, 24, 151, 13}, Panel1)),
      Label2(CenteredLine(QStringLiteral("Версия " ZORVANE_VERSION), {48, 48, 153, 13}, Panel1)),
      Label3(CenteredLine(QStringLiteral("Ответственность за использование"), {32, 72, 184, 13},
                          Panel1)),
      Label4(CenteredLine(QStringLiteral("лежит на пользователе"), {64, 96, 120, 13}, Panel1)),
      Label5(CenteredLine(QStringLiteral("© Проект Zorvane, 2026"), {48, 120, 153, 17}, Panel1)),
      Label6(new QLabel(QStringLiteral(ZORVANE_HOMEPAGE), Panel1)),
      Timer1(new QTimer(this)),
      Panel2(Strip({8, 8, 233, 9}, Panel1)),
      Panel3(Strip({8, 152, 233, 9}, Panel1)),
      BtnClose(new QPushButton(QStringLiteral("Выход"), this)) {
    Panel1->setGeometry(24, 8, 249, 201);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Label3->setLayoutDirection(Qt::LeftToRight);
    Label6->move(64, 168);
    Label6->setCursor(Qt::PointingHandCursor);
    Label6->setFont(AddressFont());
    vcl::SetFontColor(Label6, vcl::clBackground());
    Label6->adjustSize();
    Label6->setMouseTracking(true);
    Label6->installEventFilter(this);
    Timer1->setInterval(80);
    Timer1->start();
    BtnClose->setGeometry(96, 224, 97, 25);
    BtnClose->setAutoDefault(false);

    connect(Timer1, &QTimer::timeout, this, vcl::Handler(this, &TForm2::MoveText));
    connect(BtnClose, &QPushButton::clicked, this, vcl::Handler(this, &TForm2::ExitForm));
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label6 && event->type() == QEvent::MouseMove) {
        vcl::Run([this] { ChangeColor1(); });
    } else if (watched == Label6 && event->type() == QEvent::Leave) {
        vcl::Run([this] { ChangeColor2(); });
    }
    return TForm::eventFilter(watched, event);
}

void TForm2::ChangeColor1() {
    vcl::SetFontColor(Label6, vcl::clBlue);
}

void TForm2::ChangeColor2() {
    vcl::SetFontColor(Label6, vcl::clBackground());
}

void TForm2::MoveText() {
    for (QLabel* line : {Label1, Label2, Label3, Label4, Label5}) {
        line->move(line->x(), line->y() < 8 ? 145 : line->y() - 1);
    }
}

void TForm2::ExitForm() {
    close();
}
