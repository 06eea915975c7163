#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "WindowTesting.h"
#include "app/Application.h"
#include "ui/NativePath.h"
#include "ui/PlainTextView.h"
#include "ui/Seams.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"

// The real file dialog of the main window, on whatever screen the offscreen platform is given
// (see CMakeLists.txt: 1024 x 768 and 1280 x 1024, at scale 1 and 2).

namespace {

// "Привет, мама" in each code page.
const QByteArray kDosText = QByteArray::fromHex("8fe0a8a2a5e22c20aca0aca00d0a");
const QByteArray kWinText = QByteArray::fromHex("cff0e8e2e5f22c20ece0ece00d0a");

// Names as old archives leave them: "письмо.txt" in DOS bytes, "отчёт.txt" and "заметки" (no
// extension) in Windows bytes. None of them is UTF-8.
const std::string kDosName = "\xAF\xA8\xE1\xEC\xAC\xAE.txt";
const std::string kDosBackup = "\xAF\xA8\xE1\xEC\xAC\xAE.bak";
const std::string kWinName = "\xEE\xF2\xF7\xB8\xF2.txt";
const std::string kBareName = "\xE7\xE0\xEC\xE5\xF2\xEA\xE8";
// "Письмо.txt" in DOS bytes and in Windows bytes: two files, both shown as "Письмо.txt".
const std::string kDosLetter = "\x8F\xA8\xE1\xEC\xAC\xAE.txt";
const std::string kWinLetter = "\xCF\xE8\xF1\xFC\xEC\xEE.txt";

std::filesystem::path Native(const QTemporaryDir& dir) {
    return std::filesystem::path(QFile::encodeName(dir.path()).toStdString());
}

// A temporary folder that takes its byte-named files with it: Qt lists no name that is not UTF-8,
// so its own removal leaves them, and with them the folder.
class ByteNamedFolder : public QTemporaryDir {
public:
    ~ByteNamedFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Native(*this), ignored);
    }
};

void WriteBytes(const std::filesystem::path& path, const QByteArray& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.constData(), bytes.size());
    if (!out.flush()) {
        qFatal("cannot write %s", qPrintable(WindowPath(path)));
    }
}

QByteArray ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Every file and folder under `folder` with the bytes of each file.
QStringList Listing(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        const QByteArray bytes =
            it.fileInfo().isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : "<folder>";
        entries << path + u'=' + QString::fromLatin1(bytes.toHex());
    }
    entries.sort();
    return entries;
}

// The fresh home and configuration folders the whole run is given, before Qt reads them.
struct FreshHome {
    QTemporaryDir home;
    QTemporaryDir config;
    QStringList before;

    FreshHome() {
        if (!home.isValid() || !config.isValid()) {
            qFatal("no temporary folders");
        }
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        testing::WriteFile(home, ".profile", "# the user's own\n");
        testing::WriteFile(config, "other.conf", "[kept]\n");
        before = Listing(home.path()) + Listing(config.path());
    }
};

FreshHome* freshHome = nullptr;

QFileDialog* OpenDialog() {
    return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
}

// Opens the real dialog from the main window's file button and runs `look` in it once it is up.
void InDialog(const std::function<void(QFileDialog*)>& look) {
    bool looked = false;
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = OpenDialog();
        QVERIFY(dialog != nullptr);
        auto cancel = qScopeGuard([dialog] {
            if (dialog->isVisible()) {
                dialog->reject();
            }
        });
        look(dialog);
        looked = true;
    });
    QTest::mouseClick(Form1->BtnView, Qt::LeftButton);
    QVERIFY(looked);
}

QTreeView* Files(QFileDialog* dialog) {
    return dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
}

QStringList Names(QFileDialog* dialog) {
    const QTreeView* view = Files(dialog);
    QStringList names;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        names << model->index(row, 0, view->rootIndex()).data().toString();
    }
    names.sort();
    return names;
}

QModelIndex RowNamed(QFileDialog* dialog, const QString& name) {
    const QTreeView* view = Files(dialog);
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        if (index.data().toString() == name) {
            return index;
        }
    }
    return {};
}

