#pragma once

#include <exception>
#include <string>

namespace zorvane {

// Codes of our own, above every number the file layers hand out (see IoError.cpp).
inline constexpr int kBackupIsSource = 20001;

// The failure of a file operation. The code is the operating system's where one corresponds;
// the message is chosen from the code in one place.
class IoError : public std::exception {
public:
    explicit IoError(int code);

    int code() const noexcept { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int code_;
    std::string message_;
};

std::string IoErrorMessage(int code);

}  // namespace zorvane
