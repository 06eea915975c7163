#include "rtf/CodePages.h"

#include <windows.h>

#include <climits>

namespace win {

unsigned AnsiCodePage() {
    return ::GetACP();
}

bool HasCodePage(unsigned codePage) {
    return codePage == kAnsiCodePage || ::IsValidCodePage(codePage);
}

QString Decode(unsigned codePage, QByteArrayView bytes) {
    // Windows counts in int; what the viewer reads is far below that.
    const int size = bytes.size() > INT_MAX ? INT_MAX : static_cast<int>(bytes.size());
    if (size == 0) {
        return {};
    }
    const int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    QString text(length, Qt::Uninitialized);
    const int written = ::MultiByteToWideChar(codePage, 0, bytes.data(), size,
                                              reinterpret_cast<wchar_t*>(text.data()), length);
    text.truncate(written);
    return text;
}

}  // namespace win
