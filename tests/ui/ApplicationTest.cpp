#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <stdexcept>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

#include "TestMain.h"
#include "Version.h"
#include "WindowTesting.h"
#include "app/Application.h"
#include "app/SessionBus.h"
#include "core/IoError.h"
#include "resources/AppIcon.h"
#include "ui/Handler.h"
#include "ui/Seams.h"
#include "ui/ToolkitError.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

// Sees the main window's first exposure before Qt draws it, and whether a secondary window had
// been made by then.
class FirstExposure : public QObject {
public:
    bool seen = false;
    bool secondMade = false;

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (!seen && event->type() == QEvent::Expose && Form1 != nullptr && window != nullptr &&
            window == Form1->windowHandle() && window->isExposed()) {
            seen = true;
            secondMade = Form2.Made() || Form3.Made();
        }
        return false;
    }
};

class ApplicationTest : public QObject {
    Q_OBJECT

private:
    struct Shown {
        QString caption;
        QString text;
    };
    QList<Shown> shown_;

    static TApplication* App() { return static_cast<TApplication*>(qApp); }

private Q_SLOTS:
    void init() {
        shown_.clear();
        seams::errorBox = [this](const QString& caption, const QString& text) {
            shown_.append({caption, text});
        };
    }

    void cleanup() { seams::errorBox = nullptr; }

    // The application's icon, its images read only when asked for, gives what an icon Qt reads
    // them into as they are added gives: the same sizes, and the same image for any size asked
    // for, at any scale and in any mode; it is the one the windows show.
    void iconAsQtReadsIt() {
        QIcon read;
        for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
            read.addFile(QStringLiteral(":/icons/zorvane-%1.png").arg(size), QSize(size, size));
        }
        const QIcon icon = ApplicationIcon();
        QVERIFY(!read.isNull() && !icon.isNull());
        QCOMPARE(icon.availableSizes(), read.availableSizes());
        QCOMPARE(icon.availableSizes(QIcon::Disabled), read.availableSizes(QIcon::Disabled));
        QCOMPARE(QApplication::windowIcon().availableSizes(), read.availableSizes());
        for (const int side : {16, 20, 32, 40, 256, 300}) {
            const QSize size(side, side);
            QCOMPARE(icon.actualSize(size), read.actualSize(size));
            for (const qreal scale : {1.0, 1.5, 2.0}) {
                for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                    const QPixmap shown = icon.pixmap(size, scale, mode);
                    const QPixmap wanted = read.pixmap(size, scale, mode);
                    QCOMPARE(shown.devicePixelRatio(), wanted.devicePixelRatio());
                    QCOMPARE(shown.toImage(), wanted.toImage());
                }
            }
        }
    }

    void title() {
        QCOMPARE(QApplication::applicationName(), QStringLiteral("Zorvane"));
        QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("Zorvane"));
        QCOMPARE(QApplication::applicationVersion(), QStringLiteral(ZORVANE_VERSION));
    }

    // Where the session has no bus, libdbus is told of none and launches none; where it has one,
    // by its address or as the user's bus in the run-time folder, libdbus finds it itself.
    void sessionBus_data() {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QString>("runtime");  // "bus": a folder with the user's bus in it
        QTest::addColumn<QByteArray>("given");
        QTest::newRow("the session's address")
            << QByteArray("unix:path=/run/user/1000/bus") << QString()
            << QByteArray("unix:path=/run/user/1000/bus");
        QTest::newRow("the user's bus") << QByteArray() << QStringLiteral("bus") << QByteArray();
        QTest::newRow("a run-time folder without one")
            << QByteArray() << QStringLiteral("empty") << QByteArray("disabled:");
        QTest::newRow("a file named bus")
            << QByteArray() << QStringLiteral("file") << QByteArray("disabled:");
        QTest::newRow("a link to the user's bus")
            << QByteArray() << QStringLiteral("link") << QByteArray("disabled:");
        QTest::newRow("no run-time folder") << QByteArray() << QString() << QByteArray("disabled:");
    }
    void sessionBus() {
#ifdef Q_OS_WIN
        QSKIP("Windows has no session bus");
#else
        QFETCH(QByteArray, address);
        QFETCH(QString, runtime);
        QFETCH(QByteArray, given);
        const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const bool hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray bus = QFile::encodeName(folder.filePath(QStringLiteral("bus")));
        int listener = -1;
        if (runtime == QLatin1String("bus") || runtime == QLatin1String("link")) {
            listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un name{};
            name.sun_family = AF_UNIX;
            QVERIFY(static_cast<std::size_t>(bus.size()) < sizeof name.sun_path);
            std::memcpy(name.sun_path, bus.constData(), bus.size());
            QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&name), sizeof name), 0);
            if (runtime == QLatin1String("link")) {
                // libdbus takes no link for the user's bus.
                QVERIFY(QFile::rename(QFile::decodeName(bus), folder.filePath("socket")));
                QVERIFY(QFile::link(folder.filePath("socket"), QFile::decodeName(bus)));
            }
        } else if (runtime == QLatin1String("file")) {
            QFile file(QFile::decodeName(bus));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        address.isEmpty() ? qunsetenv("DBUS_SESSION_BUS_ADDRESS")
                          : qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        if (runtime.isEmpty()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
        }
        UseNoBusButTheSessions();
        const bool set = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray now = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (listener >= 0) {
            ::close(listener);
        }
        hadAddress ? qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress)
                   : qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        hadRuntime ? qputenv("XDG_RUNTIME_DIR", savedRuntime) : qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(set, !given.isEmpty());
        QCOMPARE(now, given);
