#include "ui/OpenDialog.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shobjidl.h>
#include <QGuiApplication>
#include <optional>
#else
#include <sys/stat.h>
#endif

#include "ui/Form.h"
#include "ui/Hold.h"
#include "ui/NativePath.h"
#include "ui/Seams.h"
#include "ui/Words.h"

namespace {

QString Russian(qint64 bytes) {
    return QLocale().toString(bytes) + u' ' + BytesWord(bytes);
}

// A file of the folder shown that Qt's file model leaves out: one whose name is not UTF-8.
struct ByteNamedFile {
    QString path;  // the window path, exact bytes kept
    QString shown;
    qint64 size = 0;
    QDateTime modified;
    friend bool operator==(const ByteNamedFile&, const ByteNamedFile&) = default;
};

#ifndef Q_OS_WIN
// Whether Qt's file model lists a name: it skips those that are not UTF-8.
bool IsUtf8Name(const std::filesystem::path& name) {
    const QByteArray bytes = QByteArray::fromStdString(name.native());
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// The files of `folder` that Qt's file model skips, named as they are shown: hidden ones only
// when `hidden`, and only those a pattern matches where there are patterns.
std::vector<ByteNamedFile> ByteNamedFiles(const QString& folder, bool hidden,
                                          const QStringList& filters) {
    std::vector<ByteNamedFile> found;
    std::vector<QRegularExpression> patterns;
    for (const QString& pattern : filters) {
        patterns.emplace_back(QRegularExpression::wildcardToRegularExpression(pattern),
                              QRegularExpression::CaseInsensitiveOption);
    }
    // A folder that cannot be read, or stops being readable, lists what was read.
    std::error_code error;
    for (std::filesystem::directory_iterator it(NativePath(folder), error), end;
         !error && it != end; it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        const std::filesystem::path name = entry.path().filename();
        struct stat state {};
        if (IsUtf8Name(name) || (name.native().front() == '.' && !hidden) ||
            ::stat(entry.path().c_str(), &state) != 0 || !S_ISREG(state.st_mode)) {
            continue;
        }
        const QString shown = ReadablePath(WindowPath(name));
        const bool matches = patterns.empty() || std::any_of(patterns.begin(), patterns.end(),
                                                             [&shown](const QRegularExpression& p) {
                                                                 return p.match(shown).hasMatch();
                                                             });
        if (matches) {
            found.push_back(
                {WindowPath(entry.path()), shown, static_cast<qint64>(state.st_size),
                 QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(state.st_mtim.tv_sec) * 1000 +
                                                state.st_mtim.tv_nsec / 1'000'000)});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const ByteNamedFile& a, const ByteNamedFile& b) { return a.shown < b.shown; });
    return found;
}

// The byte-named files of `folder` as the model would show them.
std::vector<ByteNamedFile> ShownByteNamedFiles(const QString& folder,
                                               const QFileSystemModel& files) {
    return ByteNamedFiles(folder, files.filter().testFlag(QDir::Hidden), files.nameFilters());
}

// The byte-named files that a path typed as shown names, in whatever folder: two files whose
// names differ only by code page are shown alike.
QStringList ByteNamedPaths(const QString& typed) {
    const QFileInfo info(typed);
    QStringList paths;
    for (const ByteNamedFile& file : ByteNamedFiles(info.absolutePath(), true, {})) {
        if (file.shown == info.fileName()) {
            paths << file.path;
        }
    }
    return paths;
}
#endif

// What the dialog's views show: the file model's rows with the size, type and date columns in
// the interface's language, whatever the desktop's locale (the model formats them in the
// system's), and after them the files of the folder shown whose names are not UTF-8, which the
// model skips, under their names decoded in the DOS or Windows code page.
class FolderModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QFileSystemModel* files() const { return qobject_cast<QFileSystemModel*>(sourceModel()); }

    // The byte-named file an index shows, or nullptr.
    const ByteNamedFile* ByteNamed(const QModelIndex& index) const {
        if (!IsByteNamed(index)) {
            return nullptr;
        }
        const auto row = static_cast<std::size_t>(index.row() - SourceRows(parent(index)));
        return row < byteNamed_.size() ? &byteNamed_[row] : nullptr;
    }

