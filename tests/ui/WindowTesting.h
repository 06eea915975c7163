#pragma once

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QFontDatabase>
#include <QPalette>
#include <QPoint>
#include <QScopeGuard>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <functional>
#include <memory>

#include "ui/Colors.h"
#include "ui/Form.h"
#include "ui/Unit1.h"

// What the windows' tests share.
namespace testing {

inline QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

// The family the windows ask for: "MS Sans Serif" where it is installed, else the first installed
// of its stand-ins (FontsTest), by name; "MS Sans Serif" where none is either.
inline QString DialogFamily() {
    const QStringList installed = QFontDatabase::families();
    for (const char* family : {"MS Sans Serif", "Liberation Sans", "Arimo", "FreeSans"}) {
        if (installed.contains(QLatin1String(family), Qt::CaseInsensitive)) {
            return QLatin1String(family);
        }
    }
    return QStringLiteral("MS Sans Serif");
}

// What every window shares: its caption, a fixed client size, system menu and minimise only,
// the panel colour and the dialog font.
inline void CheckWindowSettings(const TForm* form, const QString& caption, const QSize& client) {
    QCOMPARE(form->windowTitle(), caption);
    QCOMPARE(form->size(), client);
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(form->palette().color(QPalette::Window), vcl::clBtnFace());
    QCOMPARE(form->font().family(), DialogFamily());
    QCOMPARE(form->font().pixelSize(), 11);
}

// Shows `window` modally, runs `look` once it is up, then closes it.
inline void ShowAndLook(TForm* window, const std::function<void()>& look) {
    QTimer::singleShot(0, window, [window, look] {
        const auto close = qScopeGuard([window] { window->close(); });
        look();
    });
    window->ShowModal();
}

// The screen the run was given, in the device's pixels ("1024x768" in ZORVANE_TEST_SCREEN, with
// the offscreen platform's configuration file and QT_SCALE_FACTOR beside it); empty when none.
inline QSize GivenScreen() {
    const QStringList size = qEnvironmentVariable("ZORVANE_TEST_SCREEN").split(u'x');
    return size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
}

// A window's frame in the device's pixels, as Qt hands it to the window system: its place and
// its size each scaled and rounded on its own.
inline QRect DeviceFrame(const QWidget* window) {
    const qreal scale = window->devicePixelRatioF();
    const QRect frame = window->frameGeometry();
    return QRect(qRound(frame.x() * scale), qRound(frame.y() * scale),
                 qRound(frame.width() * scale), qRound(frame.height() * scale));
}

// Where a secondary window goes at its first showing: centred on the main window, its frame
// included, a negative left or top becoming 0.
inline QPoint CentredOnTheMainWindow(const QWidget* form) {
    const QRect main = Form1->frameGeometry();
    const QSize frame = main.size() - Form1->size();
    const QSize outer = form->size() + frame;
    return {std::max(0, main.x() + (main.width() - outer.width()) / 2),
            std::max(0, main.y() + (main.height() - outer.height()) / 2)};
}

// The window, its frame included, lies wholly in its screen's available area, in Qt's pixels and
// in the device's; where it would lie so at `wanted`, it stands there, and where not, it
// is moved just enough: to the edge it would cross. At a fractional scale a pixel more may be
// kept from the right and bottom edges, where rounding could cross them.
inline void CheckKeptOnScreen(const QWidget* window, const QPoint& wanted) {
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QString where = QStringLiteral("frame %1,%2 %3x%4, wanted at %5,%6, on %7,%8 %9x%10")
                              .arg(frame.x())
                              .arg(frame.y())
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(wanted.x())
                              .arg(wanted.y())
                              .arg(area.x())
                              .arg(area.y())
                              .arg(area.width())
                              .arg(area.height());
    QVERIFY2(area.contains(frame), qPrintable(where));
    if (const QSize device = GivenScreen(); !device.isEmpty()) {
        const QRect shown = DeviceFrame(window);
        QVERIFY2(QRect(QPoint(0, 0), device).contains(shown),
                 qPrintable(where + QStringLiteral("; on the device %1,%2 %3x%4")
                                        .arg(shown.x())
                                        .arg(shown.y())
                                        .arg(shown.width())
                                        .arg(shown.height())));
    }
    const qreal scale = window->devicePixelRatioF();
    const int slack = scale != std::floor(scale) ? 1 : 0;
    const auto axis = [slack](int at, int want, int length, int first, int room) {
        if (want < first) {
            return at == first;
        }
        if (want + length <= first + room) {
            return at <= want && at >= want - slack;
        }
        return at < want && at + length >= first + room - slack;
    };
    // A place is the window's, as pos() gives it; its frame lies around it.
    const QPoint want = wanted + (frame.topLeft() - window->pos());
    QVERIFY2(axis(frame.x(), want.x(), frame.width(), area.x(), area.width()), qPrintable(where));
    QVERIFY2(axis(frame.y(), want.y(), frame.height(), area.y(), area.height()), qPrintable(where));
}

// Secondary windows of one kind, each made by `make` and shown for the first time over the main
// window at its place and at the corners of the screen: each is centred on it and kept on the
// screen. The main window goes back where it was.
inline void CheckKeptOnScreenOverTheMainWindow(
    const std::function<std::unique_ptr<TForm>()>& make) {
    const QPoint home = Form1->pos();
    const auto back = qScopeGuard([home] { Form1->move(home); });
    const QRect area = Form1->screen()->availableGeometry();
    const QSize outer = Form1->frameGeometry().size();
    const QList<QPoint> places = {home, area.bottomRight() - QPoint(outer.width(), outer.height()),
                                  QPoint(area.right() - outer.width(), area.top()),
                                  QPoint(area.left(), area.bottom() - outer.height())};
    for (const QPoint& place : places) {
        Form1->move(place);
        const std::unique_ptr<TForm> form = make();
        const QPoint wanted = CentredOnTheMainWindow(form.get());
        ShowAndLook(form.get(), [&] { CheckKeptOnScreen(form.get(), wanted); });
        if (QTest::currentTestFailed()) {
            return;
        }
    }
}

// A secondary window is owned by the main window, so that the program has one entry in the
// taskbar and the window manager keeps it over the main window and minimises the two together:
// its native window is transient for the main window's. It still shows modally.
inline void CheckOwnedByTheMainWindow(TForm* form) {
    QCOMPARE(form->parentWidget(), static_cast<QWidget*>(Form1));
    QVERIFY(form->isWindow());
    bool looked = false;
    ShowAndLook(form, [&] {
        QVERIFY(form->windowHandle() != nullptr && Form1->windowHandle() != nullptr);
        QCOMPARE(form->windowHandle()->transientParent(), Form1->windowHandle());
        QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(form));
        QCOMPARE(form->windowModality(), Qt::ApplicationModal);
        looked = true;
    });
    QVERIFY(looked);
}

// A secondary window: centred on the main window at its first showing, where it was left at
// later ones however the main window moved, and at 0, 0 rather than off the screen's corner.
// `form` and `corner` are two windows of the same kind that have not been shown yet.
inline void CheckPlacement(TForm* form, TForm* corner) {
    const QPoint centred = CentredOnTheMainWindow(form);
    QPoint first;
    ShowAndLook(form, [&] {
        first = form->pos();
        form->move(40, 50);
    });
    QCOMPARE(first, centred);
    Form1->move(600, 400);
    QPoint second;
    ShowAndLook(form, [&] { second = form->pos(); });
    QCOMPARE(second, QPoint(40, 50));

    Form1->move(0, 0);
    QPoint third;
    ShowAndLook(corner, [&] { third = corner->pos(); });
    Form1->move(362, 96);
    QCOMPARE(third, QPoint(0, 0));
}

}  // namespace testing
