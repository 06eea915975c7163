#include "ui/Seams.h"

namespace seams {

FileDialog fileDialog;
Clock clock;
ErrorBox errorBox;

}  // namespace seams
