#include "ui/Unit1.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/Detection.h"
#include "core/FileSystem.h"
#include "core/IoError.h"
#include "core/TextFile.h"
#include "ui/Colors.h"
#include "ui/Handler.h"
#include "ui/Hold.h"
#include "ui/NativePath.h"
#include "ui/Seams.h"
#include "ui/Unit1Layout.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kMaxDisplayLength = 15;
constexpr std::int64_t kMaxProgress = 30000;

QString DocumentsFolder() {
#ifdef Q_OS_WIN
    const QString russian = QStringLiteral("c:\\Мои документы");
    if (QFileInfo(russian).isDir()) {
        return russian;
    }
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
#else
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
#endif
}

// Where the first n characters end, counting them as the user sees them (a letter with its
// accents, a surrogate pair: one character each); -1 when s has no more than n.
qsizetype EndOfFirstCharacters(const QString& s, int n) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    for (int i = 0; i < n; ++i) {
        if (finder.toNextBoundary() < 0) {
            return -1;
        }
    }
    return finder.position() < s.size() ? finder.position() : -1;
}

QString DisplayName(const QString& path) {
    QString s = ReadablePath(path);
    if (EndOfFirstCharacters(s, kMaxDisplayLength) >= 0) {
        s = QStringLiteral(" ... ") + QString::fromStdString(zorvane::LastName(s.toStdString()));
    }
    if (const qsizetype end = EndOfFirstCharacters(s, kMaxDisplayLength); end >= 0) {
        s.truncate(end);
    }
    return s;
}

