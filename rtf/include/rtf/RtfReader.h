#pragma once

#include <QByteArrayView>

class QTextDocument;

// Builds `document` from the bytes of an RTF file ("{\rtf..."). Raises ToolkitError("Failed to
// Load Stream") when they cannot be read as RTF: they do not start with "{\rtf", groups nest more
// than 256 deep, or a \bin runs past the end. A refused header leaves the document as it was;
// a later refusal leaves what was read up to it. A missing final brace is no refusal. Never
// reads anything but `data`: no linked pictures, no included files.
void ReadRtf(QByteArrayView data, QTextDocument& document);
