#pragma once

#include <QString>
#include <QtGlobal>

// "байт" in the form a count of bytes takes after it: 1 байт, 2 байта, 5 байт, 11 байт,
// 21 байт, 22 байта.
QString BytesWord(qint64 count);
