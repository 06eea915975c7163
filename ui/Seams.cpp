#include "ui/Seams.h"

namespace seams {

FileDialog fileDialog;
Clock clock;
ErrorBox errorBox;
zorvane::FileSystem* fileSystem = nullptr;

}  // namespace seams
