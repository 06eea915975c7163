#include "PieceDecoder.h"

#include <algorithm>

#include "SymbolFonts.h"

namespace rtf {
namespace {

// A piece ends after a byte that is a character of its own in every code page; where none
// comes, at kMaxPiece, which cuts a character of two bytes only in a file of no real writer.
constexpr qsizetype kPiece = 4096;
constexpr qsizetype kMaxPiece = 16 * kPiece;

// Below '0' no byte is part of a character of two bytes, in UTF-8 or any double-byte code page
// (their second bytes start at 0x31).
bool EndsCharacter(char c) {
    return static_cast<unsigned char>(c) < '0';
}

}  // namespace

void PieceDecoder::Add(QByteArrayView bytes, Encoding encoding) {
    if (bytes.isEmpty()) {
        return;
    }
    if (!bytes_.isEmpty() && encoding != encoding_) {
        Flush();
    }
    encoding_ = encoding;
    while (!bytes.isEmpty()) {
        // The bytes held were searched for a piece's end already: the search goes on from the
        // new ones, or a file of \'hh would be searched again at each byte.
        qsizetype from = std::max(kPiece - 1, bytes_.size());
        const QByteArrayView part = bytes.first(std::min(kMaxPiece - bytes_.size(), bytes.size()));
        bytes_.append(part);
        bytes = bytes.sliced(part.size());
        while (bytes_.size() >= kPiece) {
            const auto cut = std::find_if(bytes_.cbegin() + from, bytes_.cend(), EndsCharacter);
            if (cut != bytes_.cend()) {
                Flush(cut - bytes_.cbegin() + 1);
                from = kPiece - 1;
            } else if (bytes_.size() >= kMaxPiece) {
                Flush();
            } else {
                break;
            }
        }
    }
}

QString PieceDecoder::Decode(QByteArrayView bytes, Encoding encoding) {
    return encoding.symbols ? encoding.symbols->Decode(bytes)
                            : decoders_.Decode(encoding.codePage, bytes);
}

void PieceDecoder::FlushHeld(qsizetype count) {
    count = std::min(count, bytes_.size());
    const QByteArrayView piece = QByteArrayView(bytes_).first(count);
    QString text;
    if (wanted_()) {
        text = Decode(piece, encoding_);
    }
    bytes_.remove(0, count);
    decoded_(std::move(text));
}

}  // namespace rtf