    // Lists the byte-named files of `folder` anew, where the file model shows it.
    void Refresh(const QString& folder) {
#ifndef Q_OS_WIN
        const QModelIndex index = files()->index(folder);
        std::vector<ByteNamedFile> found =
            index.isValid() ? ShownByteNamedFiles(folder, *files()) : std::vector<ByteNamedFile>();
        if (index == folder_ && found == byteNamed_) {
            return;
        }
        if (!byteNamed_.empty() && folder_.isValid()) {
            const QModelIndex shown = mapFromSource(folder_);
            const int first = SourceRows(shown);
            beginRemoveRows(shown, first, first + static_cast<int>(byteNamed_.size()) - 1);
            byteNamed_.clear();
            endRemoveRows();
        }
        byteNamed_.clear();
        folder_ = index;
        if (!found.empty()) {
            const QModelIndex shown = mapFromSource(folder_);
            const int first = SourceRows(shown);
            beginInsertRows(shown, first, first + static_cast<int>(found.size()) - 1);
            byteNamed_ = std::move(found);
            endInsertRows();
        }
#else
        Q_UNUSED(folder);
#endif
    }

    int rowCount(const QModelIndex& parent) const override {
        if (IsByteNamed(parent)) {
            return 0;
        }
        return SourceRows(parent) + (IsFolder(parent) ? static_cast<int>(byteNamed_.size()) : 0);
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        if (IsFolder(parent) && row >= SourceRows(parent) && row < rowCount(parent) &&
            column >= 0 && column < columnCount(parent)) {
            return createIndex(row, column, Mark());
        }
        return QIdentityProxyModel::index(row, column, parent);
    }

    QModelIndex parent(const QModelIndex& child) const override {
        return IsByteNamed(child) ? mapFromSource(folder_) : QIdentityProxyModel::parent(child);
    }

    QModelIndex sibling(int row, int column, const QModelIndex& index) const override {
        return this->index(row, column, parent(index));
    }

    QModelIndex mapToSource(const QModelIndex& index) const override {
        return IsByteNamed(index) ? QModelIndex() : QIdentityProxyModel::mapToSource(index);
    }

    bool hasChildren(const QModelIndex& parent) const override {
        return !IsByteNamed(parent) && QIdentityProxyModel::hasChildren(parent);
    }

    bool canFetchMore(const QModelIndex& parent) const override {
        return !IsByteNamed(parent) && QIdentityProxyModel::canFetchMore(parent);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return IsByteNamed(index)
                   ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                   : QIdentityProxyModel::flags(index);
    }

    QMap<int, QVariant> itemData(const QModelIndex& index) const override {
        return IsByteNamed(index) ? QAbstractItemModel::itemData(index)
                                  : QIdentityProxyModel::itemData(index);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (const ByteNamedFile* file = ByteNamed(index)) {
            return ByteNamedData(*file, index.column(), role);
        }
        if (role != Qt::DisplayRole || files() == nullptr || index.column() == 0) {
            return QIdentityProxyModel::data(index, role);
        }
        const QFileInfo info = files()->fileInfo(mapToSource(index));
        switch (index.column()) {
            case 1:
                return info.isDir() ? QString() : ByteCount(info.size());
            case 2:
                return TypeName(info.isDir(), info.fileName());
            case 3:
                return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
            default:
                return QIdentityProxyModel::data(index, role);
        }
    }

    static QString ByteCount(qint64 bytes) {
        return bytes < 1024
                   ? Russian(bytes)
                   : QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
    }

private:
    void* Mark() const {
        return const_cast<std::vector<ByteNamedFile>*>(&byteNamed_);
    }

    bool IsByteNamed(const QModelIndex& index) const {
        return index.isValid() && index.model() == this && index.internalPointer() == Mark();
    }

    bool IsFolder(const QModelIndex& index) const {
        return folder_.isValid() && !IsByteNamed(index) && mapToSource(index) == folder_;
    }

    int SourceRows(const QModelIndex& parent) const {
        return QIdentityProxyModel::rowCount(parent);
    }

    QString TypeName(bool folder, const QString& name) const {
        return mimes_
            .mimeTypeForName(
                folder ? QStringLiteral("inode/directory")
                       : mimes_.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name())
            .comment();
    }

