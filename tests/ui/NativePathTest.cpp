#include <QTest>

#include <filesystem>
#include <string>

#include "ui/NativePath.h"

// File names as bytes: every name goes to the window layer and back unchanged, and is shown
// readably where it is not UTF-8.
class NativePathTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesGoAndComeBack_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("readable");
        QTest::newRow("ASCII") << QByteArray("/tmp/a b.txt") << "/tmp/a b.txt";
        QTest::newRow("UTF-8") << QByteArray("/tmp/письмо.txt") << "/tmp/письмо.txt";
        QTest::newRow("4-byte UTF-8") << QByteArray("\xF0\x9F\x98\x80.txt") << "😀.txt";
        QTest::newRow("DOS name") << QByteArray("/tmp/\xAF\xA8\xE1\xEC\xAC\xAE.txt")
                                  << "/tmp/письмо.txt";
        QTest::newRow("Windows name")
            << QByteArray("/tmp/\xEE\xF2\xF7\xB8\xF2.txt") << "/tmp/отчёт.txt";
        QTest::newRow("DOS capitals") << QByteArray("\x8F\x88\x91\x9C\x8C\x8E.TXT") << "ПИСЬМО.TXT";
        QTest::newRow("Windows capitals") << QByteArray("\xCE\xD2\xD7\xA8\xD2.TXT") << "ОТЧЁТ.TXT";
        // A Windows name holding a pair that is UTF-8 by chance ("ла" is 0xEB 0xE0): the whole
        // name is decoded in the one code page.
        QTest::newRow("Windows name, part UTF-8 by chance")
            << QByteArray("\xE3\xEB\xE0\xE2\xE0.txt") << "глава.txt";
        QTest::newRow("folder and file in code pages")
            << QByteArray("/\xEF\xE0\xEF\xEA\xE0/\xAF\xA8\xE1\xEC\xAC\xAE") << "/папка/письмо";
        // Forms that are not UTF-8 characters stay bytes, however they read: an overlong "/"
        // is no separator.
        QTest::newRow("overlong slash") << QByteArray(
                                               "a\xC0\xAF"
                                               "b")
                                        << QString();
        QTest::newRow("UTF-8 of a surrogate") << QByteArray("\xED\xA0\x80") << QString();
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QString();
        QTest::newRow("cut short") << QByteArray("x\xE2\x82") << QString();
    }
    void namesGoAndComeBack() {
#ifdef Q_OS_WIN
        QSKIP("Windows names are UTF-16");
#else
        QFETCH(QByteArray, bytes);
        QFETCH(QString, readable);
        const std::filesystem::path path(bytes.toStdString());
        const QString window = WindowPath(path);
        QCOMPARE(NativePath(window).native(), path.native());
        if (!readable.isNull()) {
            QCOMPARE(ReadablePath(window), readable);
        } else {
            QVERIFY(!ReadablePath(window).contains(u'/'));
        }
        if (QString::fromUtf8(bytes).toUtf8() == bytes) {
            QCOMPARE(window, QString::fromUtf8(bytes));
        }
#endif
    }
};

QTEST_GUILESS_MAIN(NativePathTest)

#include "NativePathTest.moc"
