#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdint>
#include <vector>

#include "SamplingClock.h"
#include "TestMain.h"
#include "WindowTesting.h"
#include "app/Application.h"
#include "core/FileSystem.h"
#include "core/TextFile.h"
#include "testing/FaultyFileSystem.h"
#include "ui/NativePath.h"
#include "ui/Seams.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

using testing::CheckHeldFor;
using testing::Sample;
using vcl::FontColor;

namespace {

// "Привет, мама" in each code page, and the Windows bytes of «Привет» (detected as neither).
const QByteArray kDosText = QByteArray::fromHex("8fe0a8a2a5e22c20aca0aca00d0a");
const QByteArray kWinText = QByteArray::fromHex("cff0e8e2e5f22c20ece0ece00d0a");
const QByteArray kGuillemets = QByteArray::fromHex("abcff0e8e2e5f2bb0d0a");

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class Unit1Test : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    testing::SamplingClock clock_;
    QStringList errors_;
    QStringList captionsAtError_;
    QStringList dialogProposals_;
    QString chosen_;

    QString Write(const QString& name, const QByteArray& bytes) {
        return testing::WriteFile(dir_, name, bytes);
    }

    void Choose(const QString& path) {
        chosen_ = path;
        QTest::mouseClick(Form1->BtnView, Qt::LeftButton);
    }

    static void CheckHints(const QString& hint) {
        QCOMPARE(Form1->Button1->toolTip(), hint);
        QCOMPARE(Form1->Button2->toolTip(), hint);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        seams::fileSystem = &zorvane::SharedFaultyFileSystem();
        seams::fileDialog = [this](QWidget*, const QString&, const QString& proposed,
                                   const QString&) {
            dialogProposals_ << proposed;
            return chosen_;
        };
        seams::clock = [this] { return clock_.Read(); };
        seams::errorBox = [this](const QString& caption, const QString& text) {
            QCOMPARE(caption, QStringLiteral("Zorvane"));
            errors_ << text;
            captionsAtError_ << Form1->Button1->text();
        };
    }

    void init() {
        static_cast<TApplication*>(qApp)->CreateForms();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        clock_.Clear();
        errors_.clear();
        captionsAtError_.clear();
        dialogProposals_.clear();
        chosen_.clear();
        zorvane::ClearFault();
    }

    void cleanup() { zorvane::ClearFault(); }