void ChooseFilter(QFileDialog* dialog, int choice) {
    auto* choices = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(choices != nullptr);
    while (choices->currentIndex() != choice) {
        QTest::keyClick(choices, choice > choices->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
    }
}

QPushButton* OpenButton(QFileDialog* dialog) {
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
}

// The whole dialog, its frame included, lies in its screen's available area.
void CheckOnScreen(QFileDialog* dialog) {
    const QRect area = Form1->screen()->availableGeometry();
    const QRect frame = dialog->frameGeometry();
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("dialog %1,%2 %3x%4 on %5x%6")
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())
                                                  .arg(area.width())
                                                  .arg(area.height())));
    // In the device's pixels too: at a fractional scale each edge is rounded on its own.
    if (const QSize screen = testing::GivenScreen(); !screen.isEmpty()) {
        const QRect device = testing::DeviceFrame(dialog);
        QVERIFY2(QRect(QPoint(0, 0), screen).contains(device),
                 qPrintable(QStringLiteral("dialog %1,%2 %3x%4 on the device's %5x%6")
                                .arg(device.x())
                                .arg(device.y())
                                .arg(device.width())
                                .arg(device.height())
                                .arg(screen.width())
                                .arg(screen.height())));
    }
    for (QWidget* control : {static_cast<QWidget*>(OpenButton(dialog)),
                             static_cast<QWidget*>(dialog->findChild<QDialogButtonBox*>()->button(
                                 QDialogButtonBox::Cancel)),
                             static_cast<QWidget*>(Files(dialog))}) {
        const QRect box(control->mapTo(dialog, QPoint(0, 0)), control->size());
        QVERIFY2(dialog->rect().contains(box), qPrintable(control->objectName()));
        QVERIFY(control->isVisible());
    }
}

// The size, type and date columns show whole within the view; the names have a column as wide
// as their header at least, and a name too long for it is cut short, not the view widened.
void CheckColumns(QFileDialog* dialog) {
    QTreeView* view = Files(dialog);
    const QHeaderView* header = view->header();
    const QAbstractItemView* items = view;
    int right = 0;
    for (int column = 0; column < 4; ++column) {
        QVERIFY(!header->isSectionHidden(column));
        const int wanted = std::max(items->sizeHintForColumn(column),
                                    column == 0 ? 0 : header->sectionSizeHint(column));
        const int size = header->sectionSize(column);
        QVERIFY2(column == 0 ? size >= header->sectionSizeHint(0) : size >= wanted,
                 qPrintable(
                     QStringLiteral("column %1: %2 px for %3").arg(column).arg(size).arg(wanted)));
        right = std::max(right, header->sectionViewportPosition(column) + size);
    }
    QVERIFY2(right <= view->viewport()->width(),
             qPrintable(QStringLiteral("columns end at %1 px in %2 px")
                            .arg(right)
                            .arg(view->viewport()->width())));
    QVERIFY(view->textElideMode() != Qt::ElideNone);
}

}  // namespace

