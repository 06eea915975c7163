#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <limits>

#include "Decoding.h"

namespace rtf {

struct SymbolFont;

// What bytes of text are in: a code page, or a font of symbols.
struct Encoding {
    int codePage = 0;
    const SymbolFont* symbols = nullptr;
    bool operator==(const Encoding&) const = default;
};

// Decodes bytes of text in pieces of about 4 KiB as they come, so that what is dropped (past a
// bound, hidden, or never text) is dropped as it is read, not first collected whole; bytes
// written apart (\'hh after \'hh) are joined, so that a character of two bytes decodes as one.
class PieceDecoder {
public:
    // `wanted` tells whether the text held is still wanted (it is not decoded when not);
    // `decoded` takes each piece.
    PieceDecoder(std::function<bool()> wanted, std::function<void(QString)> decoded)
        : wanted_(std::move(wanted)), decoded_(std::move(decoded)) {}

    void Add(QByteArrayView bytes, Encoding encoding);
    // The bytes decoded at once, apart from those held.
    QString Decode(QByteArrayView bytes, Encoding encoding);
    // Decodes the first `count` bytes held and passes them on. Called at every token: most
    // find none held.
    void Flush(qsizetype count = std::numeric_limits<qsizetype>::max()) {
        if (!bytes_.isEmpty()) {
            FlushHeld(count);
        }
    }

private:
    void FlushHeld(qsizetype count);

    std::function<bool()> wanted_;
    std::function<void(QString)> decoded_;
    Decoders decoders_;
    QByteArray bytes_;
    Encoding encoding_;
};

}  // namespace rtf
