#pragma once

#include <QByteArrayView>

class QTextDocument;

// Builds `document` from the bytes of an RTF file ("{\rtf..."). Raises ToolkitError("Failed to
// Load Stream") when they cannot be read as RTF; never reads anything but `data`.
void ReadRtf(QByteArrayView data, QTextDocument& document);
