#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStyle>
#include <QTest>

#include "ui/Fonts.h"

// The windows were laid out for "MS Sans Serif" at 11 pixels; whatever stands in for it must set
// every fixed caption inside its control.
class FontsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { vcl::InstallFontFallback(); }

    void standInIsInstalled() {
        QCOMPARE(QFontInfo(vcl::DialogFont()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(QFontInfo(vcl::DialogFont()).pixelSize(), 11);
    }

    void captionFits_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("room");
        // Buttons leave a few pixels of frame and bevel on each side.
        const int button = 2 * 4;
        QTest::newRow("Button1") << QStringLiteral("Dos-Win") << 57 - button;
        QTest::newRow("Button2") << QStringLiteral("Win-Dos") << 57 - button;
        QTest::newRow("Button1 done") << QStringLiteral("Ok !") << 57 - button;
        QTest::newRow("BtnView") << QStringLiteral("Файл ") << 105 - button;
        QTest::newRow("BtnView missing") << QStringLiteral("Файл не найден !") << 105 - button;
        QTest::newRow("BtnView unset") << QStringLiteral("Файл не задан !") << 105 - button;
        QTest::newRow("BtnView short name") << QStringLiteral(" ... письмо.txt") << 105 - button;
        QTest::newRow("BtnAscii") << QStringLiteral("Просмотр") << 105 - button;
        QTest::newRow("BtnAbout") << QStringLiteral("О программе") << 105 - button;
        QTest::newRow("BtnClose") << QStringLiteral("Выход") << 105 - button;
        QTest::newRow("viewer BitBtn1") << QStringLiteral("Выход") << 89 - button;
        QTest::newRow("About BtnClose") << QStringLiteral("Выход") << 97 - button;
        const QStyle* style = QApplication::style();
        QTest::newRow("CheckBox1") << QStringLiteral("Сохранить bak")
                                   << 97 - style->pixelMetric(QStyle::PM_IndicatorWidth) -
                                          style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
        // The About box's lines were measured in the original face; labels have no margin.
        QTest::newRow("About Label1") << QStringLiteral("Конвертер текстовых файлов") << 151;
        QTest::newRow("About Label3") << QStringLiteral("Ответственность за использование") << 184;
        QTest::newRow("About Label4") << QStringLiteral("лежит на пользователе") << 120;
        // The longest summary runs from its left edge to the window's right edge.
        const QString summary = QStringLiteral("* 2147483647 байт. Распознанная кодировка Dos. *");
        QTest::newRow("viewer summary") << summary << 295 - (50 - int(summary.size()) / 2);
    }

    // A display name of wide letters is too wide at 11 pixels; the button sets it smaller, no
    // smaller than it must, and never below a legible size.
    void wideNamesAreSetSmaller_data() {
        QTest::addColumn<QString>("caption");
        QTest::newRow("Ж") << QStringLiteral(" ... ЖЖЖЖЖЖЖЖЖЖ");
        QTest::newRow("W") << QStringLiteral(" ... WWWWWWWWWW");
        QTest::newRow("Ш") << QStringLiteral(" ... ШШШШШШШШШШ");
    }
    void wideNamesAreSetSmaller() {
        QFETCH(QString, caption);
        const int room = 105 - 2 * 4;
        const QFont font = vcl::DialogFont();
        QVERIFY(QFontMetrics(font).horizontalAdvance(caption) > room);
        const QFont fitted = vcl::FittingFont(font, caption, room);
        const int width = QFontMetrics(fitted).horizontalAdvance(caption);
        QVERIFY2(width <= room, qPrintable(QStringLiteral("%1 px wide in %2 px at %3 px")
                                               .arg(width)
                                               .arg(room)
                                               .arg(fitted.pixelSize())));
        QFont larger = fitted;
        larger.setPixelSize(fitted.pixelSize() + 1);
        QVERIFY(QFontMetrics(larger).horizontalAdvance(caption) > room);
        QVERIFY(fitted.pixelSize() >= 8);
        QCOMPARE(fitted.family(), font.family());
    }

    void captionFits() {
        QFETCH(QString, caption);
        QFETCH(int, room);
        const int width = QFontMetrics(vcl::DialogFont()).horizontalAdvance(caption);
        QVERIFY2(width <= room,
                 qPrintable(QStringLiteral("%1 px wide in %2 px").arg(width).arg(room)));
    }
};

QTEST_MAIN(FontsTest)
#include "FontsTest.moc"