// The monotonic clock behind Pause, in nanoseconds.
std::int64_t PauseClockNs() {
    if (seams::clock) {
        return static_cast<std::int64_t>(seams::clock()) * 1'000'000;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

zorvane::FileSystem& Files() {
    return seams::fileSystem ? *seams::fileSystem : zorvane::SystemFileSystem();
}

TBitBtn* Button(TForm1* form, const QString& caption, const QRect& box, void (TForm1::*handler)()) {
    auto* button = new TBitBtn(caption, form);
    button->setGeometry(box);
    QObject::connect(button, &QPushButton::clicked, form, vcl::Handler(form, handler));
    return button;
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : TForm(QStringLiteral("Zorvane"), unit1::kClient.width(), unit1::kClient.height(),
            Placement::Designed, parent) {
    MoveFrameTo(unit1::kPlace);

    Button1 = Button(this, QStringLiteral("Dos-Win"), unit1::kButton1, &TForm1::DosWin);
    vcl::SetFontColor(Button1, vcl::clBlack);
    Button2 = Button(this, QStringLiteral("Win-Dos"), unit1::kButton2, &TForm1::WinDos);
    BtnClose = Button(this, QStringLiteral("Выход"), unit1::kBtnClose, &TForm1::ExitForm);
    BtnView = Button(this, QStringLiteral("Файл "), unit1::kBtnView, &TForm1::OpenFile);
    BtnAscii = Button(this, QStringLiteral("Просмотр"), unit1::kBtnAscii, &TForm1::ViewFile);
    BtnAbout = Button(this, QStringLiteral("О программе"), unit1::kBtnAbout, &TForm1::About);

    OpenDialog1.Filter = QStringLiteral("*.txt|*.txt|*.*|*.*");

    CheckBox1 = new QCheckBox(QStringLiteral("Сохранить bak"), this);
    CheckBox1->setGeometry(unit1::kCheckBox1);
    CheckBox1->setChecked(true);

    ProgressBar1 = new TProgressBar(this);
    ProgressBar1->setGeometry(unit1::kProgressBar1);
    ProgressBar1->setAccessibleName(QStringLiteral("Ход преобразования"));

    // The progress bar takes no focus, so the chain passes it by.
    setTabOrder(BtnView, Button1);
    setTabOrder(Button1, BtnClose);
    setTabOrder(BtnClose, BtnAscii);
    setTabOrder(BtnAscii, BtnAbout);
    setTabOrder(BtnAbout, CheckBox1);
    setTabOrder(CheckBox1, Button2);
    BtnView->setFocus();
}

void TForm1::About() {
    Form2->ShowModal();
    RestoreFocus();
}

void TForm1::OpenFile() {
    // Looked up as the dialog first opens: the start reads nothing that its window does not show.
    if (OpenDialog1.InitialDir.isEmpty()) {
        OpenDialog1.InitialDir = DocumentsFolder();
    }
    if (!OpenDialog1.Execute(this)) {
        return;
    }
    const QString previous = FilePath;
    FilePath = OpenDialog1.FileName;
    if (!Check()) {
        return;
    }
    vcl::HoldInput();
    std::int64_t size = 0;
    try {
        size = zorvane::FileSize(Files(), NativePath(FilePath));
    } catch (const zorvane::IoError&) {
        // The button still names the previous file: the commands must act on that one.
        FilePath = previous;
        throw;
    }
    if (size == 0) {
        BtnView->setText(QStringLiteral("Файл пуст !"));
        vcl::Repaint(BtnView);
        Pause(900);
        BtnView->setText(QStringLiteral("Файл"));
        FilePath.clear();
        return;
    }
    ShortName = DisplayName(FilePath);
    BtnView->setText(ShortName);
    ShowSize(size);
    vcl::SetFontColor(Button1, vcl::clWindowText());
    vcl::SetFontColor(Button2, vcl::clWindowText());
    Analize();
}

void TForm1::ViewFile() {
    if (Check()) {
        Form3->ShowModal();
    }
    RestoreFocus();
}

void TForm1::Prepare() {
    vcl::HoldInput();
    conversion_.emplace(zorvane::OpenConversion(NativePath(FilePath), Files()));
}

bool TForm1::Check() {
    if (zorvane::FileExists(Files(), NativePath(FilePath))) {
        return true;
    }
    const QString notice =
        FilePath.isEmpty() ? QStringLiteral("Файл не задан !") : QStringLiteral("Файл не найден !");
    vcl::SetFontColor(BtnView, vcl::clRed);
    BtnView->setText(notice);
    vcl::Repaint(BtnView);
    Pause(900);
    vcl::SetFontColor(BtnView, vcl::clWindowText());
    BtnView->setText(QStringLiteral("Файл"));
    Button1->setToolTip(notice);
    Button2->setToolTip(notice);
    return false;
}

void TForm1::Analize() {
    vcl::HoldInput();
    Encoding = QStringLiteral("Fail");
    const QString outcome =
        QString::fromStdString(zorvane::DetectEncoding(NativePath(FilePath), Files()));
    if (outcome == QStringLiteral("Fail")) {
        Button1->setToolTip(QStringLiteral("Текущая кодировка не распознана"));
        Button2->setToolTip(QStringLiteral("Текущая кодировка не распознана"));
        return;
    }
    Encoding = outcome;
    TBitBtn* detected = outcome == QStringLiteral("Dos") ? Button1 : Button2;
    vcl::SetFontColor(detected, vcl::clBlue);
    const QString hint = QStringLiteral("Текущая кодировка распознана как ") + Encoding;
    Button1->setToolTip(hint);
    Button2->setToolTip(hint);
    vcl::Repaint(detected);
    detected->setFocus();
}

void TForm1::Finish() {
    const bool keepBackup = CheckBox1->isChecked();
    try {
        zorvane::CloseConversion(*conversion_, keepBackup);
    } catch (const zorvane::IoError&) {
        // When only the deletion of the backup failed the text is converted and the button keeps
        // "Ok !"; any other failure of the close was rolled back, so the window must not claim
        // success.
        if (!conversion_->Converted()) {
            RestoreButtons();
        }
        throw;
    }
    ProgressBar1->setPosition(ProgressBar1->maximum());
    Pause(1000);
    ProgressBar1->setPosition(ProgressBar1->minimum());
    RestoreButtons();
}

void TForm1::DosWin() {
    Convert(zorvane::DosToWin, Button1);
}

void TForm1::WinDos() {
    Convert(zorvane::WinToDos, Button2);
}

void TForm1::ExitForm() {
    close();
}

void TForm1::Pause(std::uint16_t ms) {
    vcl::HoldInput();
    const std::int64_t start = PauseClockNs();
    for (;;) {
        const std::int64_t now = PauseClockNs();
        const std::int64_t elapsedMs = (now >= start ? now - start : start - now) / 1'000'000;
        if (elapsedMs >= ms) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TForm1::Convert(const zorvane::CodeTable& table, TBitBtn* pressed) {
    if (!Check()) {
        return;
    }
    // Past this point the name may hold another text (one that ended at a 0x1A is shorter), also
    // when the command ends with an error: a converted file whose backup stays, or a conversion
    // left by a killed run, finished instead.
    const auto measure = qScopeGuard([this] { MeasureAgain(); });
    Prepare();
    zorvane::RecodeFile(*conversion_, table, TProgressBar::Stepper(ProgressBar1));
    pressed->setText(QStringLiteral("Ok !"));
    vcl::Repaint(pressed);
    Finish();
    Analize();
}

void TForm1::ShowSize(std::int64_t size) {
    SizeText = QString::number(size);
    BtnView->setToolTip(SizeText + QStringLiteral(" байт"));
    ProgressBar1->setMaximum(static_cast<int>(std::min(size, kMaxProgress)));
    ProgressBar1->setMinimum(0);
    ProgressBar1->setStep(1);
}

void TForm1::MeasureAgain() {
    // Nothing at the name, or not a file: the window keeps what it showed; the file check
    // answers the next command.
    const auto state = Files().StateAt(NativePath(FilePath), zorvane::Links::Follow);
    if (state && state->regular) {
        ShowSize(state->size);
    }
}

void TForm1::RestoreButtons() {
    vcl::SetFontColor(Button1, vcl::clWindowText());
    vcl::SetFontColor(Button2, vcl::clWindowText());
    Button1->setText(QStringLiteral("Dos-Win"));
    Button2->setText(QStringLiteral("Win-Dos"));
}

void TForm1::RestoreFocus() {
    if (vcl::FontColor(Button1) == vcl::clBlue) {
        Button1->setFocus();
    }
    if (vcl::FontColor(Button2) == vcl::clBlue) {
        Button2->setFocus();
    }
}
