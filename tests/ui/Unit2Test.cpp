// Mouse moves as window-system events to the window under test, with the enter and leave
// events that follow from them.
#define QTEST_QPA_MOUSE_HANDLING

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>

#include "TestMain.h"
#include "Version.h"
#include "WindowTesting.h"
#include "app/Application.h"
#include "ui/Seams.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using vcl::FontColor;

using testing::ShowAndLook;

namespace {

QList<int> Tops(const TForm2& form) {
    return {form.Label1->y(), form.Label2->y(), form.Label3->y(), form.Label4->y(),
            form.Label5->y()};
}

// Pixels of `area` in `image` that differ from the panel colour.
int Marked(const QImage& image, const QRect& area) {
    int marked = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            marked += image.pixelColor(x, y) != vcl::clBtnFace();
        }
    }
    return marked;
}

}  // namespace

class Unit2Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        static_cast<TApplication*>(QCoreApplication::instance())->CreateForms();
        Form1->move(362, 96);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    void window() {
        TForm2 form(Form1);
        testing::CheckWindowSettings(&form, QStringLiteral("О программе"), QSize(297, 259));
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(form.Panel1->frameShape(), QFrame::Panel);
        QCOMPARE(form.Panel1->frameShadow(), QFrame::Raised);
        QCOMPARE(form.BtnClose->text(), QStringLiteral("Выход"));
        QVERIFY(!form.BtnClose->isDefault() && !form.BtnClose->autoDefault());
        QCOMPARE(form.Timer1->interval(), 80);
        QVERIFY(form.Timer1->isActive());
        // A screen reader finds a dialog, not a filler.
        QCOMPARE(QAccessible::queryAccessibleInterface(&form)->role(), QAccessible::Dialog);
    }

    void components_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("box");
        QTest::addColumn<QString>("text");
        QTest::newRow("Panel1") << "Panel1"
                                << "" << QRect(24, 8, 249, 201) << "";
        QTest::newRow("Label1") << "Label1"
                                << "Panel1" << QRect(48, 24, 151, 13)
                                << "Конвертер текстовых файлов";
        QTest::newRow("Label2") << "Label2"
                                << "Panel1" << QRect(48, 48, 153, 13) << "Версия " ZORVANE_VERSION;
        QTest::newRow("Label3") << "Label3"
                                << "Panel1" << QRect(32, 72, 184, 13)
                                << "Ответственность за использование";
        QTest::newRow("Label4") << "Label4"
                                << "Panel1" << QRect(64, 96, 120, 13) << "лежит на пользователе";
        QTest::newRow("Label5") << "Label5"
                                << "Panel1" << QRect(48, 120, 153, 17) << "© Проект Zorvane, 2026";
        QTest::newRow("Panel2") << "Panel2"
                                << "Panel1" << QRect(8, 8, 233, 9) << "";
        QTest::newRow("Panel3") << "Panel3"
                                << "Panel1" << QRect(8, 152, 233, 9) << "";
        QTest::newRow("BtnClose") << "BtnClose"
                                  << "" << QRect(96, 224, 97, 25) << "Выход";
    }

    void components() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, box);
        QFETCH(QString, text);
        TForm2 form(Form1);
        const QMap<QString, QWidget*> widgets{
            {"Panel1", form.Panel1}, {"Label1", form.Label1}, {"Label2", form.Label2},
            {"Label3", form.Label3}, {"Label4", form.Label4}, {"Label5", form.Label5},
            {"Panel2", form.Panel2}, {"Panel3", form.Panel3}, {"BtnClose", form.BtnClose}};
        QWidget* widget = widgets.value(name);
        QCOMPARE(widget->parentWidget(), parent.isEmpty() ? &form : widgets.value(parent));
        QCOMPARE(widget->geometry(), box);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), text);
            QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
            // Centred in a box that cuts off what does not fit, the line must fit whole.
            QVERIFY(label->fontMetrics().horizontalAdvance(text) <= box.width());
            QVERIFY(label->fontMetrics().height() <= box.height());
        }
    }

    void strips() {
        TForm2 form(Form1);
        for (QFrame* strip : {form.Panel2, form.Panel3}) {
            QCOMPARE(strip->frameShape(), QFrame::NoFrame);
            QVERIFY(strip->autoFillBackground());
            QCOMPARE(strip->palette().color(QPalette::Window), vcl::clBtnFace());
        }
        // Lines half under the strips show only where the strips leave them.
        form.Timer1->stop();
        form.Label1->move(form.Label1->x(), 4);
        form.Label3->move(form.Label3->x(), 146);
        const QImage panel = form.Panel1->grab().toImage();
        QCOMPARE(Marked(panel, form.Panel2->geometry()), 0);
        QCOMPARE(Marked(panel, form.Panel3->geometry()), 0);
        QVERIFY(Marked(panel, QRect(48, 4, 151, 4)) > 0);
        QVERIFY(Marked(panel, QRect(32, 146, 184, 6)) > 0);
    }

    void address() {
        TForm2 form(Form1);
        QLabel* address = form.Label6;
        QCOMPARE(address->parentWidget(), form.Panel1);
        QCOMPARE(address->pos(), QPoint(64, 168));
        QCOMPARE(address->text(), QStringLiteral(ZORVANE_HOMEPAGE));
        QCOMPARE(address->size(), address->sizeHint());
        QCOMPARE(address->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(address->font().underline());
        QCOMPARE(address->font().family(), testing::DialogFamily());
        QCOMPARE(address->font().pixelSize(), 11);
        QCOMPARE(FontColor(address), vcl::clBackground());
    }

    // Moving the mouse onto the address turns it blue, and it stays so while the mouse rests
    // there or clicks; leaving turns it back.
    void addressUnderTheMouse() {
        TForm2 form(Form1);
        ShowAndLook(&form, [&] {
            QLabel* address = form.Label6;
            QTest::mouseMove(form.Panel1, QPoint(10, 190));
            QCOMPARE(FontColor(address), vcl::clBackground());
            QTest::mouseMove(address, QPoint(5, 5));
            QCOMPARE(FontColor(address), vcl::clBlue);
            QTest::mouseMove(address, QPoint(20, 6));
            QCOMPARE(FontColor(address), vcl::clBlue);
            QTest::mouseClick(address, Qt::LeftButton, {}, QPoint(20, 6));
            QCOMPARE(FontColor(address), vcl::clBlue);
            QVERIFY(form.isVisible());
            QTest::mouseMove(form.Panel1, QPoint(10, 190));
            QCOMPARE(FontColor(address), vcl::clBackground());
        });
    }

    // Esc does nothing; the focused "Выход" is pressed by a click, Space, Return or keypad Enter.
    void keysOfTheWindow_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("click") << 0 << 0;
        QTest::newRow("Space") << int(Qt::Key_Space) << 0;
        QTest::newRow("Return") << int(Qt::Key_Return) << 0;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void keysOfTheWindow() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TForm2 form(Form1);
        bool upAfterEscape = false;
        bool closedByButton = false;
        ShowAndLook(&form, [&] {
            form.BtnClose->setFocus();
            QTest::keyClick(&form, Qt::Key_Escape);
            QTest::keyClick(form.BtnClose, Qt::Key_Escape);
            upAfterEscape = form.isVisible();
            if (key == 0) {
                QTest::mouseClick(form.BtnClose, Qt::LeftButton);
            } else {
                QTest::keyClick(form.BtnClose, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            }
            closedByButton = !form.isVisible();
        });
        QVERIFY(upAfterEscape);
        QVERIFY(closedByButton);
    }

    void moveText() {
        TForm2 form(Form1);
        form.Timer1->stop();
        const QList<int> start{24, 48, 72, 96, 120};
        QCOMPARE(Tops(form), start);
        QList<QRect> boxes;
        for (const QObject* child : form.Panel1->children()) {
            boxes << qobject_cast<const QWidget*>(child)->geometry();
        }
        for (int tick = 1; tick <= 139; ++tick) {
            form.MoveText();
            for (int top : Tops(form)) {
                QVERIFY(top >= 7 && top <= 145);
            }
            if (tick == 17) {
                QCOMPARE(Tops(form), QList<int>({7, 31, 55, 79, 103}));
            }
            if (tick == 18) {
                QCOMPARE(Tops(form), QList<int>({145, 30, 54, 78, 102}));
            }
            if (tick == 42) {
                QCOMPARE(Tops(form), QList<int>({121, 145, 30, 54, 78}));
            }
        }
        // A whole cycle brings every line back to where it started; nothing else moved.
        for (int i = 0; const QObject* child : form.Panel1->children()) {
            QCOMPARE(qobject_cast<const QWidget*>(child)->geometry(), boxes[i++]);
        }
    }

    // The scroll runs from the window's making, shown or not.
    void timerRunsWhileHidden() {
        TForm2 form(Form1);
        QVERIFY(!form.isVisible());
        QTRY_VERIFY(form.Label1->y() < 24);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.Label6->pos(), QPoint(64, 168));
    }

    // First showing centred on the main window, later ones where the window was left.
    void remembersItsPlace() {
        TForm2 form(Form1);
        TForm2 corner(Form1);
        testing::CheckPlacement(&form, &corner);
    }

    // Centred on the main window where that lies on the screen, else moved just enough onto it.
    void keptOnTheScreen() {
        testing::CheckKeptOnScreenOverTheMainWindow([] { return std::make_unique<TForm2>(Form1); });
    }

    void ownedByTheMainWindow() { testing::CheckOwnedByTheMainWindow(Form2); }
};

ZORVANE_WINDOW_TEST_MAIN(Unit2Test)

#include "Unit2Test.moc"