    // Each control's left, top, width and height as the window was laid out.
    void layoutMatchesTheDesign_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Button1") << "Button1" << QRect(8, 40, 57, 25) << "Dos-Win";
        QTest::newRow("Button2") << "Button2" << QRect(72, 40, 57, 25) << "Win-Dos";
        QTest::newRow("BtnClose") << "BtnClose" << QRect(128, 96, 105, 25) << "Выход";
        QTest::newRow("BtnView") << "BtnView" << QRect(8, 8, 105, 25) << "Файл ";
        QTest::newRow("BtnAscii") << "BtnAscii" << QRect(128, 8, 105, 25) << "Просмотр";
        QTest::newRow("BtnAbout") << "BtnAbout" << QRect(8, 96, 105, 25) << "О программе";
        QTest::newRow("CheckBox1") << "CheckBox1" << QRect(136, 48, 97, 17) << "Сохранить bak";
        QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(8, 72, 225, 16) << "";
    }
    void layoutMatchesTheDesign() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        const std::vector<std::pair<QString, QWidget*>> controls = {
            {"Button1", Form1->Button1},     {"Button2", Form1->Button2},
            {"BtnClose", Form1->BtnClose},   {"BtnView", Form1->BtnView},
            {"BtnAscii", Form1->BtnAscii},   {"BtnAbout", Form1->BtnAbout},
            {"CheckBox1", Form1->CheckBox1}, {"ProgressBar1", Form1->ProgressBar1}};
        // Created in declaration order, so the children list keeps it.
        const QWidgetList children = Form1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QWidget* control = nullptr;
        for (std::size_t i = 0; i < controls.size(); ++i) {
            QCOMPARE(children.value(static_cast<qsizetype>(i)), controls[i].second);
            if (controls[i].first == name) {
                control = controls[i].second;
            }
        }
        QVERIFY(control != nullptr);
        QCOMPARE(control->geometry(), geometry);
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            QCOMPARE(button->text(), caption);
            QVERIFY(button->icon().isNull());
        }
        // Only BtnView, Button1 and Button2 show hints, and theirs are empty at start.
        QCOMPARE(control->toolTip(), QString());
    }

    void windowAtStart() {
        testing::CheckWindowSettings(Form1, QStringLiteral("Zorvane"), QSize(243, 133));
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(Form1->pos(), QPoint(362, 96));
        QCOMPARE(FontColor(Form1->Button1), vcl::clBlack);
        QVERIFY(Form1->CheckBox1->isChecked());
        QCOMPARE(Form1->ProgressBar1->minimum(), 0);
        QCOMPARE(Form1->ProgressBar1->maximum(), 100);
        QCOMPARE(Form1->ProgressBar1->step(), 10);
        QCOMPARE(Form1->ProgressBar1->value(), 0);
        // What a screen reader finds: a frame, not a filler, and a named progress bar.
        QCOMPARE(QAccessible::queryAccessibleInterface(Form1)->role(), QAccessible::Window);
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Form1->ProgressBar1);
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Ход преобразования"));
        QCOMPARE(Form1->OpenDialog1.Filter, QStringLiteral("*.txt|*.txt|*.*|*.*"));
        QVERIFY(Form1->FilePath.isEmpty() && Form1->ShortName.isEmpty() &&
                Form1->SizeText.isEmpty() && Form1->Encoding.isEmpty());
        QCOMPARE(QApplication::focusWidget(), Form1->BtnView);
    }

    // Where it was laid out, or, on a screen too small for that, moved just enough onto it.
    void keptOnTheScreen() { testing::CheckKeptOnScreen(Form1, QPoint(362, 96)); }

    void tabFollowsTheDesignedOrder() {
        const QList<QWidget*> order = {Form1->Button1,  Form1->BtnClose,  Form1->BtnAscii,
                                       Form1->BtnAbout, Form1->CheckBox1, Form1->Button2,
                                       Form1->BtnView};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void dialogChoicesAndProposal() {
        QString filter;
        QString folder;
        seams::FileDialog saved = seams::fileDialog;
        seams::fileDialog = [&](QWidget*, const QString& f, const QString& proposed,
                                const QString& choices) {
            folder = f;
            filter = choices;
            dialogProposals_ << proposed;
            return chosen_;
        };
        const QString path = Write("proposed.txt", kDosText);
        Choose(path);
        chosen_.clear();  // the user cancels the second time
        QTest::mouseClick(Form1->BtnView, Qt::LeftButton);
        seams::fileDialog = saved;
        // "*.*" is every file for Qt's dialog too; the details are hidden, so the choices read
        // "*.txt" and "*.*".
        QCOMPARE(filter, QStringLiteral("*.txt (*.txt);;*.* (*)"));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(dialogProposals_, QStringList({QString(), QDir::toNativeSeparators(path)}));
        // Cancelling changes nothing.
        QCOMPARE(Form1->FilePath, QDir::toNativeSeparators(path));
        QCOMPARE(Form1->Encoding, QStringLiteral("Dos"));
    }

    // The real dialog, in an English desktop as well: "*.*" lists every file, names without an
    // extension too; sizes, types and dates are Russian; no column is cut at the first size.
#ifndef Q_OS_WIN
    // The dialog first opens in the user's documents folder, or in the home folder where there is
    // none; the folder is looked up as the dialog opens, not as the window is made. (Windows asks
    // its shell, not the environment.)
    void dialogFirstOpensInTheDocuments_data() {
        QTest::addColumn<bool>("documents");
        QTest::newRow("with documents") << true;
        QTest::newRow("without") << false;
    }
    void dialogFirstOpensInTheDocuments() {
        QFETCH(bool, documents);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        if (documents) {
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        }
        const QByteArray savedHome = qgetenv("HOME");
        const bool configSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        const seams::FileDialog saved = seams::fileDialog;
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            if (configSet) {
                qputenv("XDG_CONFIG_HOME", savedConfig);
            } else {
                qunsetenv("XDG_CONFIG_HOME");
            }
            seams::fileDialog = saved;
        });
        // Made here, the window could not yet know the folder looked up below.
        static_cast<TApplication*>(qApp)->CreateForms();
        QVERIFY(Form1->OpenDialog1.InitialDir.isEmpty());
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        QString opened;
        seams::fileDialog = [&opened](QWidget*, const QString& folder, const QString&,
                                      const QString&) {
            opened = folder;
            return QString();
        };
        Form1->OpenFile();
        const QString expected =
            documents ? home.filePath(QStringLiteral("Documents")) : home.path();
        QCOMPARE(QFileInfo(opened).canonicalFilePath(), QFileInfo(expected).canonicalFilePath());
    }
