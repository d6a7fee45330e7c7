// Error-checked whole-file access. Every failure throws EInOutError with the
// code and message the user sees; a file is closed on every path, also when
// a step fails.
#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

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
    explicit TInputFile(const QString& path);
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

// A file written anew that replaces the chosen one only when closed, so that
// a failed save never harms a file that was there. The bytes go to a
// temporary file beside it, which Close flushes to disk and renames over the
// chosen name; until then, and on any failure, the temporary file is removed.
// A symbolic link is followed: its target is what gets replaced. A file that
// was there keeps its permission bits; a name that is there but is not a
// regular file is refused as "File access denied".
class TOutputFile {
public:
    explicit TOutputFile(const QString& path);
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    void Write(const void* buffer, std::int64_t count);
    void Close();

private:
    void Discard() noexcept;

    QByteArray target_, temporary_;
    int fd_ = -1;
};