class OpenDialogTest : public QObject {
    Q_OBJECT

private:
    ByteNamedFolder dir_;
    std::uint64_t now_ = 0;
    QStringList errors_;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The screen the run was given, in device pixels.
        if (const QSize device = testing::GivenScreen(); !device.isEmpty()) {
            const QScreen* given = QGuiApplication::primaryScreen();
            QCOMPARE(given->geometry().size(), device / given->devicePixelRatio());
        }
        // Pauses pass at once: 100 ms a reading.
        seams::clock = [this] { return now_ += 100; };
        seams::errorBox = [this](const QString&, const QString& text) { errors_ << text; };
    }

    void init() {
        static_cast<TApplication*>(qApp)->CreateForms();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        Form1->OpenDialog1.InitialDir = dir_.path();
        errors_.clear();
    }

    // However long the names in the folder, the dialog opens and reopens wholly on the screen,
    // no wider than it; the long name is cut within its column.
    void staysOnTheScreen() {
        QTemporaryDir shortNames;
        testing::WriteFile(shortNames, "short.txt", kDosText);
        testing::WriteFile(shortNames, "other.txt", kDosText);
        QTemporaryDir longName;
        testing::WriteFile(longName, QString(120, u'д') + QStringLiteral(".txt"), kDosText);
        testing::WriteFile(longName, "short.txt", kDosText);
        // The short folder, the long one twice, the short one again: the width a long name took
        // is not kept.
        const QList<const QTemporaryDir*> openings = {&shortNames, &longName, &longName,
                                                      &shortNames};
        QList<QSize> sizes;
        for (const QTemporaryDir* folder : openings) {
            Form1->OpenDialog1.InitialDir = folder->path();
            Form1->OpenDialog1.FileName.clear();
            InDialog([&](QFileDialog* dialog) {
                QTRY_COMPARE(Names(dialog).size(), 2);
                // The columns are fitted when the folder is read; let that happen.
                QTest::qWait(50);
                CheckOnScreen(dialog);
                CheckColumns(dialog);
                sizes << dialog->size();
            });
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QCOMPARE(sizes[2], sizes[1]);
        QCOMPARE(sizes[3], sizes[0]);
        QVERIFY(sizes[1].width() >= sizes[0].width());
    }

    // Files whose names are DOS or Windows bytes are listed under readable names, with "*.txt"
    // and "*.*" as with any other file, and chosen by click, by their name typed, by a
    // double-click: the window then works on the exact bytes, converts the file under its name
    // with its backup beside it, and the viewer shows it.
    void byteNamedFiles() {
#ifdef Q_OS_WIN
        QSKIP("Windows names are UTF-16: Qt's model lists every file");
#endif
        ByteNamedFolder folder;
        const std::filesystem::path native = Native(folder);
        WriteBytes(native / kDosName, kDosText);
        WriteBytes(native / kWinName, kWinText);
        WriteBytes(native / kBareName, kWinText);
        testing::WriteFile(folder, "plain.txt", kDosText);
        Form1->OpenDialog1.InitialDir = folder.path();

        InDialog([&](QFileDialog* dialog) {
            QTRY_COMPARE(Names(dialog), QStringList({"plain.txt", "отчёт.txt", "письмо.txt"}));
            ChooseFilter(dialog, 1);
            QTRY_COMPARE(Names(dialog),
                         QStringList({"plain.txt", "заметки", "отчёт.txt", "письмо.txt"}));
            QTreeView* view = Files(dialog);
            const QModelIndex letter = RowNamed(dialog, QStringLiteral("письмо.txt"));
            QVERIFY(letter.isValid());
            QCOMPARE(letter.siblingAtColumn(1).data().toString(), QStringLiteral("14 байт"));
            QCOMPARE(letter.siblingAtColumn(2).data().toString(),
                     QStringLiteral("Текстовый документ"));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view->visualRect(letter).center());
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QCOMPARE(name->text(), QStringLiteral("письмо.txt"));
            QVERIFY(OpenButton(dialog)->isEnabled());
            QTest::mouseClick(OpenButton(dialog), Qt::LeftButton);
        });
        QCOMPARE(NativePath(Form1->FilePath), native / kDosName);
        QCOMPARE(Form1->ShortName, QStringLiteral(" ... письмо.txt"));
        QCOMPARE(Form1->SizeText, QString::number(kDosText.size()));
        QCOMPARE(Form1->Encoding, QStringLiteral("Dos"));

        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QCOMPARE(ReadBytes(native / kDosName), kWinText);
        QCOMPARE(ReadBytes(native / kDosBackup), kDosText);
        QCOMPARE(Form1->Encoding, QStringLiteral("Win"));

        QString title;
        QString shown;
        QTimer::singleShot(0, [&] {
            title = Form3->windowTitle();
            shown = Form3->Memo1->toPlainText();
            Form3->close();
        });
        QTest::mouseClick(Form1->BtnAscii, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Файл :  ... письмо.txt"));
        QCOMPARE(shown, QStringLiteral("Привет, мама\n"));

        // The name typed, as the dialog shows it.
        InDialog([&](QFileDialog* dialog) {
            QTRY_VERIFY(RowNamed(dialog, QStringLiteral("отчёт.txt")).isValid());
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setFocus();
            name->clear();
            for (const QChar c : QStringLiteral("отчёт.txt")) {
                QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(c), {});
            }
            // The completion offered goes away with Escape, as a user would send it.
            if (QAbstractItemView* offered = name->completer()->popup(); offered->isVisible()) {
                QTest::keyClick(offered, Qt::Key_Escape);
            }
            QVERIFY(OpenButton(dialog)->isEnabled());
            QTest::mouseClick(OpenButton(dialog), Qt::LeftButton);
        });
        QCOMPARE(NativePath(Form1->FilePath), native / kWinName);
        QCOMPARE(Form1->Encoding, QStringLiteral("Win"));

        // A double-click opens a file without an extension under "*.*".
        InDialog([&](QFileDialog* dialog) {
            ChooseFilter(dialog, 1);
            QTRY_VERIFY(RowNamed(dialog, QStringLiteral("заметки")).isValid());
            QTreeView* view = Files(dialog);
            const QPoint at =
                view->visualRect(RowNamed(dialog, QStringLiteral("заметки"))).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        });
        QCOMPARE(NativePath(Form1->FilePath), native / kBareName);
        QCOMPARE(Form1->ShortName, QStringLiteral(" ... заметки"));
        QCOMPARE(ReadBytes(native / kBareName), kWinText);

        // A path into another folder, typed as the names are shown.
        std::filesystem::create_directory(native / "old");
        WriteBytes(native / "old" / kDosName, kDosText);
        InDialog([&](QFileDialog* dialog) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setText(QStringLiteral("old/письмо.txt"));
            QTest::mouseClick(OpenButton(dialog), Qt::LeftButton);
        });
        QCOMPARE(NativePath(Form1->FilePath), native / "old" / kDosName);
        QCOMPARE(Form1->Encoding, QStringLiteral("Dos"));
        QVERIFY(errors_.isEmpty());
    }

    // Two files shown under one name, "Письмо.txt", in DOS and in Windows bytes: the one clicked
    // is opened; the dialog proposes it again and Enter on the proposal opens that very file; the
    // name typed, which reads as both, is refused with a question, and the dialog stays.
    void oneNameForTwoFiles() {
#ifdef Q_OS_WIN
        QSKIP("Windows names are UTF-16: no two files read alike");
#endif
        ByteNamedFolder folder;
        const std::filesystem::path native = Native(folder);
        const QByteArray longerWinText = kWinText + kWinText;
        WriteBytes(native / kDosLetter, kDosText);
        WriteBytes(native / kWinLetter, longerWinText);
        testing::WriteFile(folder, "plain.txt", kDosText);
        Form1->OpenDialog1.InitialDir = folder.path();
        const auto name = [](QFileDialog* dialog) {
            return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        };

        // The Windows one, told by its size.
        InDialog([&](QFileDialog* dialog) {
            QTRY_COMPARE(Names(dialog), QStringList({"plain.txt", "Письмо.txt", "Письмо.txt"}));
            // The columns are fitted, and the dialog widened, once the folder is read.
            QTest::qWait(50);
            QTreeView* view = Files(dialog);
            const QAbstractItemModel* model = view->model();
            QModelIndex windows;
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                const QModelIndex index = model->index(row, 1, view->rootIndex());
                if (index.data().toString() == QStringLiteral("28 байт")) {
                    windows = index.siblingAtColumn(0);
                }
            }
            QVERIFY(windows.isValid());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view->visualRect(windows).center());
            QCOMPARE(name(dialog)->text(), QStringLiteral("Письмо.txt"));
            QTest::mouseClick(OpenButton(dialog), Qt::LeftButton);
        });
        QCOMPARE(NativePath(Form1->FilePath), native / kWinLetter);
        QCOMPARE(Form1->SizeText, QString::number(longerWinText.size()));

        // Proposed again, and Enter on the proposal, wherever the dialog starts.
        Form1->OpenDialog1.InitialDir = dir_.path();
        for (int opening = 0; opening < 2; ++opening) {
            InDialog([&](QFileDialog* dialog) {
                QTRY_COMPARE(Names(dialog).size(), 3);
                QCOMPARE(name(dialog)->text(), QStringLiteral("Письмо.txt"));
                name(dialog)->setFocus();
                QTest::keyClick(name(dialog), Qt::Key_Return);
                if (dialog->isVisible()) {
                    QTest::keyClick(name(dialog), Qt::Key_Return);  // after the completions
                }
                QVERIFY(!dialog->isVisible());
            });
            QCOMPARE(NativePath(Form1->FilePath), native / kWinLetter);
            QCOMPARE(Form1->SizeText, QString::number(longerWinText.size()));
            QCOMPARE(Form1->Encoding, QStringLiteral("Win"));
        }
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
        QCOMPARE(ReadBytes(native / kWinLetter), kDosText + kDosText);
        QCOMPARE(ReadBytes(native / kDosLetter), kDosText);

        // The name typed where another file is proposed.
        Form1->OpenDialog1.FileName = folder.filePath("plain.txt");
        QStringList asked;
        InDialog([&](QFileDialog* dialog) {
            QTRY_COMPARE(Names(dialog).size(), 3);
            name(dialog)->setText(QStringLiteral("Письмо.txt"));
            QTimer::singleShot(0, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    asked << box->text();
                    box->close();
                }
            });
            QTest::mouseClick(OpenButton(dialog), Qt::LeftButton);
            QVERIFY(dialog->isVisible());
        });
        QCOMPARE(asked, QStringList({"Имя «Письмо.txt» носят несколько файлов этой папки, в "
                                     "разных кодировках. Выберите нужный в списке."}));
        QCOMPARE(NativePath(Form1->FilePath), native / kWinLetter);
        QVERIFY(errors_.isEmpty());
    }

    // A folder that a typed path passed through, read then, has its columns fitted when the
    // dialog goes to it, as a folder read afresh has.
    void columnsFitAFolderReadBefore() {
        ByteNamedFolder folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
        testing::WriteFile(folder, "plain.txt", kDosText);
        testing::WriteFile(folder, "sub/" + QString(120, u'д') + QStringLiteral(".txt"), kDosText);
        testing::WriteFile(folder, "sub/short.txt", kDosText);
        QSize fresh;
        Form1->OpenDialog1.InitialDir = folder.filePath("sub");
        Form1->OpenDialog1.FileName.clear();
        InDialog([&](QFileDialog* dialog) {
            QTRY_COMPARE(Names(dialog).size(), 2);
            QTest::qWait(50);
            fresh = dialog->size();
        });
        // A new folder of the same kind, so that the dialog's model has not read it yet.
        ByteNamedFolder other;
        QVERIFY(QDir(other.path()).mkdir(QStringLiteral("sub")));
        testing::WriteFile(other, "plain.txt", kDosText);
        testing::WriteFile(other, "sub/" + QString(120, u'д') + QStringLiteral(".txt"), kDosText);
        testing::WriteFile(other, "sub/short.txt", kDosText);
        Form1->OpenDialog1.InitialDir = other.path();
        InDialog([&](QFileDialog* dialog) {
            QTRY_COMPARE(Names(dialog).size(), 2);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setFocus();
            name->clear();
            QTest::keyClicks(name, "sub/s");
            const QModelIndex sub = RowNamed(dialog, QStringLiteral("sub"));
            QVERIFY(sub.isValid());
            QTRY_COMPARE(Files(dialog)->model()->rowCount(sub), 2);
            QTest::qWait(50);
            name->clear();
            dialog->setDirectory(other.filePath(QStringLiteral("sub")));
            QTRY_COMPARE(Names(dialog).size(), 2);
            QTest::qWait(50);
            CheckOnScreen(dialog);
            CheckColumns(dialog);
            QCOMPARE(dialog->size(), fresh);
        });
    }

    // A name taken while the name box offers completions closes their list with the dialog: the
    // list is a window of its own, which would stay over the main window and take its next click.
    void completionsCloseWithTheDialog() {
        ByteNamedFolder folder;
        testing::WriteFile(folder, "plain.txt", kDosText);
        testing::WriteFile(folder, "plain2.txt", kDosText);
        Form1->OpenDialog1.InitialDir = folder.path();
        InDialog([&](QFileDialog* dialog) {
            QTRY_COMPARE(Names(dialog).size(), 2);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setFocus();
            name->clear();
            QTest::keyClicks(name, "plain.txt");
            QTRY_VERIFY(name->completer()->popup()->isVisible());
            QTest::keyClick(name, Qt::Key_Return);
        });
        QCOMPARE(Form1->FilePath, QDir::toNativeSeparators(folder.filePath("plain.txt")));
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QCOMPARE(Form1->Encoding, QStringLiteral("Win"));
    }

    // The folders visited, the widths and the last folder stay in memory: nothing is written to
    // the home or configuration folders, not even when the windows are gone.
    void leavesNoTrace() {
        ByteNamedFolder folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("папка")));
        testing::WriteFile(folder, "папка/letter.txt", kDosText);
        Form1->OpenDialog1.InitialDir = folder.path();
        InDialog([&](QFileDialog* dialog) {
            QTRY_VERIFY(RowNamed(dialog, QStringLiteral("папка")).isValid());
            dialog->setDirectory(folder.filePath(QStringLiteral("папка")));
            QTRY_VERIFY(RowNamed(dialog, QStringLiteral("letter.txt")).isValid());
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setText(QStringLiteral("letter.txt"));
            QTest::mouseClick(OpenButton(dialog), Qt::LeftButton);
        });
        QCOMPARE(Form1->Encoding, QStringLiteral("Dos"));
        InDialog([](QFileDialog*) {});
        static_cast<TApplication*>(qApp)->CreateForms();
        QCoreApplication::processEvents();
        const QStringList after =
            Listing(freshHome->home.path()) + Listing(freshHome->config.path());
        QStringList changed;
        for (const QString& entry : after) {
            if (!freshHome->before.contains(entry)) {
                changed << QStringLiteral("written: ") + entry.left(200);
            }
        }
        for (const QString& entry : freshHome->before) {
            if (!after.contains(entry)) {
                changed << QStringLiteral("gone or changed: ") + entry.left(200);
            }
        }
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(u'\n')));
#ifdef Q_OS_WIN
        // Qt keeps settings in the registry there.
        HKEY key = nullptr;
        const bool written = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QtProject", 0, KEY_READ,
                                           &key) == ERROR_SUCCESS;
        if (written) {
            RegCloseKey(key);
        }
        QVERIFY2(!written, "the registry holds Qt's settings key");
#endif
    }
};

int main(int argc, char** argv) {
    FreshHome home;
    freshHome = &home;
    TApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    OpenDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "OpenDialogTest.moc"