#endif
    }

    // A Wayland shell matches a window to the desktop entry named by its app id.
    void desktopEntry() {
#ifdef Q_OS_WIN
        QSKIP("Windows finds no desktop entry by the program's name");
#endif
        const QFileInfo entry(QStringLiteral(ZORVANE_DESKTOP_ENTRY));
        QVERIFY2(entry.isFile(), qPrintable(entry.filePath()));
        QCOMPARE(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"), entry.fileName());
    }

    void fullStop_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("letter") << "File access denied"
                                << "File access denied.";
        QTest::newRow("digit") << "I/O error 112"
                               << "I/O error 112.";
        QTest::newRow("slash sorts after the stop") << "a/"
                                                    << "a/.";
        QTest::newRow("stop") << "Cannot open."
                              << "Cannot open.";
        QTest::newRow("hyphen sorts before") << "Стоп -"
                                             << "Стоп -";
        QTest::newRow("exclamation") << "Файл не задан !"
                                     << "Файл не задан !";
        QTest::newRow("blank") << "ends in a blank "
                               << "ends in a blank ";
        // The last character, not the last byte of its UTF-8 or a signed char.
        QTest::newRow("cyrillic") << "преобразование отменено"
                                  << "преобразование отменено.";
        QTest::newRow("outside the BMP")
            << QString::fromUtf8("a \U0001F600") << QString::fromUtf8("a \U0001F600.");
        QTest::newRow("empty") << ""
                               << "";
    }
    void fullStop() {
        QFETCH(QString, message);
        QFETCH(QString, text);
        QCOMPARE(ErrorText(message), text);
    }

    // Whatever a handler throws reaches the one handler through a real click, is shown, and the
    // program goes on; the error is handed over before it would reach Qt's frames.
    void errorsOfHandlersAreShown_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("IoError") << 0 << "File access denied.";
        QTest::newRow("IoError, Russian")
            << 1 << QString::fromStdString(zorvane::IoErrorMessage(zorvane::kBackupIsSource)) + ".";
        QTest::newRow("ToolkitError") << 2 << "Cannot open file /tmp/письмо.rtf.";
        QTest::newRow("other") << 3 << "Failed to Load Stream.";
    }
    void errorsOfHandlersAreShown() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QPushButton button(QStringLiteral("throw"));
        int clicks = 0;
        connect(&button, &QPushButton::clicked, this, [&] {
            vcl::Run([&] {
                ++clicks;
                switch (kind) {
                    case 0:
                        throw zorvane::IoError(5);
                    case 1:
                        throw zorvane::IoError(zorvane::kBackupIsSource);
                    case 2:
                        throw ToolkitError("Cannot open file /tmp/письмо.rtf");
                    default:
                        throw std::runtime_error("Failed to Load Stream");
                }
            });
        });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::keyClick(&button, Qt::Key_Space);
        QCOMPARE(clicks, 2);
        QCOMPARE(shown_.size(), 2);
        for (const Shown& s : shown_) {
            QCOMPARE(s.caption, QStringLiteral("Zorvane"));
            QCOMPARE(s.text, text);
        }
    }

    // The wrapper alone takes an error to the application object: run outside any event, where
    // no notify() would catch what it let through.
    void theWrapperHandsTheErrorOver() {
        bool ran = false;
        vcl::Run([&ran] {
            ran = true;
            throw zorvane::IoError(5);
        });
        QVERIFY(ran);
        QCOMPARE(shown_.size(), 1);
        QCOMPARE(shown_[0].caption, QStringLiteral("Zorvane"));
        QCOMPARE(shown_[0].text, QStringLiteral("File access denied."));
    }

    // What escapes every handler's wrapper is still caught where Qt hands the event over.
    void lastResortInNotify() {
        class Throwing : public QObject {
        protected:
            bool event(QEvent*) override { throw zorvane::IoError(5); }
        } receiver;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&receiver, &event);
        QCOMPARE(shown_.size(), 1);
        QCOMPARE(shown_[0].text, QStringLiteral("File access denied."));
    }

    void theRealBox() {
        seams::errorBox = nullptr;
        QPushButton button(QStringLiteral("throw"));
        connect(&button, &QPushButton::clicked, this,
                [] { vcl::Run([] { throw zorvane::IoError(2); }); });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        bool seen = false;
        int width = 0;
        QAccessible::Role role = QAccessible::NoRole;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            seen = true;
            QCOMPARE(box->windowTitle(), QStringLiteral("Zorvane"));
            QCOMPARE(box->text(), QStringLiteral("File not found."));
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            width = box->width();
            role = QAccessible::queryAccessibleInterface(box)->role();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        QTest::mouseClick(&button, Qt::LeftButton);
        QVERIFY(seen);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        // A short message leaves room for the whole title in a window manager's title bar: the
        // title in the bold title font, beside four buttons as tall as a title bar.
        QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        font.setBold(true);
        const int title = QFontMetrics(font).horizontalAdvance(QStringLiteral("Zorvane"));
        const int buttons = 4 * QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
        QVERIFY2(width >= title + buttons,
                 qPrintable(QStringLiteral("%1 < %2 + %3").arg(width).arg(title).arg(buttons)));
        // Read by a screen reader as an alert: a box that tells of an error, read out at once.
        QCOMPARE(role, QAccessible::AlertMessage);
    }

    // Run creates the three windows, shows the main one where it was laid out, and returns when
    // the main window closes. The About window and the viewer are made once the main window is
    // on the screen, unasked (About's scroll runs from the start), and not before it is drawn.
    void runUntilTheMainWindowCloses() {
        bool checked = false;
        FirstExposure exposure;
        qApp->installEventFilter(&exposure);
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(exposure.seen);
            QVERIFY2(!exposure.secondMade, "a secondary window was made before the first frame");
            QTRY_VERIFY(Form2.Made() && Form3.Made());
            QVERIFY(Form2->Timer1->isActive());
            QVERIFY(Form1 != nullptr && Form2 != nullptr && Form3 != nullptr);
            QVERIFY(Form1->isVisible());
            QCOMPARE(Form1->pos(), QPoint(362, 96));
            QVERIFY(!Form2->isVisible() && !Form3->isVisible());
            QCOMPARE(Form2->windowTitle(), QStringLiteral("О программе"));
            QCOMPARE(Form3->windowTitle(), QStringLiteral("Просмотр файла"));
            checked = true;
            QTest::mouseClick(Form1->BtnClose, Qt::LeftButton);
        });
        QTimer::singleShot(5000, this, [] { QApplication::exit(1); });  // a hang fails
        QCOMPARE(App()->Run(), 0);
        QVERIFY(checked);
        QVERIFY(Form1 != nullptr && !Form1->isVisible());
    }

    // The form base as the secondary windows use it: centred on the main window at the first
    // showing, never off the screen's top left, then where it was last left.
    void placementOfSecondaryWindows() {
        App()->CreateForms();
        Form1->move(362, 96);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        TForm window(QStringLiteral("second"), 297, 259, TForm::Placement::MainFormCenter, Form1);
        TForm corner(QStringLiteral("corner"), 297, 259, TForm::Placement::MainFormCenter, Form1);
        testing::CheckPlacement(&window, &corner);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(corner.size(), QSize(297, 259));
        QCOMPARE(corner.minimumSize(), corner.maximumSize());
        QVERIFY(!(corner.windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    // Return and keypad Enter press the focused button, as Space does; Esc does nothing; a
    // focused check box is not pressed by Enter.
    void enterPressesTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("onCheckBox");
        QTest::addColumn<int>("clicks");
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << false << 1;
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << 1;
        QTest::newRow("Space") << int(Qt::Key_Space) << 0 << false << 1;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0 << false << 0;
        QTest::newRow("Return on the check box") << int(Qt::Key_Return) << 0 << true << 0;
    }
    void enterPressesTheFocusedButton() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, onCheckBox);
        QFETCH(int, clicks);
        TForm window(QStringLiteral("keys"), 200, 100, TForm::Placement::Designed);
        auto* button = new TBitBtn(QStringLiteral("press"), &window);
        auto* other = new TBitBtn(QStringLiteral("other"), &window);
        auto* box = new QCheckBox(QStringLiteral("box"), &window);
        other->move(0, 40);
        box->move(0, 70);
        int pressed = 0;
        int otherPressed = 0;
        bool toggled = false;
        connect(button, &QPushButton::clicked, this, [&] { ++pressed; });
        connect(other, &QPushButton::clicked, this, [&] { ++otherPressed; });
        connect(box, &QCheckBox::toggled, this, [&] { toggled = true; });
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* focused = onCheckBox ? static_cast<QWidget*>(box) : button;
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(pressed, clicks);
        QCOMPARE(otherPressed, 0);
        QCOMPARE(toggled, onCheckBox && key == Qt::Key_Space);
        QVERIFY(window.isVisible());
    }

    // The viewer's button takes Return and keypad Enter like every window's.
    void enterInTheViewer_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << 0;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void enterInTheViewer() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        App()->CreateForms();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QTemporaryDir dir;
        Form1->FilePath = testing::WriteFile(dir, "view.txt", "text\r\n");
        Form1->ShortName = QStringLiteral("view.txt");
        Form1->SizeText = QStringLiteral("6");
        Form1->Encoding = QStringLiteral("Fail");
        bool closedByKey = false;
        testing::ShowAndLook(Form3, [&] {
            Form3->BitBtn1->setFocus();
            QTest::keyClick(Form3->BitBtn1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            closedByKey = !Form3->isVisible();
        });
        QVERIFY(closedByKey);
        QVERIFY(shown_.isEmpty());
    }

    // An error of the activation hook is shown like any handler's; the window stays up until
    // it is closed.
    void errorOfTheActivationHook() {
        TForm window(QStringLiteral("hook"), 100, 100, TForm::Placement::Designed);
        bool upAfterError = false;
        window.OnActivate = [&] {
            QTimer::singleShot(0, &window, [&] {
                upAfterError = window.isVisible();
                window.close();
            });
            throw ToolkitError("Failed to Load Stream");
        };
        window.ShowModal();
        QCOMPARE(shown_.size(), 1);
        QCOMPARE(shown_[0].text, QStringLiteral("Failed to Load Stream."));
        QVERIFY(upAfterError);
    }
};

ZORVANE_WINDOW_TEST_MAIN(ApplicationTest)

#include "ApplicationTest.moc"
