#include "Tokenizer.h"

#include <climits>

#include "rtf/RtfReader.h"

namespace rtf {
namespace {

constexpr int kMaxParameterDigits = 10;  // longer parameters: the word is ignored
constexpr int kMaxWordLetters = 32;      // longer control words match nothing
// Text comes in pieces of at most this many bytes, so that a reader can drop what it no
// longer needs as it goes.
constexpr qsizetype kMaxTextPiece = 4096;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

Token Of(Token::Kind kind) {
    Token token;
    token.kind = kind;
    return token;
}

Token Of(Token::Kind kind, char symbol) {
    Token token = Of(kind);
    token.symbol = symbol;
    return token;
}

Token Of(Token::Kind kind, QByteArrayView bytes) {
    Token token = Of(kind);
    token.bytes = bytes;
    return token;
}

}  // namespace

Token Tokenizer::Next() {
    while (pos_ < data_.size()) {
        const char c = data_[pos_];
        switch (c) {
            case '{':
                ++pos_;
                return Of(Token::Kind::GroupOpen);
            case '}':
                ++pos_;
                return Of(Token::Kind::GroupClose);
            case '\\': {
                ++pos_;
                const Token token = Control();
                if (token.kind != Token::Kind::End) {
                    return token;
                }
                break;  // nothing after the backslash, or \' without a digit
            }
            case '\r':
            case '\n':
                ++pos_;
                break;
            default:
                return Text();
        }
    }
    return {};
}

Token Tokenizer::Control() {
    if (pos_ >= data_.size()) {
        return {};
    }
    const char c = data_[pos_];
    if (IsLetter(c)) {
        return Word();
    }
    ++pos_;
    if (c != '\'') {
        return Of(Token::Kind::Symbol, c);
    }
    int byte = 0;
    int digits = 0;
    while (digits < 2 && pos_ < data_.size()) {
        const int digit = HexDigit(data_[pos_]);
        if (digit < 0) {
            break;
        }
        byte = byte * 16 + digit;
        ++digits;
        ++pos_;
    }
    if (digits == 0) {
        return {};
    }
    return Of(Token::Kind::Byte, char(byte));
}

Token Tokenizer::Word() {
    const qsizetype start = pos_;
    while (pos_ < data_.size() && IsLetter(data_[pos_])) {
        ++pos_;
    }
    const qsizetype letters = pos_ - start;
    Token token = Of(Token::Kind::Word);
    token.name = std::string_view(data_.data() + start, std::size_t(letters));

    long long parameter = 0;
    bool negative = false;
    if (pos_ + 1 < data_.size() && data_[pos_] == '-' && IsDigit(data_[pos_ + 1])) {
        negative = true;
        ++pos_;
    }
    int digits = 0;
    while (pos_ < data_.size() && IsDigit(data_[pos_])) {
        if (digits < kMaxParameterDigits) {
            parameter = parameter * 10 + (data_[pos_] - '0');
        }
        ++digits;
        ++pos_;
        token.hasParameter = true;
    }
    const bool overflow = digits > kMaxParameterDigits || parameter > INT_MAX;
    if (overflow) {
        parameter = INT_MAX;
    }
    token.parameter = int(negative ? -parameter : parameter);
    token.ignored = letters > kMaxWordLetters || overflow;
    if (pos_ < data_.size() && data_[pos_] == ' ') {
        ++pos_;
    }

    if (token.name == "bin") {
        // Raw bytes follow, whatever the state.
        if (token.parameter < 0 || token.parameter > data_.size() - pos_) {
            throw RtfError("\\bin past the end");
        }
        token.kind = Token::Kind::Binary;
        token.bytes = data_.sliced(pos_, token.parameter);
        pos_ += token.parameter;
    }
    return token;
}

Token Tokenizer::Text() {
    const qsizetype start = pos_;
    const qsizetype end = std::min(data_.size(), start + kMaxTextPiece);
    while (pos_ < end) {
        const char c = data_[pos_];
        if (c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n') {
            break;
        }
        ++pos_;
    }
    return Of(Token::Kind::Text, data_.sliced(start, pos_ - start));
}

}  // namespace rtf
