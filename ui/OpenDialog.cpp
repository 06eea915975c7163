#include "ui/OpenDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

#include "ui/Hold.h"
#include "ui/Seams.h"

namespace {

QString Russian(qint64 bytes) {
    // 1 байт, 2 байта, 5 байт, 11 байт, 21 байт, 22 байта.
    const qint64 tens = bytes % 100;
    const qint64 ones = bytes % 10;
    const char* word = tens >= 11 && tens <= 14 ? "байт"
                       : ones == 1              ? "байт"
                       : ones >= 2 && ones <= 4 ? "байта"
                                                : "байт";
    return QLocale().toString(bytes) + u' ' + QString::fromUtf8(word);
}

// The size, type and date columns in the interface's language, whatever the desktop's locale:
// the file model formats them in the system's.
class RussianColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr || index.column() == 0) {
            return QIdentityProxyModel::data(index, role);
        }
        const QFileInfo info = files->fileInfo(mapToSource(index));
        switch (index.column()) {
            case 1:
                return info.isDir() ? QString() : ByteCount(info.size());
            case 2:
                return mimes_
                    .mimeTypeForName(
                        info.isDir()
                            ? QStringLiteral("inode/directory")
                            : mimes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension)
                                  .name())
                    .comment();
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
    QMimeDatabase mimes_;
};

// Widens the columns to what they hold, and the dialog so that they all show.
void FitColumns(QFileDialog* dialog) {
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr || view->model() == nullptr) {
        return;
    }
    QHeaderView* header = view->header();
    int total = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) {
            continue;
        }
        const QAbstractItemView* items = view;  // where the hint is public
        const int wanted =
            std::max(items->sizeHintForColumn(column), header->sectionSizeHint(column));
        if (header->sectionSize(column) < wanted) {
            header->resizeSection(column, wanted);
        }
        total += header->sectionSize(column);
    }
    const int missing = total - view->viewport()->width();
    if (missing > 0) {
        int width = dialog->width() + missing;
        if (const QScreen* screen = dialog->screen()) {
            width = std::min(width, screen->availableGeometry().width());
        }
        dialog->resize(width, dialog->height());
    }
}

QString ChooseFile(QWidget* parent, const QString& folder, const QString& proposed,
                   const QString& filter) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name that does not exist is taken as it is: the file check answers it.
    dialog.setFileMode(QFileDialog::AnyFile);
#ifndef Q_OS_WIN
    // The desktop's own open dialogs refuse names that do not exist.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
#endif
    // The choices show their descriptions alone.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setViewMode(QFileDialog::Detail);
    auto* columns = new RussianColumns(&dialog);
    dialog.setProxyModel(columns);
    if (auto* files = qobject_cast<QFileSystemModel*>(columns->sourceModel())) {
        QObject::connect(files, &QFileSystemModel::directoryLoaded, &dialog,
                         [&dialog] { FitColumns(&dialog); });
    }
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    dialog.setDirectory(folder);
    if (!proposed.isEmpty()) {
        dialog.selectFile(proposed);
    }
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    dialog.hide();
    // What the dialog covered is drawn again now: the command that follows may hold the thread.
    if (parent != nullptr) {
        vcl::Repaint(parent->window());
    }
    return chosen ? dialog.selectedFiles().constFirst() : QString();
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
