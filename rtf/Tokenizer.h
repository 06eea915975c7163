#pragma once

#include <QByteArrayView>

#include <string_view>

namespace rtf {

// A letter of a control word's name.
inline bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Token {
    enum class Kind {
        End,         // no more bytes
        GroupOpen,   // {
        GroupClose,  // }
        Word,        // \name with its parameter
        Symbol,      // \ and one character that is not a letter
        Byte,        // \'hh: one byte of text written in hex
        Text,        // bytes of text as they stand, line ends left out
        Binary,      // \binN and its N raw bytes
    };
    Kind kind = Kind::End;
    std::string_view name;      // Word: its letters
    bool hasParameter = false;  // Word
    int parameter = 0;          // Word: 0 without one
    bool ignored = false;       // Word: too long a name or parameter, so it means nothing
    char symbol = 0;            // Symbol: the character; Byte: the byte
    QByteArrayView bytes;       // Text, Binary
};

// The syntax of RTF and nothing of its meaning. Raises RtfError
// for a \bin that is negative or runs past the end.
class Tokenizer {
public:
    explicit Tokenizer(QByteArrayView data) : data_(data) {}
    Token Next();
    // Bytes of the data taken so far.
    qsizetype Position() const { return pos_; }

private:
    Token Control();
    Token Word();
    Token Text();

    QByteArrayView data_;
    qsizetype pos_ = 0;
};

}  // namespace rtf
