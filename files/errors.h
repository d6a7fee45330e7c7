// Errors as the file layer reports them: the table's code and message for
// the window, the system's own words for the shell.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/types.h>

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
    // The system's error err, which the window words with the table's code:
    // a folder missing from a path is "Invalid filename" there.
    static EInOutError FromErrno(int err, int code);
    // A name that is there but is not a regular file: "File access denied"
    // in the window, what it is ("is a directory") in the shell.
    static EInOutError NotAFile(mode_t mode);
    // A save in place that failed and could not put the old bytes back: the
    // cause, and what the file holds now.
    static EInOutError Damaged(const EInOutError& cause, std::int64_t length, std::int64_t newBytes);
    // A folder whose flush failed after a save gave its file the name: the
    // file is whole under it, but the name may not outlast a power cut.
    static EInOutError NotDurable(const EInOutError& cause);

    // The message as a sentence, for the shell: the system's own words for
    // its error, where what() gives the window's table.
    const char* Sentence() const { return sentence_.c_str(); }

    const int ErrorCode;
    const int SystemError;  // errno, or 0 where the system reported none

private:
    // The cause, its words followed by what the save left.
    static EInOutError Followed(const EInOutError& cause, const std::string& state);

    EInOutError(int code, int systemError, const std::string& message, const std::string& sentence = {})
        : std::runtime_error(message), ErrorCode(code), SystemError(systemError),
          sentence_(sentence.empty() ? message : sentence) {}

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

[[noreturn]] void FailErrno();

}  // namespace files