#endif

    void theRealDialog() {
        QTemporaryDir folder;
        const QString readme = testing::WriteFile(folder, "readme", "12345");
        testing::WriteFile(folder, "letter.txt", "ab");
        testing::WriteFile(folder, "big.txt", QByteArray(1300, 'a'));
        QVERIFY(QDir(folder.path()).mkdir("папка"));
        const seams::FileDialog saved = seams::fileDialog;
        seams::fileDialog = nullptr;
        const auto restore = qScopeGuard([&] { seams::fileDialog = saved; });
        Form1->OpenDialog1.InitialDir = folder.path();
        bool looked = false;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            auto cancel = qScopeGuard([dialog] { dialog->reject(); });
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            auto* choices = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(view != nullptr && choices != nullptr);
            QCOMPARE(choices->count(), 2);
            QCOMPARE(choices->itemText(0), QStringLiteral("*.txt"));
            QCOMPARE(choices->itemText(1), QStringLiteral("*.*"));
            const auto rows = [view] {
                QMap<QString, QStringList> shown;
                const QAbstractItemModel* model = view->model();
                for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                    QStringList cells;
                    for (int column = 0; column < 4; ++column) {
                        cells << model->index(row, column, view->rootIndex()).data().toString();
                    }
                    shown.insert(cells.constFirst(), cells);
                }
                return shown;
            };
            QTRY_COMPARE(rows().keys(), QStringList({"big.txt", "letter.txt", "папка"}));
            QTest::keyClick(choices, Qt::Key_Down);
            QCOMPARE(choices->currentIndex(), 1);
            QTRY_COMPARE(rows().keys(), QStringList({"big.txt", "letter.txt", "readme", "папка"}));
            const QMap<QString, QStringList> shown = rows();
            QCOMPARE(shown["readme"][1], QStringLiteral("5 байт"));
            QCOMPARE(shown["letter.txt"][1], QStringLiteral("2 байта"));
            QCOMPARE(shown["big.txt"][1], QStringLiteral("1,27 кБ"));
            QCOMPARE(shown["папка"][1], QString());
            QCOMPARE(shown["папка"][2], QStringLiteral("Папка"));
            QCOMPARE(shown["letter.txt"][2], QStringLiteral("Текстовый документ"));
            const QDateTime modified = QFileInfo(readme).lastModified();
            QCOMPARE(shown["readme"][3],
                     QLocale(QLocale::Russian).toString(modified, QLocale::ShortFormat));
            QVERIFY2(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$")
                         .match(shown["readme"][3])
                         .hasMatch(),
                     qPrintable(shown["readme"][3]));
            // Every column as wide as its header and what it holds, and all of them in view.
            const QHeaderView* header = view->header();
            const QAbstractItemView* items = view;
            int total = 0;
            for (int column = 0; column < 4; ++column) {
                QVERIFY(!header->isSectionHidden(column));
                QVERIFY2(header->sectionSize(column) >= items->sizeHintForColumn(column) &&
                             header->sectionSize(column) >= header->sectionSizeHint(column),
                         qPrintable(QStringLiteral("column %1: %2 px")
                                        .arg(column)
                                        .arg(header->sectionSize(column))));
                total += header->sectionSize(column);
            }
            QVERIFY2(total <= view->viewport()->width(),
                     qPrintable(QStringLiteral("%1 px of columns in %2 px")
                                    .arg(total)
                                    .arg(view->viewport()->width())));
            looked = true;
            cancel.dismiss();
            // The name typed, then "Open".
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name != nullptr);
            name->setText(QStringLiteral("readme"));
            static_cast<QDialog*>(dialog)->accept();
        });
        QTest::mouseClick(Form1->BtnView, Qt::LeftButton);
        QVERIFY(looked);
        QCOMPARE(Form1->FilePath, QDir::toNativeSeparators(readme));
        QCOMPARE(Form1->ShortName, QStringLiteral(" ... readme"));
        QCOMPARE(Form1->SizeText, QStringLiteral("5"));
    }

    void noticeWithoutAFile_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("Dos-Win") << "Button1";
        QTest::newRow("Win-Dos") << "Button2";
        QTest::newRow("Просмотр") << "BtnAscii";
    }
    void noticeWithoutAFile() {
        QFETCH(QString, button);
        QPushButton* pressed = button == "Button1"   ? Form1->Button1
                               : button == "Button2" ? Form1->Button2
                                                     : Form1->BtnAscii;
        bool viewerShown = false;
        Form3->OnActivate = [&] { viewerShown = true; };
        QTest::mouseClick(pressed, Qt::LeftButton);
        const QString notice = QStringLiteral("Файл не задан !");
        const auto during = clock_.While(&Sample::view, notice);
        CheckHeldFor(during, 900);
        for (const Sample& s : during) {
            QCOMPARE(s.viewColor, vcl::clRed);
            QVERIFY2(s.redOnScreen > 20, "the red notice is not on the screen");
        }
        QCOMPARE(Form1->BtnView->text(), QStringLiteral("Файл"));
        QCOMPARE(FontColor(Form1->BtnView), vcl::clWindowText());
        CheckHints(notice);
        QCOMPARE(Form1->BtnView->toolTip(), QString());
        QVERIFY(!viewerShown);
        QVERIFY(errors_.isEmpty());
    }

    void missingFileIsNoticedAndKept() {
        const QString typed = dir_.filePath("nowhere.txt");
        Choose(typed);
        const QString notice = QStringLiteral("Файл не найден !");
        CheckHeldFor(clock_.While(&Sample::view, notice), 900);
        QCOMPARE(Form1->BtnView->text(), QStringLiteral("Файл"));
        QCOMPARE(Form1->FilePath, QDir::toNativeSeparators(typed));
        CheckHints(notice);
        clock_.Clear();
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        CheckHeldFor(clock_.While(&Sample::view, notice), 900);
        QVERIFY(!QFile::exists(dir_.filePath("nowhere.bak")));
    }

    void emptyFileIsRefused() {
        const QString dos = Write("first.txt", kDosText);
        Choose(dos);
        Choose(Write("empty.txt", {}));
        const auto during = clock_.While(&Sample::view, QStringLiteral("Файл пуст !"));
        CheckHeldFor(during, 900);
        for (const Sample& s : during) {
            QCOMPARE(s.viewColor, vcl::clWindowText());
        }
        QCOMPARE(Form1->BtnView->text(), QStringLiteral("Файл"));
        QVERIFY(Form1->FilePath.isEmpty());
        // The rest still describes the first file.
        QCOMPARE(Form1->ShortName, QStringLiteral(" ... first.txt"));
        QCOMPARE(Form1->SizeText, QString::number(kDosText.size()));
        QCOMPARE(Form1->BtnView->toolTip(), QString::number(kDosText.size()) + " байт");
        QCOMPARE(FontColor(Form1->Button1), vcl::clBlue);
        CheckHints(QStringLiteral("Текущая кодировка распознана как Dos"));
        QCOMPARE(Form1->ProgressBar1->maximum(), kDosText.size());
        clock_.Clear();
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        CheckHeldFor(clock_.While(&Sample::view, QStringLiteral("Файл не задан !")), 900);
        QCOMPARE(Read(dos), kDosText);
    }

    void detectionShowsOnTheButtons_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("hint");
        QTest::newRow("dos") << kDosText << "Dos"
                             << "Текущая кодировка распознана как Dos";
        QTest::newRow("win") << kWinText << "Win"
                             << "Текущая кодировка распознана как Win";
        QTest::newRow("guillemets") << kGuillemets << "Fail"
                                    << "Текущая кодировка не распознана";
        QTest::newRow("ascii") << QByteArray("plain\r\n") << "Fail"
                               << "Текущая кодировка не распознана";
    }
    void detectionShowsOnTheButtons() {
        QFETCH(QByteArray, text);
        QFETCH(QString, encoding);
        QFETCH(QString, hint);
        // A notice first, so the hints held something else before.
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
        Choose(Write("detect.txt", text));
        QCOMPARE(Form1->Encoding, encoding);
        CheckHints(hint);
        QCOMPARE(FontColor(Form1->Button1), encoding == "Dos" ? vcl::clBlue : vcl::clWindowText());
        QCOMPARE(FontColor(Form1->Button2), encoding == "Win" ? vcl::clBlue : vcl::clWindowText());
        QWidget* focus = encoding == "Dos"   ? Form1->Button1
                         : encoding == "Win" ? static_cast<QWidget*>(Form1->Button2)
                                             : Form1->BtnView;  // where the click left it
        QCOMPARE(QApplication::focusWidget(), focus);
    }

    void secondFileAfterAWinFile() {
        Choose(Write("win.txt", kWinText));
        QCOMPARE(FontColor(Form1->Button2), vcl::clBlue);
        Choose(Write("dos.txt", kDosText));
        QCOMPARE(FontColor(Form1->Button2), vcl::clWindowText());
        QCOMPARE(FontColor(Form1->Button1), vcl::clBlue);
        Choose(Write("fail.txt", kGuillemets));
        QCOMPARE(FontColor(Form1->Button1), vcl::clWindowText());
        QCOMPARE(FontColor(Form1->Button2), vcl::clWindowText());
        QCOMPARE(Form1->Encoding, QStringLiteral("Fail"));
    }

    void shortName_data() {
        QTest::addColumn<QString>("length");  // empty: a name in the test folder
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // Paths of exactly 15 and 16 characters, in a short private folder (see shortFolder).
        QTest::newRow("15 whole") << "15"
                                  << ""
                                  << "";
        QTest::newRow("16 shortened") << "16"
                                      << ""
                                      << "";
        QTest::newRow("cyrillic") << ""
                                  << "письмо.txt"
                                  << " ... письмо.txt";
        QTest::newRow("long cyrillic") << ""
                                       << "объяснительная.txt"
                                       << " ... объяснител";
        // й as и with a combining breve: one character for the eye, two UTF-16 units.
        QTest::newRow("combining")
            << "" << QString::fromUtf8("и\u0306и\u0306и\u0306и\u0306и\u0306.txt")
            << QString::fromUtf8(" ... и\u0306и\u0306и\u0306и\u0306и\u0306.txt");
        QTest::newRow("surrogates") << "" << QString::fromUtf8("abcdefghi\U0001F600xyz")
                                    << QString::fromUtf8(" ... abcdefghi\U0001F600");
    }
    void shortName() {
        QFETCH(QString, length);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QString path;
        // A folder of its own, as short as the system's temporary folder allows.
        QTemporaryDir shortFolder(QDir::tempPath() + "/zXXXXXX");
        if (length.isEmpty()) {
            path = Write(name, kDosText);
        } else {
            const qsizetype room = length.toInt() - shortFolder.path().size() - 1;
            if (!shortFolder.isValid() || room < 1) {
                QSKIP("the temporary folder's path is too long for a path of this length");
            }
            name = QStringLiteral("abcdefghijklmno").left(room);
            path = shortFolder.filePath(name);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kDosText);
            if (length.toInt() > 15) {
                shown = " ... " + name;
            }
        }
        if (!length.isEmpty()) {
            QCOMPARE(path.size(), length.toInt());
        }
        Choose(path);
        const QString expected = shown.isEmpty() ? QDir::toNativeSeparators(path) : shown;
        QCOMPARE(Form1->ShortName, expected);
        QCOMPARE(Form1->BtnView->text(), expected);
        // The core reached the file through its name: it was measured and detected.
        QCOMPARE(Form1->Encoding, QStringLiteral("Dos"));
    }

    // The display name keeps its characters; one of wide letters is set smaller to fit the
    // button instead of being cut at both edges.
    void longNamesFitTheButton_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("smaller");
        QTest::newRow("Ж") << "ЖЖЖЖЖЖЖЖЖЖЖЖ.txt"
                           << " ... ЖЖЖЖЖЖЖЖЖЖ" << true;
        QTest::newRow("W") << "WWWWWWWWWWWW.txt"
                           << " ... WWWWWWWWWW" << true;
        QTest::newRow("ordinary") << "письмо.txt"
                                  << " ... письмо.txt" << false;
    }
    void longNamesFitTheButton() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(bool, smaller);
        Choose(Write(name, kDosText));
        TBitBtn* view = Form1->BtnView;
        QCOMPARE(view->text(), shown);
        const QFont caption = view->captionFont();
        QCOMPARE(caption.pixelSize() < view->font().pixelSize(), smaller);
        // The caption's ink stays inside the frame and its bevel.
        const QImage image = view->grab().toImage();
        int left = image.width();
        int right = -1;
        for (int y = 3; y < image.height() - 3; ++y) {
            for (int x = 3; x < image.width() - 3; ++x) {
                if (qGray(image.pixel(x, y)) < 110) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        QVERIFY(right >= 0);
        QVERIFY2(left >= 4 && right <= image.width() - 5,
                 qPrintable(QStringLiteral("ink from %1 to %2").arg(left).arg(right)));
        // The fixed captions keep the window's font.
        Choose(Write("empty.txt", {}));
        QCOMPARE(view->text(), QStringLiteral("Файл"));
        QCOMPARE(view->captionFont(), view->font());
    }

    void sizeAndProgressRange_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("maximum");
        QTest::newRow("1234") << 1234 << 1234;
        QTest::newRow("50000") << 50000 << 30000;
    }
    void sizeAndProgressRange() {
        QFETCH(int, size);
        QFETCH(int, maximum);
        Choose(Write("sized.txt", QByteArray(size, 'a')));
        QCOMPARE(Form1->SizeText, QString::number(size));
        QCOMPARE(Form1->BtnView->toolTip(), QString::number(size) + QStringLiteral(" байт"));
        QCOMPARE(Form1->ProgressBar1->maximum(), maximum);
        QCOMPARE(Form1->ProgressBar1->minimum(), 0);
        QCOMPARE(Form1->ProgressBar1->step(), 1);
    }

    void conversion_data() {
        QTest::addColumn<bool>("dosWin");
        QTest::addColumn<bool>("keepBackup");
        QTest::newRow("Dos-Win, keep") << true << true;
        QTest::newRow("Dos-Win, no backup") << true << false;
        QTest::newRow("Win-Dos, keep") << false << true;
        QTest::newRow("Win-Dos, no backup") << false << false;
    }
    void conversion() {
        QFETCH(bool, dosWin);
        QFETCH(bool, keepBackup);
        const QByteArray before = dosWin ? kDosText : kWinText;
        const QByteArray after = dosWin ? kWinText : kDosText;
        const QString path = Write("convert.txt", before);
        const QString backup = dir_.filePath("convert.bak");
        QFile::remove(backup);
        Choose(path);
        if (!keepBackup) {
            QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        }
        QVERIFY(Form1->CheckBox1->isChecked() == keepBackup);
        clock_.Clear();
        QPushButton* pressed = dosWin ? Form1->Button1 : Form1->Button2;
        QTest::mouseClick(pressed, Qt::LeftButton);
        QVERIFY(errors_.isEmpty());
        const auto during = clock_.While(dosWin ? &Sample::button1 : &Sample::button2, "Ok !");
        CheckHeldFor(during, 1000);
        for (const Sample& s : during) {
            QCOMPARE(s.bar, before.size());
        }
        QCOMPARE(Read(path), after);
        QCOMPARE(Read(backup), keepBackup ? before : QByteArray("<missing>"));
        QCOMPARE(Form1->Button1->text(), QStringLiteral("Dos-Win"));
        QCOMPARE(Form1->Button2->text(), QStringLiteral("Win-Dos"));
        QCOMPARE(Form1->ProgressBar1->value(), 0);
        // The new detection points at the way back.
        QPushButton* back = dosWin ? Form1->Button2 : Form1->Button1;
        QPushButton* other = dosWin ? Form1->Button1 : Form1->Button2;
        QCOMPARE(FontColor(back), vcl::clBlue);
        QCOMPARE(FontColor(other), vcl::clWindowText());
        QCOMPARE(QApplication::focusWidget(), back);
        CheckHints(QStringLiteral("Текущая кодировка распознана как ") + (dosWin ? "Win" : "Dos"));
    }

    // A text that ends at a 0x1A is shorter once converted: the size shown, the tooltip and the
    // progress range are the file's as it is after the conversion, also one that ends with a
    // notice that the backup stays (no lease to keep unseen writers off).
    void sizeFollowsTheConvertedFile_data() {
        QTest::addColumn<bool>("leased");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("backup kept") << true << QStringList();
        QTest::newRow("backup kept for want of a lease") << false << QStringList({"kept"});
    }
    void sizeFollowsTheConvertedFile() {
        QFETCH(bool, leased);
        QFETCH(QStringList, notices);
        const QByteArray tail = QByteArray("\x1a") + QByteArray(118, 'z');
        const QString path = Write("endmark.txt", kDosText + tail);
        QFile::remove(dir_.filePath("endmark.bak"));
        Choose(path);
        QCOMPARE(Form1->SizeText, QStringLiteral("133"));
        if (!leased) {
            QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
            zorvane::SharedFaultyFileSystem().WithholdGuard(true);
        }
        const auto guard =
            qScopeGuard([] { zorvane::SharedFaultyFileSystem().WithholdGuard(false); });
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QCOMPARE(errors_.size(), notices.size());
        QCOMPARE(Read(path), kWinText);
        QCOMPARE(Form1->SizeText, QStringLiteral("14"));
        QCOMPARE(Form1->BtnView->toolTip(), QStringLiteral("14 байт"));
        QCOMPARE(Form1->ProgressBar1->maximum(), 14);
        QCOMPARE(Form1->ProgressBar1->minimum(), 0);
        QString summary;
        testing::ShowAndLook(Form3, [&summary] { summary = Form3->Label1->text(); });
        QVERIFY2(summary.startsWith(QStringLiteral("* 14 байт. ")), qPrintable(summary));
    }

    void dosWinTwice() {
        const QString path = Write("twice.txt", kDosText);
        Choose(path);
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QVERIFY(errors_.isEmpty());
        // The second pass reads Windows letters as DOS ones: а (0xE0) becomes р (0xF0).
        QCOMPARE(Read(path).toHex(), QByteArray("cfa8f8f2f5f22c20fcf0fcf00d0a"));
        QCOMPARE(Read(dir_.filePath("twice.bak")), kWinText);
    }

    void barWrapsOnALongFile() {
        Choose(Write("long.txt", QByteArray(50000, 'a')));
        QList<int> drawn;
        connect(Form1->ProgressBar1, &QProgressBar::valueChanged, this,
                [&](int value) { drawn << value; });
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        // Past 30000 the bar starts again from 0: 50000 steps leave it at 19999, then it shows
        // full for the pause and empties.
        QVERIFY(drawn.size() >= 3);
        QCOMPARE(drawn.mid(drawn.size() - 3), QList<int>({19999, 30000, 0}));
        const auto during = clock_.While(&Sample::button1, "Ok !");
        CheckHeldFor(during, 1000);
        QCOMPARE(during.front().bar, 30000);
    }

    // Input that arrives while a command holds the window is dropped, not handled after it: a
    // double-click on "Dos-Win" converts once, and the backup keeps the original.
    void inputDuringAHoldIsDropped_data() {
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("input");
        for (const char* during : {"copy", "closing pause", "notice pause"}) {
            for (const char* input : {"double-click", "Space", "Return"}) {
                QTest::addRow("%s, %s", input, during) << during << input;
            }
        }
    }
    void inputDuringAHoldIsDropped() {
        QFETCH(QString, during);
        QFETCH(QString, input);
        const QString path = Write("held.txt", kDosText);
        QFile::remove(dir_.filePath("held.bak"));
        if (during != "notice pause") {
            Choose(path);
        } else {
            Form1->Button1->setFocus();
        }
        QCOMPARE(QApplication::focusWidget(), Form1->Button1);
        QPushButton* button = Form1->Button1;
        bool posted = false;
        // The second click of a double-click, or a key on the focused button, as the window
        // system queues them while the thread is held.
        const auto post = [&] {
            if (posted) {
                return;
            }
            posted = true;
            const QPoint centre = button->rect().center();
            const QPoint global = button->mapToGlobal(centre);
            if (input == "double-click") {
                for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick,
                                          QEvent::MouseButtonRelease}) {
                    const Qt::MouseButtons down =
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
                    QCoreApplication::postEvent(
                        button, new QMouseEvent(type, centre, global, Qt::LeftButton, down, {}));
                }
                return;
            }
            const int key = input == "Space" ? Qt::Key_Space : Qt::Key_Return;
            const QString text = input == "Space" ? QStringLiteral(" ") : QStringLiteral("\r");
            QCoreApplication::postEvent(button, new QKeyEvent(QEvent::KeyPress, key, {}, text));
            QCoreApplication::postEvent(button, new QKeyEvent(QEvent::KeyRelease, key, {}, text));
        };
        QMetaObject::Connection onCopy;
        if (during == "copy") {
            onCopy = connect(Form1->ProgressBar1, &QProgressBar::valueChanged, this, post);
        }
        const seams::Clock clock = seams::clock;
        seams::clock = [&] {
            if (during != "copy") {
                post();
            }
            return clock();
        };
        clock_.Clear();
        QTest::mouseClick(button, Qt::LeftButton);
        // Whatever was kept would run now.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        seams::clock = clock;
        disconnect(onCopy);
        QVERIFY(posted);
        QVERIFY(errors_.isEmpty());
        if (during == "notice pause") {
            CheckHeldFor(clock_.While(&Sample::view, QStringLiteral("Файл не задан !")), 900);
            QVERIFY(!QFile::exists(dir_.filePath("held.bak")));
            return;
        }
        CheckHeldFor(clock_.While(&Sample::button1, "Ok !"), 1000);
        QCOMPARE(Read(path), kWinText);
        QCOMPARE(Read(dir_.filePath("held.bak")), kDosText);
        QCOMPARE(Form1->Encoding, QStringLiteral("Win"));
        // Input after the command is taken as usual.
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
        QCOMPARE(Read(path), kDosText);
    }

    // Return and keypad Enter press the focused button, as Space does; Esc does nothing.
    void keysPressTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("converts");
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << 0 << true;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0 << false;
    }
    void keysPressTheFocusedButton() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, converts);
        const QString path = Write("keys.txt", kDosText);
        Choose(path);
        QWidget* focused = QApplication::focusWidget();
        QCOMPARE(focused, Form1->Button1);
        QTest::keyClick(focused, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(errors_.isEmpty());
        QCOMPARE(Read(path), converts ? kWinText : kDosText);
        QVERIFY(Form1->isVisible());
        if (converts) {
            // The focus moved to the way back, and the same key takes it.
            QCOMPARE(QApplication::focusWidget(), Form1->Button2);
            QTest::keyClick(Form1->Button2, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(Read(path), kDosText);
        }
    }

    void focusReturnsAfterAboutAndView_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("window");
        QTest::newRow("about, win") << kWinText << "about";
        QTest::newRow("about, dos") << kDosText << "about";
        QTest::newRow("about, fail") << kGuillemets << "about";
        QTest::newRow("view, win") << kWinText << "view";
        QTest::newRow("view, dos") << kDosText << "view";
        QTest::newRow("view, fail") << kGuillemets << "view";
    }
    void focusReturnsAfterAboutAndView() {
        QFETCH(QByteArray, text);
        QFETCH(QString, window);
        Choose(Write("focus.txt", text));
        TForm* shown = window == "about" ? static_cast<TForm*>(Form2) : Form3;
        QPushButton* button = window == "about" ? Form1->BtnAbout : Form1->BtnAscii;
        bool wasShown = false;
        QTimer::singleShot(0, shown, [&] {
            wasShown = shown->isVisible();
            shown->close();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(wasShown);
        QVERIFY(!shown->isVisible());
        QWidget* expected = text == kWinText   ? Form1->Button2
                            : text == kDosText ? static_cast<QWidget*>(Form1->Button1)
                                               : button;
        QCOMPARE(Form1->focusWidget(), expected);
    }

    void exitClosesTheMainWindow() {
        QTest::mouseClick(Form1->BtnClose, Qt::LeftButton);
        QVERIFY(!Form1->isVisible());
    }

    void pauseHoldsTheThread() {
        seams::Clock fake = seams::clock;
        seams::clock = nullptr;
        bool timerRan = false;
        bool postedRan = false;
        QTimer::singleShot(0, this, [&] { timerRan = true; });
        QMetaObject::invokeMethod(
            this, [&] { postedRan = true; }, Qt::QueuedConnection);
        QElapsedTimer elapsed;
        elapsed.start();
        Form1->Pause(60);
        const qint64 held = elapsed.elapsed();
        const bool ranDuringPause = timerRan || postedRan;
        seams::clock = fake;
        QVERIFY(held >= 60);
        QVERIFY(!ranDuringPause);
        QTRY_VERIFY(timerRan && postedRan);
    }

    // The window keeps acting on the file it shows: the failed choice leaves FilePath alone.
    void errorMeasuringTheSize() {
        const QString before = Write("before.txt", kDosText);
        Choose(before);
        const QString locked = Write("locked.txt", kWinText);
        // Refused as a read-only file is; through the file layer, so root is refused too.
        zorvane::InjectFault({zorvane::FileOp::Size, 1, zorvane::kOsDenied});
        Choose(locked);
        QCOMPARE(errors_, QStringList({"File access denied."}));
        QCOMPARE(Form1->FilePath, QDir::toNativeSeparators(before));
        QCOMPARE(Form1->ShortName, QStringLiteral(" ... before.txt"));
        QCOMPARE(Form1->BtnView->text(), QStringLiteral(" ... before.txt"));
        QCOMPARE(Form1->Encoding, QStringLiteral("Dos"));
        QCOMPARE(FontColor(Form1->Button1), vcl::clBlue);
        QCOMPARE(Form1->ProgressBar1->maximum(), kDosText.size());
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QCOMPARE(errors_.size(), 1);
        QCOMPARE(Read(before), kWinText);
        QCOMPARE(Read(locked), kWinText);
        QVERIFY(!QFile::exists(dir_.filePath("locked.bak")));
    }

    // A failure while preparing or copying: no "Ok !", the bar where the copy stopped, colours
    // and captions as they were, no new detection.
    void failureBeforeTheEnd_data() {
        QTest::addColumn<bool>("folderAtBackup");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("named");  // the file the message must name, if any
        QTest::addColumn<int>("bar");
        QTest::newRow("folder at the backup name") << true << "File access denied."
                                                   << "fails.bak" << 0;
        // The conversion's record is written first; the text's first write goes out when the
        // output's buffer is full, after as many steps, on a bar that runs through 0..30000 and
        // starts again.
        QTest::newRow("disk full while copying") << false << "I/O error 112." << QString()
                                                 << static_cast<int>(zorvane::kBufferSize % 30001);
    }
    void failureBeforeTheEnd() {
        QFETCH(bool, folderAtBackup);
        QFETCH(QString, message);
        QFETCH(QString, named);
        QFETCH(int, bar);
        QByteArray text = kDosText.repeated(300 * 1024 / kDosText.size());
        const QString path = Write("fails.txt", text);
        if (folderAtBackup) {
            QVERIFY(QDir(dir_.path()).mkpath("fails.bak"));
        }
        Choose(path);
        QCOMPARE(Form1->Encoding, QStringLiteral("Dos"));
        if (!folderAtBackup) {
            zorvane::InjectFault({zorvane::FileOp::Write, 2, zorvane::kOsDiskFull});
        }
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QDir(dir_.path()).rmdir("fails.bak");
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].startsWith(message), qPrintable(errors_[0]));
        if (named.isEmpty()) {
            QCOMPARE(errors_[0], message);
        } else {
            QVERIFY2(errors_[0].contains(named), qPrintable(errors_[0]));
        }
        QCOMPARE(Form1->Button1->text(), QStringLiteral("Dos-Win"));
        QCOMPARE(Form1->ProgressBar1->value(), bar);
        QCOMPARE(FontColor(Form1->Button1), vcl::clBlue);
        QCOMPARE(Form1->Encoding, QStringLiteral("Dos"));
        QCOMPARE(Read(path), text);
    }

    void failureClosingIsRolledBack() {
        const QString path = Write("close.txt", kDosText);
        Choose(path);
        // The first sync is the record's, before anything is copied.
        zorvane::InjectFault({zorvane::FileOp::Sync, 2, zorvane::kOsDeviceError});
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QCOMPARE(errors_,
                 QStringList({QStringLiteral("I/O error %1.").arg(zorvane::kDeviceErrorCode)}));
        QCOMPARE(Read(path), kDosText);
        // The text was not converted, so the window does not claim it was.
        QCOMPARE(Form1->Button1->text(), QStringLiteral("Dos-Win"));
        QCOMPARE(FontColor(Form1->Button1), vcl::clWindowText());
        QCOMPARE(FontColor(Form1->Button2), vcl::clWindowText());
        QCOMPARE(Form1->ProgressBar1->value(), kDosText.size());
        QCOMPARE(captionsAtError_, QStringList({"Dos-Win"}));
    }

    void failureDeletingTheBackup() {
        const QString path = Write("undeletable.txt", kDosText);
        Choose(path);
        QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        zorvane::InjectFault({zorvane::FileOp::Remove, 1, zorvane::kOsDenied,
                              NativePath(dir_.filePath("undeletable.bak"))});
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QCOMPARE(errors_, QStringList({"File access denied."}));
        QCOMPARE(captionsAtError_, QStringList({"Ok !"}));
        QCOMPARE(Read(path), kWinText);
        QCOMPARE(Read(dir_.filePath("undeletable.bak")), kDosText);
        QCOMPARE(Form1->Button1->text(), QStringLiteral("Ok !"));
        QCOMPARE(FontColor(Form1->Button1), vcl::clBlue);
        QCOMPARE(Form1->ProgressBar1->value(), kDosText.size());
        QCOMPARE(Form1->Encoding, QStringLiteral("Dos"));
        // The next conversion that finishes puts the caption back.
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
        QCOMPARE(errors_.size(), 1);
        QCOMPARE(Form1->Button1->text(), QStringLiteral("Dos-Win"));
        QCOMPARE(Read(path), kDosText);
    }

    // Bytes after the end mark keep the backup whatever the check box says: the text is
    // converted, so the window tells it as a backup it could not delete, keeping "Ok !".
    void bytesAfterTheEndMarkKeepTheBackup() {
        const QByteArray tail = QByteArray("\x1A") + "CD";
        const QString path = Write("tail.txt", kDosText + tail);
        Choose(path);
        QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_.front().contains(QStringLiteral("(2 байта)")),
                 qPrintable(errors_.front()));
        QVERIFY2(errors_.front().contains(QStringLiteral("tail.bak")), qPrintable(errors_.front()));
        QCOMPARE(captionsAtError_, QStringList({"Ok !"}));
        QCOMPARE(Read(path), kWinText);
        QCOMPARE(Read(dir_.filePath("tail.bak")), kDosText + tail);
        QCOMPARE(Form1->Button1->text(), QStringLiteral("Ok !"));
    }
};

ZORVANE_WINDOW_TEST_MAIN(Unit1Test)

#include "Unit1Test.moc"
