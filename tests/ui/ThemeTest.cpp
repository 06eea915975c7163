// Mouse moves as window-system events, so that the About window's address sees the mouse come.
#define QTEST_QPA_MOUSE_HANDLING

#include <QApplication>
#include <QColor>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "TestMain.h"
#include "WindowTesting.h"
#include "app/Application.h"
#include "ui/Seams.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

// The windows' colours read as they were laid out whatever the desktop's theme: run once with
// none and once with a dark one (ZORVANE_TEST_THEME names the style it brings).
namespace {

// The relative luminance of a colour, and the contrast of two, as the web's accessibility
// guidelines measure them: 1:1 for equal colours, 21:1 for black on white.
double Luminance(const QColor& colour) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The ink of a text drawn in `image` on `face` within `area`: the pixel that stands out most.
QColor Ink(const QImage& image, const QRect& area, const QColor& face) {
    QColor ink = face;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (Contrast(pixel, face) > Contrast(ink, face)) {
                ink = pixel;
            }
        }
    }
    return ink;
}

bool Bluish(const QColor& c) {
    return c.blue() - std::max(c.red(), c.green()) > 90;
}
bool Reddish(const QColor& c) {
    return c.red() - std::max(c.green(), c.blue()) > 90;
}

// Black text and the blue of the detected code page read as body text must (4.5:1); the red of
// the notices is Windows' pure red, which on the light face is 3.5:1 as designed, and is held to
// the 3:1 of large or bold text.
constexpr double kText = 4.5;
constexpr double kRed = 3.0;

}  // namespace

class ThemeTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString chosen_;
    std::optional<QImage> duringNotice_;
    std::uint64_t now_ = 0;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString theme = qEnvironmentVariable("ZORVANE_TEST_THEME");
        if (!theme.isEmpty()) {
            // The desktop's theme is in force: its style draws the windows.
            QCOMPARE(QApplication::style()->name(), theme);
        }
        seams::fileDialog = [this](QWidget*, const QString&, const QString&, const QString&) {
            return chosen_;
        };
        // The notice is drawn before its pause; the pause reads the clock.
        seams::clock = [this] {
            if (!duringNotice_ && Form1->BtnView->text().endsWith(u'!')) {
                duringNotice_ = Form1->BtnView->grab().toImage();
            }
            return now_ += 100;
        };
        static_cast<TApplication*>(qApp)->CreateForms();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    // The face is light, as the windows were laid out; black captions and the blue of the
    // detected code page read on it.
    void mainWindow() {
        const QColor face = vcl::clBtnFace();
        QVERIFY2(Luminance(face) > 0.6, qPrintable(face.name()));
        QCOMPARE(Form1->palette().color(QPalette::Window), face);
        // "Привет, мама" in DOS bytes: "Dos-Win" turns blue.
        chosen_ = testing::WriteFile(dir_, QStringLiteral("dos.txt"),
                                     QByteArray::fromHex("8fe0a8a2a5e22c20aca0aca00d0a"));
        QTest::mouseClick(Form1->BtnView, Qt::LeftButton);
        QCOMPARE(vcl::FontColor(Form1->Button1), vcl::clBlue);
        for (TBitBtn* button : {Form1->Button1, Form1->Button2, Form1->BtnView}) {
            const QImage image = button->grab().toImage();
            const QColor drawnFace = image.pixelColor(4, image.height() / 2);
            QVERIFY2(Contrast(drawnFace, face) < 1.3,
                     qPrintable(button->text() + ": face " + drawnFace.name()));
            const QColor ink = Ink(image, image.rect().adjusted(4, 4, -4, -4), drawnFace);
            QVERIFY2(Contrast(ink, drawnFace) >= kText,
                     qPrintable(QStringLiteral("%1: %2 on %3, %4:1")
                                    .arg(button->text(), ink.name(), drawnFace.name())
                                    .arg(Contrast(ink, drawnFace), 0, 'f', 2)));
            QCOMPARE(Bluish(ink), button == Form1->Button1);
        }
        QVERIFY(Contrast(QToolTip::palette().color(QPalette::ToolTipText),
                         QToolTip::palette().color(QPalette::ToolTipBase)) >= kText);
    }

    void redNotice() {
        chosen_ = dir_.filePath(QStringLiteral("missing.txt"));
        duringNotice_.reset();
        QTest::mouseClick(Form1->BtnView, Qt::LeftButton);
        QVERIFY(duringNotice_.has_value());
        const QColor face = duringNotice_->pixelColor(4, duringNotice_->height() / 2);
        const QColor ink = Ink(*duringNotice_, duringNotice_->rect().adjusted(4, 4, -4, -4), face);
        QVERIFY2(Reddish(ink) && Contrast(ink, face) >= kRed,
                 qPrintable(QStringLiteral("%1 on %2").arg(ink.name(), face.name())));
    }

    // About's lines, its address in the desktop's colour and in blue under the mouse.
    void aboutWindow() {
        testing::ShowAndLook(Form2, [] {
            const QImage panel = Form2->Panel1->grab().toImage();
            const QColor face = panel.pixelColor(3, 3);
            QVERIFY2(Luminance(face) > 0.6, qPrintable(face.name()));
            for (QLabel* line : {Form2->Label1, Form2->Label3, Form2->Label4, Form2->Label6}) {
                const QImage image = line->grab().toImage();
                const QColor ink = Ink(image, image.rect(), face);
                QVERIFY2(
                    Contrast(ink, face) >= kText,
                    qPrintable(
                        QStringLiteral("%1: %2 on %3").arg(line->text(), ink.name(), face.name())));
            }
            QTest::mouseMove(Form2, Form2->Label6->mapTo(Form2, QPoint(20, 6)));
            QTRY_COMPARE(vcl::FontColor(Form2->Label6), vcl::clBlue);
            const QImage hovered = Form2->Label6->grab().toImage();
            const QColor ink = Ink(hovered, hovered.rect(), face);
            QVERIFY2(Bluish(ink) && Contrast(ink, face) >= kText, qPrintable(ink.name()));
        });
    }

    // The error box is a window of its own: it takes the application's palette.
    void messageBox() {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Zorvane"),
                        QStringLiteral("File access denied."), QMessageBox::Ok, Form1);
        const QPalette palette = box.palette();
        QVERIFY(Luminance(palette.color(QPalette::Window)) > 0.6);
        QVERIFY(Contrast(palette.color(QPalette::WindowText), palette.color(QPalette::Window)) >=
                kText);
    }
};

ZORVANE_WINDOW_TEST_MAIN(ThemeTest)

#include "ThemeTest.moc"