    QVariant ByteNamedData(const ByteNamedFile& file, int column, int role) const {
        switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole:
                switch (column) {
                    case 0:
                        return file.shown;
                    case 1:
                        return ByteCount(file.size);
                    case 2:
                        return TypeName(false, file.shown);
                    case 3:
                        return QLocale().toString(file.modified, QLocale::ShortFormat);
                    default:
                        return {};
                }
            case Qt::DecorationRole:
                return column == 0 && files()->iconProvider() != nullptr
                           ? QVariant(
                                 files()->iconProvider()->icon(QAbstractFileIconProvider::File))
                           : QVariant();
            case Qt::TextAlignmentRole:
                return column == 1 ? QVariant(Qt::AlignTrailing | Qt::AlignVCenter) : QVariant();
            case QFileSystemModel::FileNameRole:
                return file.shown;
            case QFileSystemModel::FilePathRole:
                return files()->filePath(folder_) + u'/' + file.shown;
            default:
                return {};
        }
    }

    QPersistentModelIndex folder_;  // in the file model
    std::vector<ByteNamedFile> byteNamed_;
    QMimeDatabase mimes_;
};

QRect AvailableArea(const QWidget* dialog, const QWidget* parent) {
    return vcl::RoomOn(parent != nullptr ? parent->screen() : dialog->screen());
}

// The frame the window system puts around the dialog; before it is framed, the parent's.
QSize FrameOf(const QWidget* dialog, const QWidget* parent) {
    const QSize own = dialog->frameGeometry().size() - dialog->size();
    if (!own.isEmpty() || parent == nullptr) {
        return own;
    }
    const QWidget* window = parent->window();
    return window->frameGeometry().size() - window->size();
}

// Moves and shrinks the dialog so that its frame lies wholly in the available area of its screen.
// Before the window manager has framed it the parent's frame stands in; it is kept here again
// once shown.
void KeepOnScreen(QWidget* dialog, const QWidget* parent) {
    const QRect area = AvailableArea(dialog, parent);
    if (area.isEmpty()) {
        return;
    }
    const QSize frame = FrameOf(dialog, parent);
    const QSize room = area.size() - frame;
    if (dialog->width() > room.width() || dialog->height() > room.height()) {
        dialog->resize(std::min(dialog->width(), room.width()),
                       std::min(dialog->height(), room.height()));
    }
    // Not yet placed, it is centred over its window by Qt when shown, and kept here once shown.
    if (!dialog->isVisible() && !dialog->testAttribute(Qt::WA_Moved)) {
        return;
    }
    const QRect outer(dialog->frameGeometry().topLeft(), dialog->size() + frame);
    if (const QPoint place = vcl::KeptInside(outer, area); place != outer.topLeft()) {
        // By as much as the frame must go: Qt takes a move of a dialog shown but not yet framed
        // as one of its client area.
        dialog->move(dialog->pos() + (place - outer.topLeft()));
    }
}

// Each of the size, type and date columns as wide as what it holds; the names take the rest,
// a long one cut short with an ellipsis. The dialog widens to show the names whole as far as its
// screen has room, and no further.
void FitColumns(QFileDialog* dialog, const QWidget* parent) {
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr || view->model() == nullptr) {
        return;
    }
    QHeaderView* header = view->header();
    const QAbstractItemView* items = view;  // where the hint is public
    const auto wanted = [header, items](int column) {
        return std::max(items->sizeHintForColumn(column), header->sectionSizeHint(column));
    };
    int total = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) {
            continue;
        }
        if (column != 0) {
            header->resizeSection(column, wanted(column));
        }
        total += column != 0 ? header->sectionSize(column) : wanted(column);
    }
    const int missing = total - view->viewport()->width();
    if (missing > 0) {
        dialog->resize(dialog->width() + missing, dialog->height());
    }
    KeepOnScreen(dialog, parent);
}

