#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace zorvane {
class FileSystem;
}

// The window layer's test seams. Each is empty by default, which means the real thing; the
// program never sets them.
namespace seams {

// The open-file dialog: the chosen path, or an empty string when the user cancels.
using FileDialog = std::function<QString(QWidget* parent, const QString& folder,
                                         const QString& proposed, const QString& filter)>;
extern FileDialog fileDialog;

// The clock behind Pause, in milliseconds.
using Clock = std::function<std::uint64_t()>;
extern Clock clock;

// The application object's error box: receives the text it would show.
using ErrorBox = std::function<void(const QString& caption, const QString& text)>;
extern ErrorBox errorBox;

// The file layer the windows hand the core: the system's own when empty.
extern zorvane::FileSystem* fileSystem;

}  // namespace seams
