#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>

#include "WindowTesting.h"
#include "app/Application.h"
#include "ui/PlainTextView.h"
#include "ui/Seams.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"
#include "ui/Words.h"

using testing::ShowAndLook;

namespace {

// "Привет, мама" in each code page.
const QByteArray kDosText = QByteArray::fromHex("8fe0a8a2a5e22c20aca0aca00d0a");
const QByteArray kWinText = QByteArray::fromHex("cff0e8e2e5f22c20ece0ece00d0a");

// Bytes in the code page plain text is shown in: Windows-1251 by name where Qt knows code pages
// by name; on Windows, whose Qt knows none, the ANSI code page, 1251 on a Russian system.
QString AsWindows1251(QByteArrayView bytes) {
#ifdef Q_OS_WIN
    QStringDecoder decode(QStringDecoder::System);
#else
    QStringDecoder decode("windows-1251");
#endif
    return decode(bytes);
}

// What the viewer shows: the lines of the box in use, joined by "\n".
QString Shown(const TForm3* form) {
    if (form->Box() == form->Memo1) {
        return form->Memo1->toPlainText();
    }
    QStringList lines;
    for (QTextBlock b = form->RichEdit1->document()->begin(); b.isValid(); b = b.next()) {
        lines << b.text();
    }
    return lines.join(u'\n');
}

// The text at the top left of the box in use.
QString TopText(TForm3* form) {
    if (form->Box() == form->Memo1) {
        const QTextLayout* layout = form->Memo1->layoutOf(form->Memo1->topPiece());
        const QTextLine line = layout->lineAt(form->Memo1->topLine());
        return layout->text().mid(line.textStart(), line.textLength());
    }
    return form->RichEdit1->cursorForPosition({4, 4}).block().text();
}

// The height of a line of the text in the box in use.
int LineHeight(TForm3* form) {
    if (form->Box() == form->Memo1) {
        return qRound(form->Memo1->layoutOf(0)->lineAt(0).height());
    }
    const QTextDocument* document = form->RichEdit1->document();
    return qRound(document->documentLayout()->blockBoundingRect(document->begin()).height());
}

// The format of the first character of `word`'s first occurrence in the box.
QTextCharFormat FormatOf(const QTextEdit* box, const QString& word) {
    const QTextCursor found = box->document()->find(word, 0, QTextDocument::FindCaseSensitively);
    if (found.isNull()) {
        return {};
    }
    QTextCursor cursor(found);
    cursor.setPosition(found.selectionStart() + 1);
    return cursor.charFormat();
}

// A book as a word processor saves it, its letters as \\uN and the Windows-1251 byte:
// 3,684 paragraphs of 435 letters, each starting with its number.
QString BookWords(int paragraph) {
    static const QStringList words = QStringLiteral(
                                         "губерний сельского хозяйства земля крестьяне уезд "
                                         "волость помещик урожай хлеб поле дорога река")
                                         .split(u' ');
    QString text;
    for (int i = paragraph; text.size() < 430; i = i * 7 + 3) {
        text += words[i % words.size()] + u' ';
        i %= 100003;
    }
    return text.left(430);
}

QByteArray Book() {
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0\\fs24\n";
    for (int paragraph = 1; paragraph <= 3684; ++paragraph) {
        rtf += "\\pard\\plain\\f0\\fs24 " + QByteArray::number(paragraph) + ". ";
        for (const QChar c : BookWords(paragraph)) {
            if (c == u' ') {
                rtf += ' ';
                continue;
            }
            // А-я are 0xC0-0xFF in Windows-1251 (Qt on Windows knows no code page by name).
            rtf += "\\u" + QByteArray::number(c.unicode()) + "\\'" +
                   QByteArray::number(0xC0 + c.unicode() - 0x410, 16);
        }
        rtf += "\\par\n";
    }
    return rtf + "}";
}

// The form of "байт" a count takes, as Russian grammar has it: a last digit 2 to 4 takes
// "байта", but in 12 to 14.
QString ByteWordAfter(qint64 count) {
    const bool few =
        count % 10 >= 2 && count % 10 <= 4 && !(count % 100 >= 12 && count % 100 <= 14);
    return few ? QStringLiteral("байта") : QStringLiteral("байт");
}

}  // namespace

