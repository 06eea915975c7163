#include "ui/Words.h"

QString BytesWord(qint64 count) {
    const qint64 tens = count % 100;
    const qint64 ones = count % 10;
    const bool few = ones >= 2 && ones <= 4 && !(tens >= 12 && tens <= 14);
    return few ? QStringLiteral("байта") : QStringLiteral("байт");
}