// What a view's selection shows in the name box. A byte-named file chosen goes into it, as Qt's
// dialog does for the files it knows. The folder shown is never a choice: Qt's dialog selects it
// when the name box is emptied, and with a proxy model never lets it go, so that a name typed
// after it would open the folder.
void FollowSelection(QFileDialog* dialog, const FolderModel* model, QAbstractItemView* view) {
    QItemSelectionModel* chosen = view->selectionModel();
    if (const QModelIndex folder = view->rootIndex();
        folder.isValid() && chosen->isSelected(folder)) {
        chosen->select(folder, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return;
    }
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QModelIndexList rows = chosen->selectedRows();
    if (name == nullptr || name->hasFocus() || rows.size() != 1) {
        return;
    }
    if (const ByteNamedFile* file = model->ByteNamed(rows.constFirst())) {
        name->setText(file->shown);
    }
}

// Qt's dialog enters a row it cannot find in its file model as the top of the file system; a
// byte-named file is opened instead.
void ActivateRowsOf(QFileDialog* dialog, const FolderModel* model, QAbstractItemView* view) {
    QObject::disconnect(view, SIGNAL(activated(QModelIndex)), dialog,
                        SLOT(_q_enterDirectory(QModelIndex)));
    QObject::connect(
        view, &QAbstractItemView::activated, dialog, [dialog, model](const QModelIndex& index) {
            if (model->ByteNamed(index) == nullptr) {
                QMetaObject::invokeMethod(dialog, "_q_enterDirectory", Q_ARG(QModelIndex, index));
                return;
            }
            static_cast<QDialog*>(dialog)->accept();
        });
}

#ifdef Q_OS_WIN
// Qt's settings open their key in the user's registry for writing, making it where it is missing,
// even only to read it. The keys that making the dialog made are taken away again while they are
// empty, deepest first.
class RegistryKeptAsItWas {
public:
    RegistryKeptAsItWas() {
        for (std::size_t i = 0; i < std::size(kKeys); ++i) {
            HKEY key = nullptr;
            existed_[i] =
                RegOpenKeyExW(HKEY_CURRENT_USER, kKeys[i], 0, KEY_READ, &key) == ERROR_SUCCESS;
            if (existed_[i]) {
                RegCloseKey(key);
            }
        }
    }
    ~RegistryKeptAsItWas() {
        for (std::size_t i = 0; i < std::size(kKeys); ++i) {
            HKEY key = nullptr;
            if (existed_[i] ||
                RegOpenKeyExW(HKEY_CURRENT_USER, kKeys[i], 0, KEY_READ, &key) != ERROR_SUCCESS) {
                continue;
            }
            DWORD subkeys = 0;
            DWORD values = 0;
            const bool empty =
                RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                 &values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                subkeys == 0 && values == 0;
            RegCloseKey(key);
            if (empty) {
                RegDeleteKeyW(HKEY_CURRENT_USER, kKeys[i]);
            }
        }
    }
    RegistryKeptAsItWas(const RegistryKeptAsItWas&) = delete;
    RegistryKeptAsItWas& operator=(const RegistryKeptAsItWas&) = delete;

private:
    static constexpr const wchar_t* kKeys[] = {L"Software\\QtProject\\OrganizationDefaults",
                                               L"Software\\QtProject"};
    bool existed_[std::size(kKeys)] = {};
};
#endif

// The dialog and its model, the window it is opened over, and the file it proposes.
struct Chooser {
    QFileDialog* dialog;
    FolderModel* model;
    QSize made;  // the size the dialog was made in
    QPointer<QWidget> parent;
    QString proposed;  // the window path, exact bytes kept
};

Chooser& TheChooser();

// Whether two paths are written alike, as the file system compares names; neither need exist.
bool SamePath(const QString& a, const QString& b) {
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity names = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity names = Qt::CaseSensitive;
#endif
    return QFileInfo(QDir::fromNativeSeparators(a))
               .absoluteFilePath()
               .compare(QFileInfo(QDir::fromNativeSeparators(b)).absoluteFilePath(), names) == 0;
}

// The files the dialog's choice may name, by their exact bytes: the byte-named file selected,
// else the file proposed while its name stands unchanged, else the path typed where a file of
// that very name exists, else the byte-named files it reads as (none: the path as typed).
QStringList Candidates(const Chooser& chooser) {
    const QStringList typed = chooser.dialog->selectedFiles();
    if (typed.isEmpty()) {
        return {};
    }
    const QString path = typed.constFirst();
    if (auto* view = chooser.dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        if (rows.size() == 1) {
            if (const ByteNamedFile* file = chooser.model->ByteNamed(rows.constFirst());
                file != nullptr && file->shown == QFileInfo(path).fileName()) {
                return {file->path};
            }
        }
    }
    std::error_code error;
    if (!chooser.proposed.isEmpty() && SamePath(path, ReadablePath(chooser.proposed)) &&
        std::filesystem::exists(NativePath(chooser.proposed), error)) {
        return {chooser.proposed};
    }
#ifndef Q_OS_WIN
    if (!QFileInfo::exists(path)) {
        if (QStringList bytes = ByteNamedPaths(path); !bytes.isEmpty()) {
            return bytes;
        }
    }
#endif
    return {path};
}

// Qt's file dialog, taking no name that reads as two files: it asks for the one meant instead
// of opening either.
class ChooserDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        if (Candidates(TheChooser()).size() > 1) {
            const QString name = QFileInfo(selectedFiles().constFirst()).fileName();
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("Имя «%1» носят несколько файлов этой папки, "
                                                "в разных кодировках. Выберите нужный в списке.")
                                     .arg(name));
            return;
        }
        QFileDialog::accept();
    }
};

