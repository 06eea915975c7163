#pragma once

#include <QByteArrayView>
#include <QString>

#include <map>
#include <memory>

namespace rtf {

// The Windows code page of a \fcharsetN; 0 means the document's own (\ansicpg).
int CodePageOfCharset(int charset);

class CodePageDecoder;

// Decodes bytes in the code pages a document names, each looked up once.
class Decoders {
public:
    Decoders();
    ~Decoders();
    Decoders(const Decoders&) = delete;
    Decoders& operator=(const Decoders&) = delete;

    // Bytes the code page has no decoder for are read as Latin-1.
    QString Decode(int codePage, QByteArrayView bytes);

private:
    CodePageDecoder* Find(int codePage);

    std::map<int, std::unique_ptr<CodePageDecoder>> decoders_;
};

}  // namespace rtf
