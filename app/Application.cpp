#include "app/Application.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QSpacerItem>
#include <QStyle>

#include "Version.h"
#include "ui/Accessible.h"
#include "ui/Colors.h"
#include "ui/Fonts.h"
#include "ui/Seams.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

// Qt's file dialog reads the user's settings when it is made (the folders any Qt program's dialog
// visited, its widths) and writes its own into them when destroyed. This program reads and writes
// nothing but the chosen file and its backup: settings files go to a folder that cannot be made
// (one in the program's resources). The registry of Windows cannot be sent elsewhere: there the
// dialog is never destroyed, and the keys Qt makes only to read are taken away again
// (ui/OpenDialog.cpp).
void KeepNoSettings() {
    const QString nowhere = QStringLiteral(":/no-settings");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, nowhere);
        QSettings::setPath(format, QSettings::SystemScope, nowhere);
    }
}

// A message box is as wide as its text; a window manager cuts a title wider than the room its
// buttons leave, and a short message left "Z..." of the caption. Its title goes in the title
// font, bold as most window managers set it, beside up to four buttons (menu, minimise,
// maximise, close), each a square of the title bar's height, and a fifth for the gaps.
void MakeRoomForTheTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) {
        return;
    }
    QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    title.setBold(true);
    const int buttons = 5 * box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + buttons;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    KeepNoSettings();
    // The name alone is the title: a display name of its own would be appended to every
    // window's caption on some platforms.
    setApplicationName(QStringLiteral("Zorvane"));
    setApplicationVersion(QStringLiteral(ZORVANE_VERSION));
    // The desktop entry's name: a Wayland shell finds the entry, and its icon, by the window's
    // app id, which Qt takes from it.
    setDesktopFileName(QStringLiteral("org.example.Zorvane"));
    vcl::InstallFontFallback();
    vcl::InstallAccessibility();
    // The standard dialogs and boxes are windows of their own: they take the windows' face and
    // speak the interface's language, whatever the desktop's settings are.
    setFont(vcl::DialogFont());
    vcl::UseDesignedPalette();
    // The dialogs' own words come from the translator, their numbers, dates and file types from
    // the locale: both are Russian.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    if (qtTranslator_.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                           QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(&qtTranslator_);
    }
}

TApplication::~TApplication() {
    DestroyForms();
}

void TApplication::CreateForms() {
    DestroyForms();
    form1_ = std::make_unique<TForm1>();
    Form1 = form1_.get();
    Form2.Prepare([] { return std::make_unique<TForm2>(Form1); });
    Form3.Prepare([] { return std::make_unique<TForm3>(Form1); });
}

int TApplication::Run() {
    CreateForms();
    // The windows the start does not show are made once the main window is on the screen, in
    // the order they were designed in: About's scroll then runs from the start, as its timer
    // runs from its making, and the first frame waits for neither.
    vcl::WhenShown(Form1, [] {
        Form2.get();
        Form3.get();
    });
    Form1->show();
    return exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // The last resort: handlers are run through vcl::Run, which hands their errors over before
    // they reach Qt.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        HandleException(error);
    }
    return true;  // the error was the event's outcome, shown; nothing else is to handle it
}

void TApplication::HandleException(const std::exception& error) {
    // IoError and ToolkitError are both std::exception; what() is UTF-8.
    const QString caption = applicationName();
    const QString text = ErrorText(QString::fromUtf8(error.what()));
    if (seams::errorBox) {
        seams::errorBox(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, activeWindow());
    MakeRoomForTheTitle(box);
    box.exec();
}

void TApplication::DestroyForms() {
    // The main window owns the other two: they go first, or it would delete them itself.
    Form3.Destroy();
    Form2.Destroy();
    form1_.reset();
    Form1 = nullptr;
}

QString ErrorText(const QString& message) {
    if (message.isEmpty()) {
        return message;
    }
    // The last character, not the last UTF-16 unit; every Cyrillic letter sorts after ".".
    const char32_t last = QStringView(message).right(2).toUcs4().constLast();
    return last > U'.' ? message + u'.' : message;
}
