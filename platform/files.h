// Error-checked whole-file access. Every failure throws EInOutError with the
// code and message the user sees; a file is closed on every path, also when
// a step fails.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <stdexcept>

struct stat;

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

    const int ErrorCode;

private:
    EInOutError(int code, const std::string& message) : std::runtime_error(message), ErrorCode(code) {}
};

// An existing regular file, opened for reading only.
class TInputFile {
public:
    // Never blocks: a FIFO, a device or a socket is refused as
    // "File access denied" before anything is read.
    // path is the name's bytes, as the system spells it.
    explicit TInputFile(const QByteArray& path);
    ~TInputFile();
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    std::int64_t Size() const;
    // Reads exactly count bytes from the current position.
    void Read(void* buffer, std::int64_t count);
    void Close();

private:
    int fd_;
};

// A save to the chosen name, with nothing lost on failure and nothing the
// file had lost on success. A symbolic link is followed: its target is what
// gets written. A name that is there but is not a regular file, or that the
// user may not write (the system's own answer to opening it for writing), is
// refused as "File access denied". Then, by one rule:
// - a new name, or a file whose every property a rename would keep (one
//   link; owner, group, mode and extended attributes, ACLs among them, that
//   can all be given to a new file in its folder): the bytes go to a
//   temporary file beside it, which Close flushes and renames over the name,
//   so that a crash or a failure leaves the old file whole;
// - any other file (hard links, another owner, a folder the user may not
//   write in): written in place, so that it keeps its inode and all that
//   hangs on it. Room is reserved before the first byte is written, so a
//   full disk leaves the file as it was.
class TOutputFile {
public:
    explicit TOutputFile(const QByteArray& path);
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    void Write(const void* buffer, std::int64_t count);
    void Close();

private:
    bool ReplaceKeepsAll(int existing, const struct stat& st) noexcept;
    void Discard() noexcept;

    QByteArray target_, temporary_;  // temporary_ is empty when writing in place
    int fd_ = -1;
    std::int64_t written_ = 0;
};