class Unit3Test : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QStringList errors_;

    QString Write(const QString& name, const QByteArray& bytes) {
        return testing::WriteFile(dir_, name, bytes);
    }

    // The main window's state after it chose and checked `path`.
    static void Choose(const QString& path, const QString& encoding = QStringLiteral("Win"),
                       const QString& shortName = QStringLiteral("file.txt")) {
        Form1->FilePath = path;
        Form1->ShortName = shortName;
        Form1->SizeText = QString::number(QFileInfo(path).size());
        Form1->Encoding = encoding;
    }

    // Shows the viewer on `path` and returns what its box shows.
    QString View(const QString& path) {
        Choose(path);
        QString shown;
        ShowAndLook(Form3, [&] {
            shown = Shown(Form3);
            QVERIFY(Form3->Box()->isVisible());
            QCOMPARE(QApplication::focusWidget(), Form3->Box());
        });
        return shown;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        seams::errorBox = [this](const QString&, const QString& text) { errors_ << text; };
        static_cast<TApplication*>(QCoreApplication::instance())->CreateForms();
        Form1->move(362, 96);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    void init() { errors_.clear(); }

    void laidOutAsDesigned() {
        TForm3 form(Form1);
        testing::CheckWindowSettings(&form, QStringLiteral("Просмотр файла"), QSize(295, 258));
        if (QTest::currentTestFailed()) {
            return;
        }

        QCOMPARE(form.Label1->text(), QStringLiteral("Инфо :"));
        QCOMPARE(form.Label1->pos(), QPoint(8, 8));
        QCOMPARE(form.Label1->size(), form.Label1->sizeHint());
        QCOMPARE(form.BitBtn1->geometry(), QRect(104, 224, 89, 25));
        QCOMPARE(form.BitBtn1->text(), QStringLiteral("Выход"));
        QVERIFY(!form.BitBtn1->isDefault() && !form.BitBtn1->autoDefault());
        QCOMPARE(form.RichEdit1->geometry(), QRect(8, 32, 273, 185));
        QCOMPARE(form.RichEdit1->toPlainText(), QStringLiteral("RichEdit1"));
        QVERIFY(form.RichEdit1->isReadOnly());
        QCOMPARE(form.RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(form.RichEdit1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(form.RichEdit1->lineWrapMode(), QTextEdit::WidgetWidth);

        // Tab order: the box, then the button; the box for plain text, hidden until a plain
        // text is shown, stands where the other one does, in its place in the chain too.
        QVERIFY(form.Memo1->isHidden());
        QCOMPARE(form.Memo1->geometry(), form.RichEdit1->geometry());
        QCOMPARE(form.Memo1->frameStyle(), form.RichEdit1->frameStyle());
        const auto next = [](QWidget* w) {
            do {
                w = w->nextInFocusChain();
            } while (w->focusPolicy() == Qt::NoFocus);
            return w;
        };
        QCOMPARE(next(&form), form.RichEdit1);
        QCOMPARE(next(form.RichEdit1), form.Memo1);
        QCOMPARE(next(form.Memo1), form.BitBtn1);
    }

    void summary_data() {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("left");
        QTest::newRow("Dos") << "Dos"
                             << "* 1234 байт. Распознанная кодировка Dos. *" << 29;
        QTest::newRow("Win") << "Win"
                             << "* 1234 байт. Распознанная кодировка Win. *" << 29;
        QTest::newRow("Fail") << "Fail"
                              << "* 1234 байт. Кодировка не распознана. *" << 31;
    }

    void summary() {
        QFETCH(QString, encoding);
        QFETCH(QString, summary);
        QFETCH(int, left);
        QCOMPARE(summary.size(), encoding == "Fail" ? 39 : 42);
        Choose(Write("summary.txt", QByteArray(1234, 'a')), encoding,
               QStringLiteral("C:\\...\\sum.txt"));
        ShowAndLook(Form3, [&] {
            QCOMPARE(Form3->windowTitle(), QStringLiteral("Файл : C:\\...\\sum.txt"));
            QCOMPARE(Form3->Label1->text(), summary);
            QCOMPARE(Form3->Label1->pos(), QPoint(left, 8));
            QCOMPARE(Form3->Label1->size(), Form3->Label1->sizeHint());
        });
        QVERIFY(errors_.isEmpty());
    }

    void keysOfTheWindow() {
        Choose(Write("keys.txt", kWinText));
        bool closedByButton = false;
        ShowAndLook(Form3, [&] {
            QCOMPARE(QApplication::focusWidget(), Form3->Memo1);
            QTest::keyClick(Form3->Memo1, Qt::Key_Escape);
            QVERIFY(Form3->isVisible());
            QTest::keyClick(Form3->Memo1, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), Form3->BitBtn1);
            QTest::keyClick(Form3->BitBtn1, Qt::Key_Escape);
            QVERIFY(Form3->isVisible());
            QTest::mouseClick(Form3->BitBtn1, Qt::LeftButton);
            closedByButton = !Form3->isVisible();
        });
        QVERIFY(closedByButton);
    }

    // Each showing puts the keys in the text, whichever box shows it and wherever they were
    // when the window last closed: PgDn scrolls, Space does not press the button.
    void focusInTheTextAtEachShowing_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QByteArray lines;
        for (int i = 0; i < 300; ++i) {
            lines += "line " + QByteArray::number(i) + "\r\n";
        }
        QByteArray paragraphs = "{\\rtf1 ";
        for (int i = 0; i < 300; ++i) {
            paragraphs += "line " + QByteArray::number(i) + "\\par ";
        }
        QTest::newRow("plain, then plain") << lines << lines;
        QTest::newRow("RTF, then plain") << paragraphs << lines;
        QTest::newRow("plain, then RTF") << lines << paragraphs;
    }

    void focusInTheTextAtEachShowing() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        Choose(Write("first.txt", first));
        ShowAndLook(Form3, [&] {
            Form3->BitBtn1->setFocus();
            QTest::keyClick(Form3->BitBtn1, Qt::Key_Space);
        });
        Choose(Write("second.txt", second));
        bool upAfterSpace = false;
        ShowAndLook(Form3, [&] {
            QWidget* box = Form3->Box();
            QCOMPARE(QApplication::focusWidget(), box);
            const QString topBefore = TopText(Form3);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
            QVERIFY(TopText(Form3) != topBefore);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            upAfterSpace = Form3->isVisible();
        });
        QVERIFY(upAfterSpace);
        QVERIFY(errors_.isEmpty());
    }

    // Every showing reads the file and the main window's fields anew; coming back to the
    // window while it is open reads nothing.
    void reloadsAtEachShowingOnly() {
        const QString path = Write("again.txt", kDosText);
        Choose(path, "Dos", "again.txt");
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        ShowAndLook(Form3, [&] {
            QCOMPARE(Shown(Form3).left(2), QStringLiteral("Џа"));
            Write("again.txt", kWinText);
            Choose(path, "Win", "converted.txt");
            QApplication::setActiveWindow(&other);
            QApplication::processEvents();
            QApplication::setActiveWindow(Form3);
            QEvent activate(QEvent::WindowActivate);
            QApplication::sendEvent(Form3, &activate);
            QEvent change(QEvent::ActivationChange);
            QApplication::sendEvent(Form3, &change);
            QApplication::processEvents();
            QCOMPARE(Form3->windowTitle(), QStringLiteral("Файл : again.txt"));
            QVERIFY(Form3->Label1->text().contains("Dos"));
            QCOMPARE(Shown(Form3).left(2), QStringLiteral("Џа"));
        });
        ShowAndLook(Form3, [&] {
            QCOMPARE(Form3->windowTitle(), QStringLiteral("Файл : converted.txt"));
            QVERIFY(Form3->Label1->text().contains("Win"));
            QCOMPARE(Shown(Form3), QStringLiteral("Привет, мама\n"));
        });
    }

    void plainTextInTheWindowsCodePage_data() {
        QVERIFY2(AsWindows1251("\xcf\xf0\xe8") == QStringLiteral("При"),
                 "no Windows-1251 decoder here (on Windows: the ANSI code page is not 1251)");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("DOS text, garbled")
            << kDosText
            << QStringLiteral("\u040F\u0430\u0401\u045E\u0490\u0432, \u00AC\u00A0\u00AC\u00A0\n");
        QTest::newRow("converted text, readable") << kWinText << QString("Привет, мама\n");
        QTest::newRow("letters outside the alphabet")
            << QByteArray::fromHex("b9 88 a8 b8 c0 ff a7 96") << QStringLiteral("№€ЁёАя§\u2013");
        QTest::newRow("markup stays text")
            << QByteArray("<b>x</b> &amp;") << QString("<b>x</b> &amp;");
        QTest::newRow("control bytes") << QByteArray(
                                              "a\0b\x01\x1a\x0c"
                                              "c\r\nd\re\tf",
                                              14)
                                       << QStringLiteral("a\u0000b\u0001\u001a\u000cc\nd\ne\tf");
        QTest::newRow("no RTF without its header")
            << QByteArray(" {\\rtf1 \\b x}") << QString(" {\\rtf1 \\b x}");
    }

    void plainTextInTheWindowsCodePage() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(View(Write("plain.txt", bytes)), shown);
        QVERIFY(errors_.isEmpty());
        QVERIFY(Form3->Memo1->isVisibleTo(Form3) && !Form3->RichEdit1->isVisibleTo(Form3));
    }

    // RTF that names no code page (as enscript writes it) reads its bytes as plain text is shown.
    void rtfWithoutACodePageAsPlainText() {
        QByteArray letters;
        for (int b = 0xc0; b <= 0xff; ++b) {
            letters += char(b);
        }
        const QString plain = View(Write("plain.txt", letters));
        QCOMPARE(View(Write("enscript.rtf", "{\\rtf\\ansi\\deff0 " + letters + "\\par}")),
                 plain + u'\n');
        QVERIFY(Form3->RichEdit1->isVisibleTo(Form3));
        QCOMPARE(plain, AsWindows1251(letters));
        QVERIFY(errors_.isEmpty());
    }

    // Every byte shows as one character; the control bytes, which no font has, as the box's
    // missing-glyph mark rather than after a search through every other font.
    void everyByteInTheBoxFont() {
        QByteArray bytes;
        for (int b = 0; b < 256; ++b) {
            bytes += b == '\n' || b == '\r' ? 'x' : char(b);
        }
        const QString shown = View(Write("bytes.bin", bytes));
        QCOMPARE(shown, AsWindows1251(bytes));
        const QFont font = Form3->Memo1->font();
        QCOMPARE(font.family(), Form3->font().family());
        QCOMPARE(font.pixelSize(), Form3->font().pixelSize());
        QVERIFY(font.styleStrategy() & QFont::NoFontMerging);
    }

    void formattedText() {
        const QString path =
            Write("letter.rtf", R"({\rtf1\ansi\ansicpg1251\deff0)"
                                R"({\fonttbl{\f0\fcharset204 Arial;}})"
                                R"({\colortbl;\red255\green0\blue0;})"
                                R"(\f0 \'cf\'f0\'e8\'e2\'e5\'f2 \b bold\b0  )"
                                R"({\cf1 red}\par\qc \uc1\u1052?\u1080?\u1088?\par})");
        Choose(path);
        ShowAndLook(Form3, [&] {
            const QTextEdit* box = Form3->RichEdit1;
            QCOMPARE(Shown(Form3), QStringLiteral("Привет bold red\nМир\n"));
            QCOMPARE(FormatOf(box, "bold").fontWeight(), QFont::Bold);
            QCOMPARE(FormatOf(box, "Привет").fontWeight(), QFont::Normal);
            QCOMPARE(FormatOf(box, "red").foreground().color(), QColor(255, 0, 0));
            QCOMPARE(box->document()->findBlockByNumber(1).blockFormat().alignment() &
                         Qt::AlignHorizontal_Mask,
                     Qt::AlignHCenter);
            QCOMPARE(
                box->document()->findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHCenter,
                Qt::Alignment());
            QVERIFY(box->isReadOnly());
        });
        QVERIFY(errors_.isEmpty());

        // The next file is shown in the window's own font, not in what the last one left.
        QCOMPARE(View(Write("after.txt", "bold red")), QString("bold red"));
        QVERIFY(!Form3->RichEdit1->isVisibleTo(Form3));
        QCOMPARE(Form3->Memo1->font().weight(), QFont::Normal);
        QCOMPARE(Form3->Memo1->palette().color(QPalette::Text),
                 Form3->palette().color(QPalette::Text));
        // And the next RTF file in a fresh document.
        QCOMPARE(View(Write("after.rtf", R"({\rtf1 plain red})")), QString("plain red"));
        const QTextCharFormat plain = FormatOf(Form3->RichEdit1, "red");
        QCOMPARE(plain.fontWeight(), QFont::Normal);
        QVERIFY(plain.foreground().style() == Qt::NoBrush ||
                plain.foreground().color() != QColor(255, 0, 0));
        QCOMPARE(
            QTextCursor(Form3->RichEdit1->document()).blockFormat().alignment() & Qt::AlignHCenter,
            Qt::Alignment());
    }

    // Text is selected with the mouse, or all of it with Ctrl+A, and Ctrl+C copies it as the
    // file has it, line ends included.
    void selectsAndCopies() {
        Choose(Write("copy.txt", kWinText + kWinText));
        ShowAndLook(Form3, [&] {
            PlainTextView* box = Form3->Memo1;
            const QTextLayout* layout = box->layoutOf(0);
            const QPoint start = box->contentsRect().topLeft() + QPoint(4, 4);
            const int wordEnd = int(layout->lineAt(0).cursorToX(6));  // after "Привет"
            QTest::mousePress(box, Qt::LeftButton, {}, start + QPoint(0, 2));
            QMouseEvent move(QEvent::MouseMove, start + QPoint(wordEnd, 2),
                             box->mapToGlobal(start + QPoint(wordEnd, 2)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(box, &move);
            QTest::mouseRelease(box, Qt::LeftButton, {}, start + QPoint(wordEnd, 2));
            QCOMPARE(box->selectedText(), QStringLiteral("Привет"));
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Привет"));
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(QApplication::clipboard()->text(),
                     QStringLiteral("Привет, мама\r\nПривет, мама\r\n"));
        });
        QVERIFY(errors_.isEmpty());
    }

    void readOnly() {
        Choose(Write("fixed.txt", kWinText));
        ShowAndLook(Form3, [&] {
            QTest::keyClicks(Form3->Memo1, "xyz");
            QTest::keyClick(Form3->Memo1, Qt::Key_Delete);
            QTest::keyClick(Form3->Memo1, Qt::Key_Backspace);
            QCOMPARE(Shown(Form3), QStringLiteral("Привет, мама\n"));
        });
    }

    // No scroll bar shows, yet the keys and the wheel scroll a long text, to its end and back.
    void scrollsWithoutBars_data() {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray lines;
        for (int i = 0; i < 300; ++i) {
            lines += "line " + QByteArray::number(i) + "\r\n";
        }
        QTest::newRow("plain") << lines;
        QTest::newRow("RTF") << "{\\rtf1 " + QByteArray(lines).replace("\r\n", "\\par ") + "}";
    }

    void scrollsWithoutBars() {
        QFETCH(QByteArray, bytes);
        Choose(Write("long.txt", bytes));
        ShowAndLook(Form3, [&] {
            QWidget* box = Form3->Box();
            QVERIFY(box->findChildren<QScrollBar*>().isEmpty() ||
                    (!Form3->RichEdit1->verticalScrollBar()->isVisible() &&
                     !Form3->RichEdit1->horizontalScrollBar()->isVisible()));
            QCOMPARE(TopText(Form3), QStringLiteral("line 0"));
            QTest::keyClick(box, Qt::Key_PageDown);
            const QString afterKey = TopText(Form3);
            QVERIFY(afterKey != QStringLiteral("line 0"));
            const int keyLine = afterKey.mid(5).toInt();
            QWidget* wheelTarget =
                box == Form3->RichEdit1 ? Form3->RichEdit1->viewport() : Form3->Memo1;
            const QPoint at = wheelTarget->rect().center();
            QWheelEvent wheel(at, wheelTarget->mapToGlobal(at), {}, {0, -120}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(wheelTarget, &wheel);
            QVERIFY(TopText(Form3).mid(5).toInt() > keyLine);
            QTest::keyClick(box, Qt::Key_End);
            const int lastTop = TopText(Form3).mid(5).toInt();
            QVERIFY2(lastTop > 280 && lastTop < 299, qPrintable(TopText(Form3)));
            QTest::keyClick(box, Qt::Key_PageDown);
            QCOMPARE(TopText(Form3).mid(5).toInt(), lastTop);
            QTest::keyClick(box, Qt::Key_Home);
            QCOMPARE(TopText(Form3), QStringLiteral("line 0"));
            QTest::keyClick(box, Qt::Key_Space);
            QCOMPARE(TopText(Form3), afterKey);
            QTest::keyClick(box, Qt::Key_Space, Qt::ShiftModifier);
            QCOMPARE(TopText(Form3), QStringLiteral("line 0"));
        });
    }

    // Both boxes take the same keys, each moving its view by its own lines and pages; keys
    // that move nothing leave the view where it was.
    void bothBoxesTakeTheSameKeys_data() {
        QTest::addColumn<bool>("rtf");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("move");
        const struct {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* move;
        } keys[] = {
            {"Down", Qt::Key_Down, {}, "line down"},
            {"Up", Qt::Key_Up, {}, "line up"},
            {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, "line down"},
            {"PgDn", Qt::Key_PageDown, {}, "page down"},
            {"PgUp", Qt::Key_PageUp, {}, "page up"},
            {"Shift+PgDn", Qt::Key_PageDown, Qt::ShiftModifier, "page down"},
            {"Space", Qt::Key_Space, {}, "page down"},
            {"Shift+Space", Qt::Key_Space, Qt::ShiftModifier, "page up"},
            {"Home", Qt::Key_Home, {}, "top"},
            {"End", Qt::Key_End, {}, "end"},
            {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, "top"},
            {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, "end"},
            {"Home of the number pad", Qt::Key_Home, Qt::KeypadModifier, "top"},
            {"Shift+End", Qt::Key_End, Qt::ShiftModifier, "end"},
            {"Left", Qt::Key_Left, {}, "none"},
            {"Right", Qt::Key_Right, {}, "none"},
            {"a letter", Qt::Key_X, {}, "none"},
            {"Delete", Qt::Key_Delete, {}, "none"},
            {"Enter", Qt::Key_Return, {}, "none"},
            {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, "none"},
            {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "none"},
        };
        for (const bool rtf : {false, true}) {
            for (const auto& key : keys) {
                QTest::addRow("%s, %s", rtf ? "RTF" : "plain", key.name)
                    << rtf << int(key.key) << key.modifiers << QString(key.move);
            }
        }
    }

    void bothBoxesTakeTheSameKeys() {
        QFETCH(bool, rtf);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, move);
        QByteArray lines;
        for (int i = 0; i < 300; ++i) {
            lines += "line " + QByteArray::number(i) + "\r\n";
        }
        Choose(rtf ? Write("keys.rtf", "{\\rtf1 " + lines.replace("\r\n", "\\par ") + "}")
                   : Write("keys.txt", lines));
        ShowAndLook(Form3, [&] {
            QWidget* box = Form3->Box();
            QCOMPARE(box == Form3->RichEdit1, rtf);
            if (rtf) {
                QScrollBar* bar = Form3->RichEdit1->verticalScrollBar();
                bar->setValue(bar->maximum() / 2);
            } else {
                Form3->Memo1->scrollLines(150);
            }
            const QString shown = Shown(Form3);
            const int before = TopText(Form3).mid(5).toInt();
            QVERIFY2(before > 100 && before < 200, qPrintable(TopText(Form3)));
            QTest::keyClick(box, Qt::Key(key), modifiers);
            const int after = TopText(Form3).mid(5).toInt();
            const int page = box->height() / LineHeight(Form3);
            const QString moved = QString::number(before) + " to " + QString::number(after);
            if (move == "line down" || move == "line up") {
                const int lines = move == "line down" ? after - before : before - after;
                QVERIFY2(lines >= 1 && lines <= 2, qPrintable(moved));
            } else if (move == "page down" || move == "page up") {
                const int lines = move == "page down" ? after - before : before - after;
                QVERIFY2(lines >= page - 2 && lines <= page + 1, qPrintable(moved));
            } else if (move == "top") {
                QCOMPARE(TopText(Form3), QStringLiteral("line 0"));
            } else if (move == "end") {
                QVERIFY2(after > 299 - page && after < 299, qPrintable(moved));
                QTest::keyClick(box, Qt::Key_Down);
                QCOMPARE(TopText(Form3).mid(5).toInt(), after);
            } else {
                QCOMPARE(after, before);
            }
            QCOMPARE(Shown(Form3), shown);
            QCOMPARE(Form3->focusWidget(), box);
        });
        QVERIFY(errors_.isEmpty());
    }

    // A view that starts inside a wrapped line shows nothing of the lines above it in the top
    // margin: each line selected, so that it is painted in the highlight to its full height.
    void topMarginStaysClear_data() {
        QTest::addColumn<int>("down");
        QTest::newRow("at the top") << 0;
        QTest::newRow("inside a wrapped line") << 1;
        QTest::newRow("further inside it") << 3;
    }

    void topMarginStaysClear() {
        QFETCH(int, down);
        Choose(Write("wrapped.txt", QByteArray("\xf1\xeb\xee\xe2\xee ").repeated(200)));
        ShowAndLook(Form3, [&] {
            PlainTextView* box = Form3->Memo1;
            QVERIFY(box->layoutOf(0)->lineCount() > 10);
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            for (int i = 0; i < down; ++i) {
                QTest::keyClick(box, Qt::Key_Down);
            }
            QCOMPARE(box->topLine(), down);
            const QImage shot = box->grab().toImage();
            const QRect area = box->contentsRect();
            const QColor base = box->palette().color(QPalette::Base);
            const QColor highlight = box->palette().color(QPalette::Highlight);
            for (int y = area.top(); y < area.top() + 4; ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    QVERIFY2(shot.pixelColor(x, y) == base,
                             qPrintable(QString("at %1, %2").arg(x).arg(y)));
                }
            }
            // The first line shown is painted, just below the margin.
            QCOMPARE(shot.pixelColor(area.left() + 4, area.top() + 5), highlight);
        });
    }

    // Long lines wrap at the box's width: at word boundaries, and anywhere in a run so long
    // that it has none. Past 4096 characters a line goes on in a line of its own, after a
    // blank where it has one.
    void wrapsAtTheBoxWidth_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("atWords");
        QTest::addColumn<QList<int>>("pieces");
        QByteArray words;
        for (int i = 0; i < 100; ++i) {
            words += "\xf1\xeb\xee\xe2\xee ";  // "слово "
        }
        QTest::newRow("words") << words << true << QList<int>{600};
        QTest::newRow("one long run") << QByteArray(5000, '\xc6') << false << QList<int>{4096, 904};
        QTest::newRow("zero bytes") << QByteArray(5000, '\0') << false << QList<int>{4096, 904};
        QTest::newRow("long line of words") << words.repeated(8) << true << QList<int>{4092, 708};
    }

    void wrapsAtTheBoxWidth() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, atWords);
        QFETCH(QList<int>, pieces);
        Choose(Write("wide.txt", bytes));
        ShowAndLook(Form3, [&] {
            PlainTextView* box = Form3->Memo1;
            QCOMPARE(box->pieceCount(), pieces.size());
            for (qsizetype piece = 0; piece < box->pieceCount(); ++piece) {
                const QTextLayout* layout = box->layoutOf(piece);
                QCOMPARE(layout->text().size(), pieces[piece]);
                QVERIFY(layout->lineCount() > 1);
                for (int i = 0; i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    QVERIFY(line.naturalTextWidth() <= box->contentsRect().width() - 8);
                    if (atWords && i + 1 < layout->lineCount()) {
                        QCOMPARE(layout->text().at(line.textStart() + line.textLength() - 1), u' ');
                    }
                }
            }
            // (Qt's decoder of the ANSI code page drops a trailing zero byte.)
            QCOMPARE(Shown(Form3).remove(u'\n'), AsWindows1251(bytes + 'x').chopped(1));
        });
    }

    // Each line of the file is a line of the box, whichever end it has; a line longer than a
    // piece goes on in the next, and each piece is found again wherever the box is asked for it.
    void linesAndPieces_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("pieces");
        const auto letters = [](qsizetype n) { return QString(n, u'ж'); };
        const auto bytes = [](qsizetype n) { return QByteArray(n, '\xe6'); };
        QTest::newRow("each kind of line end")
            << QByteArray("a\r\nb\nc\rd\n\re") << QStringList{"a", "b", "c", "d", "", "e"};
        QTest::newRow("a line end last") << QByteArray("a\r\n") << QStringList{"a", ""};
        QTest::newRow("nothing") << QByteArray() << QStringList{""};
        QTest::newRow("a full piece, then its line end")
            << bytes(4096) + "\r\nb" << QStringList{letters(4096), "b"};
        QTest::newRow("a letter more than a piece")
            << bytes(4097) << QStringList{letters(4096), letters(1)};
        QTest::newRow("a blank in the second half")
            << bytes(3000) + ' ' + bytes(2000) << QStringList{letters(3000) + ' ', letters(2000)};
        QStringList empty(200);
        QTest::newRow("empty lines past a mark")
            << QByteArray(200, '\n') + "end" << (empty << QStringLiteral("end"));
        QStringList around = QStringList(70) +
                             QStringList{letters(4096), letters(4096), letters(808)} +
                             QStringList(70);
        QTest::newRow("a long line among empty ones")
            << QByteArray(70, '\n') + bytes(9000) + QByteArray(70, '\n') << around;
    }

    void linesAndPieces() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, pieces);
        Choose(Write("lines.txt", bytes));
        ShowAndLook(Form3, [&] {
            PlainTextView* box = Form3->Memo1;
            QCOMPARE(Shown(Form3), pieces.join(u'\n'));
            QCOMPARE(box->pieceCount(), pieces.size());
            for (qsizetype piece = box->pieceCount() - 1; piece >= 0; piece -= 3) {
                QCOMPARE(box->layoutOf(piece)->text(), pieces[piece]);
            }
            for (qsizetype piece = 0; piece < box->pieceCount(); piece += 5) {
                QCOMPARE(box->layoutOf(piece)->text(), pieces[piece]);
            }
        });
        QVERIFY(errors_.isEmpty());
    }

    // A screen reader finds the viewer a frame, and in it the box, named, as a read-only text it
    // can read: the file's letters, line by line and word by word, the selection, and where each
    // letter stands; also in a text of many pieces, past the first mark.
    void readByAScreenReader() {
        // "Мама мыла раму.\r\nЕё сын спал.\r\n", then 200 short lines.
        const QByteArray head =
            "\xcc\xe0\xec\xe0 \xec\xfb\xeb\xe0 \xf0\xe0\xec\xf3.\r\n"
            "\xc5\xb8 \xf1\xfb\xed \xf1\xef\xe0\xeb.\r\n";
        const QByteArray bytes = head + QByteArray("line\n").repeated(200);
        const QString text = AsWindows1251(bytes + 'x').chopped(1);
        Choose(Write("read.txt", bytes));
        ShowAndLook(Form3, [&] {
            QAccessibleInterface* window = QAccessible::queryAccessibleInterface(Form3);
            QCOMPARE(window->role(), QAccessible::Window);
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(Form3->Memo1);
            QCOMPARE(box->role(), QAccessible::EditableText);
            QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Содержимое файла"));
            QVERIFY(box->state().readOnly && box->state().multiLine && box->state().focusable);
            QAccessibleTextInterface* reader = box->textInterface();
            QVERIFY(reader != nullptr);
            QCOMPARE(reader->characterCount(), text.size());
            QCOMPARE(reader->text(0, reader->characterCount()), text);
            int start = -1;
            int end = -1;
            QCOMPARE(reader->textAtOffset(3, QAccessible::LineBoundary, &start, &end),
                     QStringLiteral("Мама мыла раму.\r\n"));
            QCOMPARE(start, 0);
            QCOMPARE(reader->textAfterOffset(3, QAccessible::LineBoundary, &start, &end),
                     QStringLiteral("Её сын спал.\r\n"));
            QCOMPARE(start, 17);
            QCOMPARE(reader->textBeforeOffset(20, QAccessible::LineBoundary, &start, &end),
                     QStringLiteral("Мама мыла раму.\r\n"));
            QCOMPARE(reader->textAtOffset(7, QAccessible::WordBoundary, &start, &end),
                     QStringLiteral("мыла"));
            QCOMPARE(QPair(start, end), QPair(5, 9));
            QCOMPARE(reader->textAtOffset(18, QAccessible::CharBoundary, &start, &end),
                     QStringLiteral("ё"));
            // The 150th short line lies past the third mark of pieces.
            const int line150 = int(head.size()) + 149 * 5 + 2;
            QCOMPARE(reader->textAtOffset(line150, QAccessible::LineBoundary, &start, &end),
                     QStringLiteral("line\n"));
            QCOMPARE(start, line150 - 2);
            // Ctrl+A selects everything; the reader sees it and moves it.
            QCOMPARE(reader->selectionCount(), 0);
            QTest::keyClick(Form3->Memo1, Qt::Key_A, Qt::ControlModifier);
            reader->selection(0, &start, &end);
            QCOMPARE(QPair(start, end), QPair(0, int(text.size())));
            reader->setSelection(0, 5, 9);
            QCOMPARE(Form3->Memo1->selectedText(), QStringLiteral("мыла"));
            // A letter shown stands in the box on the screen, and the point finds it again.
            const QRect letter = reader->characterRect(5);
            const QRect shownBox(Form3->Memo1->mapToGlobal(QPoint(0, 0)), Form3->Memo1->size());
            QVERIFY2(!letter.isEmpty() && shownBox.contains(letter),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(letter.x())
                                    .arg(letter.y())
                                    .arg(letter.width())
                                    .arg(letter.height())));
            QCOMPARE(reader->offsetAtPoint(letter.center()), 5);
            // One far below is not shown until the reader scrolls to it.
            QVERIFY(reader->characterRect(line150).isEmpty());
            reader->scrollToSubstring(line150, line150 + 4);
            QVERIFY(!reader->characterRect(line150).isEmpty());
        });
        QVERIFY(errors_.isEmpty());
    }

    // Ctrl+C copies the letters of the file, its line ends as they are, a line longer than a
    // piece as one line.
    void copiesTheLettersOfTheFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray everyByte;
        for (int b = 0; b < 256; ++b) {
            everyByte += char(b);
            everyByte += b % 16 == 0 ? "\r\n" : b % 16 == 8 ? "\n" : "";
        }
        QTest::newRow("every byte, with line ends") << everyByte;
        QTest::newRow("a line longer than a piece")
            << QByteArray("\xf1\xeb\xee\xe2\xee ").repeated(1000) + "\r\n\xdf";
    }

    void copiesTheLettersOfTheFile() {
        QFETCH(QByteArray, bytes);
        Choose(Write("letters.txt", bytes));
        ShowAndLook(Form3, [&] {
            QTest::keyClick(Form3->Memo1, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(Form3->Memo1, Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(QApplication::clipboard()->text(), AsWindows1251(bytes + 'x').chopped(1));
        });
    }

    // A mouse selection from one piece of a long line into the next is the line's text, with no
    // line end between the pieces.
    void selectsAcrossPieces() {
        const QByteArray bytes = QByteArray("\xf1\xeb\xee\xe2\xee ").repeated(800);
        Choose(Write("across.txt", bytes));
        ShowAndLook(Form3, [&] {
            PlainTextView* box = Form3->Memo1;
            QCOMPARE(box->pieceCount(), 2);
            const QTextLayout* first = box->layoutOf(0);
            const int lastLine = first->lineCount() - 1;
            const int from = first->lineAt(lastLine).textStart();
            const int height = qRound(first->lineAt(lastLine).height());
            box->scrollLines(lastLine);
            QCOMPARE(box->topLine(), lastLine);
            const int wordEnd = int(box->layoutOf(1)->lineAt(0).cursorToX(6));
            const QPoint start = box->contentsRect().topLeft() + QPoint(4, 4);
            const QPoint end = start + QPoint(wordEnd, height + 2);
            QTest::mousePress(box, Qt::LeftButton, {}, start + QPoint(0, 2));
            QMouseEvent move(QEvent::MouseMove, end, box->mapToGlobal(end), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(box, &move);
            QTest::mouseRelease(box, Qt::LeftButton, {}, end);
            const QString text = AsWindows1251(bytes);
            QCOMPARE(box->selectedText(), text.mid(from, first->text().size() - from + 6));
            QVERIFY(box->selectedText().endsWith(QStringLiteral("слово слово ")));
        });
        QVERIFY(errors_.isEmpty());
    }

    // A file up to the viewer's limit is shown whole; a larger one its leading part, read and
    // decoded as a file of that size would be, and below it a line that says how much.
    void countsTakeTheirFormOfByte_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("word");
        for (const auto& [count, word] :
             std::initializer_list<std::pair<qint64, const char*>>{{0, "байт"},
                                                                   {1, "байт"},
                                                                   {2, "байта"},
                                                                   {4, "байта"},
                                                                   {5, "байт"},
                                                                   {11, "байт"},
                                                                   {12, "байт"},
                                                                   {14, "байт"},
                                                                   {21, "байт"},
                                                                   {22, "байта"},
                                                                   {104, "байта"},
                                                                   {111, "байт"},
                                                                   {113, "байт"},
                                                                   {123, "байта"},
                                                                   {67108864, "байта"},
                                                                   {67108865, "байт"}}) {
            QTest::addRow("%lld", static_cast<long long>(count))
                << count << QString::fromUtf8(word);
        }
    }

    void countsTakeTheirFormOfByte() {
        QFETCH(qint64, count);
        QFETCH(QString, word);
        QCOMPARE(BytesWord(count), word);
    }

    void largeFileShowsItsLeadingPart_data() {
        QTest::addColumn<bool>("rtf");
        QTest::addColumn<qint64>("extra");
        // The size's own form of "байт": 67108869 байт, 67108872 байта.
        QTest::addColumn<QString>("sizeWord");
        QTest::newRow("plain, at the limit") << false << qint64{0} << QString();
        QTest::newRow("plain, past it") << false << qint64{5} << QStringLiteral("байт");
        QTest::newRow("plain, past it to a few") << false << qint64{8} << QStringLiteral("байта");
        QTest::newRow("RTF, past it") << true << qint64{5} << QStringLiteral("байт");
    }

    void largeFileShowsItsLeadingPart() {
        QFETCH(bool, rtf);
        QFETCH(qint64, extra);
        QFETCH(QString, sizeWord);
        const QByteArray head = rtf ? "{\\rtf1\\ansi\\ansicpg1251 " : "";
        const QByteArray line = rtf ? "\\'f1\\'f2\\'f0\\'ee\\'ea\\'e0\\par\r\n"
                                    : "\xf1\xf2\xf0\xee\xea\xe0\r\n";  // "строка"
        // RTF: a picture after its lines fills it, so that no bound of the reader's stops it.
        const qsizetype lines = rtf ? 1000 : (kViewLimit - head.size()) / line.size() - 1;
        QByteArray bytes = head + line.repeated(lines) + (rtf ? "{\\pict " : "");
        bytes += QByteArray(kViewLimit - bytes.size(), rtf ? 'f' : 'x') + QByteArray(extra, 'y');
        const QString path = Write("large.txt", bytes);
        bytes.clear();
        Choose(path);
        QString shown;
        QString lastLines;
        ShowAndLook(Form3, [&] {
            shown = Shown(Form3);
            QVERIFY(Form3->Box()->isVisible());
            QCOMPARE(QApplication::focusWidget(), Form3->Box());
            if (!rtf) {
                // The last lines, selected with the mouse from the top to below the end.
                PlainTextView* box = Form3->Memo1;
                QTest::keyClick(box, Qt::Key_End);
                const QPoint start = box->contentsRect().topLeft() + QPoint(4, 6);
                const QPoint end = box->contentsRect().bottomRight() - QPoint(2, 2);
                QTest::mousePress(box, Qt::LeftButton, {}, start);
                QMouseEvent move(QEvent::MouseMove, end, box->mapToGlobal(end), Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(box, &move);
                QTest::mouseRelease(box, Qt::LeftButton, {}, end);
                lastLines = box->selectedText();
                QVERIFY(lastLines.startsWith(TopText(Form3)));
            }
        });
        QVERIFY(errors_.isEmpty());
        // 67108864 ends in a 4: "байта".
        const QString notice = "* Показаны первые " + QString::number(kViewLimit) + " байта из " +
                               QString::number(kViewLimit + extra) + " " + sizeWord + ". *";
        QVERIFY(shown.startsWith(QStringLiteral("строка\nстрока\n")));
        QVERIFY(!shown.contains(u'y'));
        QCOMPARE(shown.endsWith("\n" + notice), extra > 0);
        if (!rtf) {
            // The reader of RTF has limits of its own: it shows no more than 1 Mi paragraphs.
            QCOMPARE(shown.endsWith(u'x'), extra == 0);
            QCOMPARE(shown.endsWith("x\n" + notice), extra > 0);
            QCOMPARE(shown.count(u'\n'), (kViewLimit / 8) - 1 + (extra > 0 ? 1 : 0));
            const QString end = QStringLiteral("строка\r\n") + QString(8, u'x');
            QVERIFY2(lastLines.endsWith(extra > 0 ? end + '\n' + notice : end),
                     qPrintable(lastLines));
        }
        QVERIFY(
            Form3->Label1->text().startsWith("* " + QString::number(kViewLimit + extra) + " байт"));
    }

    // Files that held Qt's layout for minutes: every paragraph of them stays far below the
    // height (about 2^23 pixels) past which Qt's layout of a paragraph slows to a crawl, and
    // no letter is larger than the box can show. A regression here hangs the test.
    void hostileRtfLaysOutAtOnce_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qreal>("largest");
        QTest::newRow("largest letters")
            << "{\\fs3276 " + QByteArray("ab ").repeated(11000) + "}" << 72.0;
        QByteArray cycling;
        for (int i = 0; i < 11000; ++i) {
            cycling += "\\fs" + QByteArray::number(2 + i % 3275) + " ab ";
        }
        QTest::newRow("cycling sizes") << cycling << 72.0;
        QTest::newRow("a size of 5000 digits")
            << "{\\fs" + QByteArray(5000, '9') + " Title}\\par text" << 12.0;
        QTest::newRow("one long paragraph of large letters")
            << "\\fs144 " + QByteArray(200000, 'W') << 72.0;
    }

    void hostileRtfLaysOutAtOnce() {
        QFETCH(QByteArray, body);
        QFETCH(qreal, largest);
        Choose(Write("hostile.rtf",
                     "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 "
                     "Arial;}}\\f0 " +
                         body + "}"));
        ShowAndLook(Form3, [&] {
            QTextDocument* document = Form3->RichEdit1->document();
            QAbstractTextDocumentLayout* layout = document->documentLayout();
            QVERIFY(layout->documentSize().height() > 0);
            qreal sizeSeen = 0;
            for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
                QVERIFY(layout->blockBoundingRect(b).height() < (1 << 22));
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    sizeSeen = std::max(sizeSeen, it.fragment().charFormat().fontPointSize());
                }
            }
            QCOMPARE(sizeSeen, largest);
        });
        QVERIFY(errors_.isEmpty());
    }

    // A long document is shown whole: the book and the rows the reader once cut, their last
    // paragraph in the box and at its end after Ctrl+End, and no notice below it.
    void longDocumentsAreShownWhole_data() {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("last");
        QTest::newRow("a book of 1.6 M letters in 3,684 paragraphs")
            << Book() << QString::number(3684) + ". " + BookWords(3684).left(20);
        QByteArray rows = "{\\rtf1\\ansi\\ansicpg1251 ";
        for (int row = 1; row <= 100000; ++row) {
            rows += "\\trowd\\cellx3000\\cellx6000\\cellx9000\\pard\\intbl " +
                    QByteArray::number(row) + "\\cell \\'f1\\'f2\\'f0\\'ee\\'ea\\'e0 " +
                    QByteArray::number(row) + "\\cell x\\cell\\row\n";
        }
        QTest::newRow("100,000 table rows")
            << rows + "\\pard \\'ea\\'ee\\'ed\\'e5\\'f6\\par}" << QStringLiteral("конец");
    }

    void longDocumentsAreShownWhole() {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, last);
        Choose(Write("long.rtf", rtf));
        rtf.clear();
        QString lastShown;
        bool lastInView = false;
        ShowAndLook(Form3, [&] {
            QTextEdit* box = Form3->RichEdit1;
            QVERIFY(box->isVisible());
            QTextBlock block = box->document()->lastBlock();
            while (block.isValid() && block.text().isEmpty()) {
                block = block.previous();
            }
            lastShown = block.text();
            QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
            QRectF place = box->document()->documentLayout()->blockBoundingRect(block);
            place.translate(0, -box->verticalScrollBar()->value());
            lastInView = place.bottom() > 0 && place.top() < box->viewport()->height();
        });
        QVERIFY(errors_.isEmpty());
        QVERIFY2(lastShown.startsWith(last), qPrintable(lastShown.left(40)));
        QVERIFY(lastInView);
    }

    // Where a bound of the reader stops it, the last line says how much of the file is shown, as
    // for a file past the bytes the viewer reads: 72 pt lines that would be taller than Qt can
    // lay out.
    void stoppedDocumentSaysSo() {
        const QByteArray head = "{\\rtf1\\ansi\\fs144 ";
        const QByteArray line = "WWWWWWWWWW\\par ";
        const QString path = Write("tall.rtf", head + line.repeated(100000) + "}");
        const qint64 size = QFileInfo(path).size();
        const QString shown = View(path);
        QVERIFY(errors_.isEmpty());
        const QStringList lines = shown.split(u'\n');
        const QRegularExpression notice(
            QStringLiteral("^\\* Показаны первые (\\d+) (байта?) из (\\d+) (байта?)\\. \\*$"));
        const QRegularExpressionMatch match = notice.match(lines.last());
        QVERIFY2(match.hasMatch(), qPrintable(lines.last()));
        QCOMPARE(match.captured(3).toLongLong(), size);
        const qint64 read = match.captured(1).toLongLong();
        QCOMPARE(match.captured(2), ByteWordAfter(read));
        QCOMPARE(match.captured(4), ByteWordAfter(size));
        const qint64 paragraphs = lines.count(QStringLiteral("WWWWWWWWWW"));
        QVERIFY(paragraphs > 1000 && paragraphs < 100000);
        // Past the lines shown, and not much further: what the reader holds back at a time.
        QVERIFY2(read >= head.size() + paragraphs * line.size() - 6 &&
                     read < head.size() + paragraphs * line.size() + (64 << 10),
                 qPrintable(QString::number(read)));
    }

    // The box lays out what it shows and the rest while it takes input: a key that comes while
    // the layout goes on is taken at once, and the layout ends where the document does.
    void takesKeysWhileLayingOut() {
        Choose(Write("book.rtf", Book()));
        qreal sizeAtKey = -1;
        qreal finalSize = 0;
        int scrolled = 0;
        ShowAndLook(Form3, [&] {
            QTextEdit* box = Form3->RichEdit1;
            QAbstractTextDocumentLayout* layout = box->document()->documentLayout();
            qreal lastSize = 0;
            const QMetaObject::Connection watch =
                connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, box,
                        [&](const QSizeF& size) { lastSize = size.height(); });
            const auto unwatch = qScopeGuard([watch] { disconnect(watch); });
            QCoreApplication::postEvent(
                box, new QKeyEvent(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier));
            QVERIFY(QTest::qWaitFor([&] { return box->verticalScrollBar()->value() > 0; }));
            sizeAtKey = lastSize;
            scrolled = box->verticalScrollBar()->value();
            finalSize = layout->documentSize().height();
        });
        QVERIFY(errors_.isEmpty());
        QVERIFY(scrolled > 0);
        QVERIFY2(sizeAtKey < finalSize / 2, qPrintable(QString::number(sizeAtKey)));
    }

    // A document's table stands in the box as it is shown: no wider than its width, each row's
    // cells side by side at one height, a long cell wrapped inside its column.
    void tableStandsInTheBox() {
        Choose(Write(
            "table.rtf",
            "{\\rtf1\\ansi\\ansicpg1251 before\\par"
            "\\trowd\\cellx2000\\cellx7000\\cellx9000\\pard\\intbl \\'c8\\'ec\\'ff\\cell "
            "a second cell long enough that it has to wrap in its column\\cell 3\\cell\\row"
            "\\trowd\\cellx2000\\cellx7000\\cellx9000\\pard\\intbl a\\cell b\\cell c\\cell\\row"
            "\\pard after\\par}"));
        ShowAndLook(Form3, [&] {
            QTextEdit* box = Form3->RichEdit1;
            QVERIFY(box->isVisible());
            QTextDocument* document = box->document();
            QAbstractTextDocumentLayout* layout = document->documentLayout();
            const int width = box->viewport()->width();
            QTextTable* table = nullptr;
            for (auto it = document->rootFrame()->begin(); !it.atEnd() && !table; ++it) {
                table = qobject_cast<QTextTable*>(it.currentFrame());
            }
            QVERIFY(table);
            QCOMPARE(table->rows(), 2);
            QCOMPARE(table->columns(), 3);
            QCOMPARE(table->cellAt(0, 0).firstCursorPosition().block().text(),
                     QStringLiteral("Имя"));
            QVERIFY(layout->frameBoundingRect(table).right() <= width);
            for (int row = 0; row < table->rows(); ++row) {
                const QRectF start =
                    layout->blockBoundingRect(table->cellAt(row, 0).firstCursorPosition().block());
                qreal right = 0;
                for (int column = 0; column < table->columns(); ++column) {
                    const QTextBlock first =
                        table->cellAt(row, column).firstCursorPosition().block();
                    const QRectF cell = layout->blockBoundingRect(first);
                    QCOMPARE(cell.top(), start.top());
                    QVERIFY(cell.left() >= right);
                    right = cell.left() + first.layout()->boundingRect().width();
                    QVERIFY(right <= width);
                }
            }
            const QTextBlock wrapped = table->cellAt(0, 1).firstCursorPosition().block();
            QVERIFY(wrapped.layout()->lineCount() > 1);
        });
        QVERIFY(errors_.isEmpty());
    }

    // The error of a file that cannot be opened, shown by the application object: the window
    // stays up with its caption and summary, the box with what it showed before.
    void fileThatCannotBeOpened_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("gone since it was chosen") << false;
        QTest::newRow("no permission to read") << true;
    }

    void fileThatCannotBeOpened() {
        QFETCH(bool, present);
        const QString before = View(Write("before.txt", kWinText));
        const QString path = dir_.filePath("locked.txt");
        QFile::remove(path);
        if (present) {
#ifdef _WIN32
            QSKIP("Windows keeps a file readable whatever its permission bits say");
#else
            if (geteuid() == 0) {
                QSKIP("root reads any file; run as an unprivileged user (tools/test.sh does)");
            }
#endif
            Write("locked.txt", kDosText);
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        }
        Choose(path, "Fail", "locked.txt");
        Form1->SizeText = "14";
        bool upAfterError = false;
        ShowAndLook(Form3, [&] {
            upAfterError = Form3->isVisible();
            QCOMPARE(Form3->windowTitle(), QStringLiteral("Файл : locked.txt"));
            QCOMPARE(Form3->Label1->text(),
                     QStringLiteral("* 14 байт. Кодировка не распознана. *"));
            QCOMPARE(Shown(Form3), before);
        });
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(errors_,
                 QStringList({"Cannot open file " + QDir::toNativeSeparators(path) + "."}));
        QVERIFY(upAfterError);
    }

    // A load that fails is shown the same way; the box holds what the load left.
    void fileThatCannotBeLoaded() {
        const QString before = View(Write("before.txt", kWinText));
        Choose(Write("deep.rtf", "{\\rtf1 early " + QByteArray(1000, '{') + "late"), "Fail",
               "deep.rtf");
        bool upAfterError = false;
        ShowAndLook(Form3, [&] {
            upAfterError = Form3->isVisible();
            QCOMPARE(Form3->windowTitle(), QStringLiteral("Файл : deep.rtf"));
            QVERIFY(Form3->Label1->text().startsWith(QStringLiteral("* 1017 байт.")));
            QVERIFY(!Shown(Form3).contains(before));
            QVERIFY(!Shown(Form3).contains("late"));
            QVERIFY(Form3->RichEdit1->isReadOnly());
        });
        QCOMPARE(errors_, QStringList({"Failed to Load Stream."}));
        QVERIFY(upAfterError);
    }

    // First showing centred on the main window, later ones where the window was left.
    void remembersItsPlace() {
        Choose(Write("place.txt", kWinText));
        TForm3 form(Form1);
        TForm3 corner(Form1);
        testing::CheckPlacement(&form, &corner);
        QVERIFY(errors_.isEmpty());
    }

    // Centred on the main window where that lies on the screen, else moved just enough onto it.
    void keptOnTheScreen() {
        Choose(Write("kept.txt", kWinText));
        testing::CheckKeptOnScreenOverTheMainWindow([] { return std::make_unique<TForm3>(Form1); });
        QVERIFY(errors_.isEmpty());
    }

    void ownedByTheMainWindow() {
        Choose(Write("owned.txt", kWinText));
        testing::CheckOwnedByTheMainWindow(Form3);
        QVERIFY(errors_.isEmpty());
    }
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    Unit3Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "Unit3Test.moc"
