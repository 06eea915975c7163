#pragma once

#include <QByteArrayView>
#include <QString>

namespace rtf {

// The 8-bit code page the system shows text in: Windows' ANSI code page; elsewhere Windows-1251,
// the one this program's users keep their Windows texts in. Plain text is shown in it, and RTF
// that names no code page of its own.
int SystemCodePage();

}  // namespace rtf

#ifdef Q_OS_WIN
// Windows decodes its code pages itself: Qt for Windows knows none of them by name (it has no
// ICU there), and its decoder of the ANSI code page drops a trailing NUL byte.
namespace win {

inline constexpr unsigned kAnsiCodePage = 0;  // CP_ACP: the system's 8-bit code page

// The number of the system's 8-bit code page.
unsigned AnsiCodePage();

// Whether this Windows has the code page, by its number.
bool HasCodePage(unsigned codePage);

// The bytes as text; a byte or sequence the code page has no character for becomes U+FFFD.
QString Decode(unsigned codePage, QByteArrayView bytes);

}  // namespace win
#endif
