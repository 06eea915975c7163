#include "Decoding.h"

#include <QByteArrayList>
#include <QStringDecoder>

#include "Properties.h"
#include "rtf/CodePages.h"

namespace rtf {
namespace {

// Each code page is looked up once; past this many, the hostile ones share the default's.
constexpr std::size_t kMaxDecoders = 32;

struct Charset {
    int charset;
    int codePage;
};
constexpr Charset kCharsets[] = {
    {0, 1252},   {1, 0},      {2, 1252},   {77, 10000}, {78, 10001}, {79, 10003}, {80, 10008},
    {81, 10002}, {83, 10005}, {84, 10004}, {85, 10006}, {86, 10081}, {87, 10021}, {88, 10029},
    {89, 10007}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950},  {161, 1253},
    {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},
    {238, 1250}, {254, 437},  {255, 850},
};

#ifndef Q_OS_WIN
// Code pages whose decoder goes by a name other than "windows-N" or "cpN".
struct CodePageName {
    int codePage;
    const char* name;
};
constexpr CodePageName kCodePageNames[] = {
    {437, "IBM437"},   {850, "IBM850"},       {852, "IBM852"},           {855, "IBM855"},
    {866, "IBM866"},   {10000, "macintosh"},  {10007, "x-mac-cyrillic"}, {20866, "KOI8-R"},
    {21866, "KOI8-U"}, {28591, "ISO-8859-1"}, {28595, "ISO-8859-5"},     {65001, "UTF-8"},
};
#endif

}  // namespace

int SystemCodePage() {
#ifdef Q_OS_WIN
    return int(win::AnsiCodePage());
#else
    return 1251;
#endif
}

int CodePageOfCharset(int charset) {
    for (const Charset& entry : kCharsets) {
        if (entry.charset == charset) {
            return entry.codePage;
        }
    }
    return 0;
}

#ifdef Q_OS_WIN
// Qt for Windows has no code pages by name; Windows decodes each run itself.
class CodePageDecoder {
public:
    explicit CodePageDecoder(unsigned codePage) : codePage_(codePage) {}
    QString decode(QByteArrayView bytes) const { return win::Decode(codePage_, bytes); }
    void resetState() {}

private:
    unsigned codePage_;
};

namespace {
std::unique_ptr<CodePageDecoder> MakeDecoder(int codePage) {
    // Below 37 lie only the placeholders for "the system's" code pages, never a document's own.
    if (codePage < 37 || !win::HasCodePage(static_cast<unsigned>(codePage))) {
        return {};
    }
    return std::make_unique<CodePageDecoder>(static_cast<unsigned>(codePage));
}
}  // namespace
#else
class CodePageDecoder : public QStringDecoder {
public:
    using QStringDecoder::QStringDecoder;
};

namespace {
std::unique_ptr<CodePageDecoder> MakeDecoder(int codePage) {
    QByteArrayList names;
    for (const CodePageName& entry : kCodePageNames) {
        if (entry.codePage == codePage) {
            names.append(entry.name);
        }
    }
    names.append("windows-" + QByteArray::number(codePage));
    names.append("cp" + QByteArray::number(codePage));
    for (const QByteArray& name : names) {
        auto decoder =
            std::make_unique<CodePageDecoder>(name.constData(), QStringDecoder::Flag::Stateless);
        if (decoder->isValid()) {
            return decoder;
        }
    }
    return {};
}
}  // namespace
#endif

Decoders::Decoders() = default;
Decoders::~Decoders() = default;

QString Decoders::Decode(int codePage, QByteArrayView bytes) {
    if (CodePageDecoder* decoder = Find(codePage)) {
        decoder->resetState();
        return decoder->decode(bytes);
    }
    return QString::fromLatin1(bytes);
}

CodePageDecoder* Decoders::Find(int codePage) {
    auto found = decoders_.find(codePage);
    if (found == decoders_.end()) {
        if (decoders_.size() >= kMaxDecoders) {
            codePage = kDefaultCodePage;
            found = decoders_.find(codePage);
        }
        if (found == decoders_.end()) {
            auto decoder = MakeDecoder(codePage);
            if (!decoder && codePage != kDefaultCodePage) {
                decoder = MakeDecoder(kDefaultCodePage);
            }
            found = decoders_.emplace(codePage, std::move(decoder)).first;
        }
    }
    return found->second.get();
}

}  // namespace rtf
