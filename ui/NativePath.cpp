#include "ui/NativePath.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
constexpr char16_t kEscape = 0xDC00;

bool IsEscape(char16_t c) {
    return c >= kEscape + 0x80 && c <= kEscape + 0xFF;
}

// The length of the UTF-8 character at the start of `bytes`, or 0 when it is not one: overlong
// forms, surrogates and code points past U+10FFFF are not characters.
std::size_t Utf8Length(std::string_view bytes) {
    const auto at = [&bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = at(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (at(i) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < least || surrogate || code > 0x10FFFF ? 0 : length;
}

QString DecodeName(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t run = 0;
        while (i + run < bytes.size()) {
            const std::size_t length = Utf8Length(bytes.substr(i + run));
            if (length == 0) {
                break;
            }
            run += length;
        }
        text += QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(run));
        i += run;
        if (i < bytes.size()) {
            text += QChar(kEscape + static_cast<std::uint8_t>(bytes[i]));
            ++i;
        }
    }
    return text;
}

std::string EncodeName(QStringView text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        bytes += text.mid(start, end - start).toUtf8().toStdString();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;  // a pair, whatever its second half
        } else if (IsEscape(c)) {
            flush(i);
            bytes += static_cast<char>(c - kEscape);
            start = i + 1;
        }
    }
    flush(text.size());
    return bytes;
}

// The letters of Russian texts, the most frequent first.
constexpr std::u16string_view kLettersByFrequency = u"оеаинтсрвлкмдпуяыьгзбчйхжшюцщэфъё";

// How much `text` reads as Russian: each letter weighs by how often Russian uses it.
std::size_t RussianWeight(const QString& text) {
    std::size_t weight = 0;
    for (const QChar c : text) {
        const std::size_t rank = kLettersByFrequency.find(c.toLower().unicode());
        weight += rank == std::u16string_view::npos ? 0 : kLettersByFrequency.size() - rank;
    }
    return weight;
}

QString Decoded(const char* codePage, const std::string& bytes) {
    QStringDecoder decode(codePage);
    return decode.isValid() ? QString(decode.decode(bytes)) : QString::fromLatin1(bytes);
}

// A name in the code page that makes it read more as Russian. Both put letters where the other
// has letters too (DOS "р".."я" are Windows "а".."п"), so the letters are weighed; a tie goes to
// DOS, in which archives made on Russian Windows keep their names.
QString ReadableName(QStringView name) {
    const std::string bytes = EncodeName(name);
    const QString asDos = Decoded("IBM866", bytes);
    const QString asWindows = Decoded("windows-1251", bytes);
    return RussianWeight(asDos) >= RussianWeight(asWindows) ? asDos : asWindows;
}
#endif

}  // namespace

std::filesystem::path NativePath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(EncodeName(path));
#endif
}

QString WindowPath(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return DecodeName(path.native());
#endif
}

QString ReadablePath(const QString& path) {
#ifdef Q_OS_WIN
    return path;
#else
    QStringList names;
    for (const QStringView name : QStringView(path).split(u'/')) {
        const bool escaped =
            std::any_of(name.begin(), name.end(), [](QChar c) { return IsEscape(c.unicode()); });
        names << (escaped ? ReadableName(name) : name.toString());
    }
    return names.join(u'/');
#endif
}

bool OpenForReading(QFile& file, const QString& path) {
#ifdef Q_OS_WIN
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
#else
    const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#endif
}
