// Errors as the file layer reports them: the table's code and message for
// the window, the system's own words for the shell.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class EInOutError : public std::runtime_error {
public:
    // A code of the table, with its message: 2 "File not found",
    // 3 "Invalid filename", 4 "Too many open files", 5 "File access denied",
    // 100 "Read beyond end of file", 101 "Disk full", 106 "Invalid numeric
    // input".
    static EInOutError FromCode(int code);
    // The error an errno value stands for: its code of the table where the
    // meaning is the same, else the number itself as "I/O error N".
    static EInOutError FromErrno(int err);
    // A save in place that failed and could not put the old bytes back: the
    // cause, and what the file holds now.
    static EInOutError Damaged(const EInOutError& cause, std::int64_t length, std::int64_t newBytes);

    // The message as a sentence, for the shell: where what() gives the
    // window's "I/O error N", the system's own words for the error.
    const char* Sentence() const { return sentence_.c_str(); }

    const int ErrorCode;

private:
    EInOutError(int code, const std::string& message, const std::string& sentence = {})
        : std::runtime_error(message), ErrorCode(code), sentence_(sentence.empty() ? message : sentence) {}

    std::string sentence_;
};

namespace files {

// The codes of the table.
enum : int {
    FileNotFound = 2,
    InvalidFilename = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    ReadBeyondEnd = 100,
    DiskFull = 101,
    InvalidNumericInput = 106,
};

[[noreturn]] void Fail(int code);
[[noreturn]] void FailErrno();

}  // namespace files
