#pragma once

#include <QString>

#include <filesystem>

class QFile;

// Paths in the window layer are QStrings. On POSIX a file's name is bytes that need not be UTF-8:
// old archives unpacked here give names in the DOS or Windows code page. In a window path each
// byte that is not part of a UTF-8 character stands as the lone surrogate U+DC00 + byte, so the
// exact name goes from the file dialog to the core and to the viewer. On Windows names are
// UTF-16 and go as they are.

// A path from the window layer as the core's file functions take it: the file system's own bytes
// on POSIX, UTF-16 on Windows.
std::filesystem::path NativePath(const QString& path);

// The window path of a file system path; NativePath gives the same path back.
QString WindowPath(const std::filesystem::path& path);

// The path as a person reads it: each name in it that is not UTF-8 decoded whole in the DOS or
// the Windows code page, whichever makes it read as Russian.
QString ReadablePath(const QString& path);

// Opens for reading the file a window path names, by its exact name.
bool OpenForReading(QFile& file, const QString& path);
