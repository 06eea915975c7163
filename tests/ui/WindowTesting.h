#pragma once

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QPalette>
#include <QPoint>
#include <QScopeGuard>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#include "ui/Colors.h"
#include "ui/Form.h"
#include "ui/Unit1.h"
#include "ui/Unit1Layout.h"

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

// What every window shares: its caption, a fixed client size, system menu and minimise only,
// the panel colour and the dialog font.
inline void CheckWindowSettings(const TForm* form, const QString& caption, const QSize& client) {
    QCOMPARE(form->windowTitle(), caption);
    QCOMPARE(form->size(), client);
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(form->palette().color(QPalette::Window), vcl::clBtnFace());
    QCOMPARE(form->font().family(), QStringLiteral("MS Sans Serif"));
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
    const QRect main = Form1->frameGeometry();
    const QSize frame = main.size() - Form1->size();
    const QSize client = form->size();
    QPoint first;
    ShowAndLook(form, [&] {
        first = form->pos();
        form->move(40, 50);
    });
    QCOMPARE(first, QPoint(main.x() + (main.width() - client.width() - frame.width()) / 2,
                           main.y() + (main.height() - client.height() - frame.height()) / 2));
    Form1->move(600, 400);
    QPoint second;
    ShowAndLook(form, [&] { second = form->pos(); });
    QCOMPARE(second, QPoint(40, 50));

    Form1->move(0, 0);
    QPoint third;
    ShowAndLook(corner, [&] { third = corner->pos(); });
    Form1->move(unit1::kPlace);
    QCOMPARE(third, QPoint(0, 0));
}

}  // namespace testing