// Qt's file dialog writes the folders it visited, its last folder and its widths to the user's
// settings when it is destroyed (the registry on Windows, which no setting of Qt's redirects).
// So one dialog serves the whole run and is never destroyed: its state lives in memory until the
// program ends, and nothing is written.
Chooser& TheChooser() {
    static Chooser chooser = [] {
#ifdef Q_OS_WIN
        const RegistryKeptAsItWas registry;
#endif
        auto* dialog = new ChooserDialog;
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        // A typed name that does not exist is taken as it is: the file check answers it.
        dialog->setFileMode(QFileDialog::AnyFile);
#ifndef Q_OS_WIN
        // The desktop's own open dialogs refuse names that do not exist.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
#endif
        // The choices show their descriptions alone.
        dialog->setOption(QFileDialog::HideNameFilterDetails);
        dialog->setViewMode(QFileDialog::Detail);
        auto* model = new FolderModel(dialog);
        dialog->setProxyModel(model);
        return Chooser{dialog, model, dialog->size(), nullptr, QString()};
    }();
    static const bool wired = [] {
        QFileDialog* dialog = chooser.dialog;
        FolderModel* model = chooser.model;
        QFileSystemModel* files = model->files();
        const auto refresh = [model, files] { model->Refresh(files->rootPath()); };
        // Windows' own dialog has no model of Qt's.
        if (files != nullptr) {
            QObject::connect(files, &QFileSystemModel::directoryLoaded, dialog, refresh);
            QObject::connect(files, &QFileSystemModel::rootPathChanged, dialog, refresh);
            QObject::connect(files, &QFileSystemModel::directoryLoaded, dialog,
                             [dialog] { FitColumns(dialog, chooser.parent); });
            // A folder read before, as one a typed path passed through, is not read again when
            // the dialog goes to it: its rows are there once the view has taken it.
            QObject::connect(files, &QFileSystemModel::rootPathChanged, dialog, [dialog] {
                QTimer::singleShot(0, dialog, [dialog] { FitColumns(dialog, chooser.parent); });
            });
            QObject::connect(dialog, &QFileDialog::filterSelected, dialog, refresh);
        }
        // Placed before the window manager framed it, it is placed again with its own frame.
        vcl::WhenShown(dialog, [dialog] { KeepOnScreen(dialog, chooser.parent); });
        for (auto* view : dialog->findChildren<QAbstractItemView*>()) {
            if (view->model() == model) {
                ActivateRowsOf(dialog, model, view);
            }
        }
        if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
            QHeaderView* header = view->header();
            header->setStretchLastSection(false);
            header->setSectionResizeMode(0, QHeaderView::Stretch);
            QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, dialog,
                             [dialog, model, view] { FollowSelection(dialog, model, view); });
        }
        return true;
    }();
    Q_UNUSED(wired);
    return chooser;
}

// The exact bytes of the file chosen; a name that reads as two files was refused.
QString ChosenPath(const Chooser& chooser) {
    const QStringList candidates = Candidates(chooser);
    return candidates.size() == 1 ? candidates.constFirst() : QString();
}

#ifdef Q_OS_WIN
// A COM interface released on every path.
template <typename Interface>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p_ != nullptr) {
            p_->Release();
        }
    }
    Interface** operator&() { return &p_; }
    Interface* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    Interface* p_ = nullptr;
};

