#include "ui/RtfReader.h"

#include <QTextDocument>

#include "ui/Form.h"

void ReadRtf(QByteArrayView, QTextDocument&) { throw ToolkitError("Failed to Load Stream"); }