// Windows' own open dialog, where Qt would show it (its Windows platform), told what Qt does
// not tell it: not to add the chosen file to the user's Recent items. Nothing when it cannot be
// had; an empty path when the user cancels.
std::optional<QString> ChooseWithWindows(QWidget* parent, QString folder, const QString& proposed,
                                         const QString& filter) {
    if (QGuiApplication::platformName() != QStringLiteral("windows")) {
        return std::nullopt;  // Qt's own dialog, which tells Windows nothing
    }
    Com<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog)))) {
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // A typed name that does not exist is taken as it is: the file check answers it.
    options &= ~(FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_DONTADDTORECENT);
    // The choices show their descriptions alone; "*" is Windows' "*.*".
    std::vector<std::wstring> texts;
    for (const QString& choice : filter.split(QStringLiteral(";;"))) {
        const qsizetype open = choice.lastIndexOf(u'(');
        QString patterns = choice.mid(open + 1).chopped(1);
        patterns.replace(u' ', u';');
        if (patterns == QStringLiteral("*")) {
            patterns = QStringLiteral("*.*");
        }
        texts.push_back(choice.left(open).trimmed().toStdWString());
        texts.push_back(patterns.toStdWString());
    }
    std::vector<COMDLG_FILTERSPEC> types;
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
        types.push_back({texts[i].c_str(), texts[i + 1].c_str()});
    }
    if (!types.empty()) {
        dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
    }
    QString name;
    if (!proposed.isEmpty()) {
        const QFileInfo file(ReadablePath(proposed));
        name = file.fileName();
        if (file.isAbsolute()) {
            folder = file.path();
        }
    }
    if (!folder.isEmpty()) {
        Com<IShellItem> start;
        if (SUCCEEDED(SHCreateItemFromParsingName(
                reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(folder).utf16()), nullptr,
                IID_PPV_ARGS(&start)))) {
            dialog->SetFolder(start.operator->());
        }
    }
    dialog->SetFileName(reinterpret_cast<const wchar_t*>(name.utf16()));
    const HWND owner =
        parent != nullptr ? reinterpret_cast<HWND>(parent->window()->winId()) : nullptr;
    const HRESULT shown = dialog->Show(owner);
    // What the dialog covered is drawn again now: the command that follows may hold the thread.
    if (parent != nullptr) {
        vcl::Repaint(parent->window());
    }
    Com<IShellItem> item;
    wchar_t* path = nullptr;
    if (FAILED(shown) || FAILED(dialog->GetResult(&item)) ||
        FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        return QString();
    }
    const QString chosen = QString::fromWCharArray(path);
    CoTaskMemFree(path);
    return chosen;
}
#endif

QString ChooseFile(QWidget* parent, const QString& folder, const QString& proposed,
                   const QString& filter) {
#ifdef Q_OS_WIN
    if (const std::optional<QString> chosen = ChooseWithWindows(parent, folder, proposed, filter)) {
        return *chosen;
    }
#endif
    Chooser& chooser = TheChooser();
    QFileDialog* dialog = chooser.dialog;
    chooser.parent = parent;
    chooser.proposed = proposed;
    // Over the window that opens it for this showing only: the window may go, the dialog stays.
    const Qt::WindowFlags flags = dialog->windowFlags();
    dialog->setParent(parent, flags);
    const auto release = qScopeGuard([dialog, flags] { dialog->setParent(nullptr, flags); });
    // Each showing starts as a new dialog would: in the size it was made in (not as wide as the
    // longest name of an earlier folder), nothing chosen yet.
    dialog->resize(chooser.made);
    if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        view->selectionModel()->clear();
    }
    dialog->setNameFilters(filter.split(QStringLiteral(";;")));
    dialog->setDirectory(folder);
    dialog->selectFile(proposed.isEmpty() ? QString() : ReadablePath(proposed));
    KeepOnScreen(dialog, parent);
    // A folder read before is not read again: its columns are fitted once the dialog is up.
    QTimer::singleShot(0, dialog, [dialog, parent] { FitColumns(dialog, parent); });
    const bool chosen = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    dialog->hide();
    // The name box's list of completions is a window of its own, which would stay open over the
    // main window and take its next click.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    // What the dialog covered is drawn again now: the command that follows may hold the thread.
    if (parent != nullptr) {
        vcl::Repaint(parent->window());
    }
    return chosen ? ChosenPath(chooser) : QString();
}

}  // namespace

QString NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList choices;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'));
        for (QString& pattern : patterns) {
            if (pattern == QStringLiteral("*.*")) {
                pattern = QStringLiteral("*");
            }
        }
        choices << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return choices.join(QStringLiteral(";;"));
}

bool TOpenDialog::Execute(QWidget* parent) {
    const QString filter = NameFilters(Filter);
    const QString chosen = seams::fileDialog
                               ? seams::fileDialog(parent, InitialDir, FileName, filter)
                               : ChooseFile(parent, InitialDir, FileName, filter);
    if (chosen.isEmpty()) {
        return false;
    }
    FileName = QDir::toNativeSeparators(chosen);
    return true;
}
