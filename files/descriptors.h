// Descriptors, and moving bytes through them: every failure throws
// EInOutError; a descriptor is closed on every path.
#pragma once

#include "errors.h"

#include <cstdint>
#include <string_view>

// A descriptor closed when its holder goes, on every path: a constructor that
// throws after opening leaves nothing open.
class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int fd) noexcept : fd_(fd) {}
    ~TDescriptor();
    TDescriptor(TDescriptor&& other) noexcept;
    TDescriptor& operator=(TDescriptor&& other) noexcept;

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes it, throwing what close reports.
    void Close();

private:
    int fd_ = -1;
};

// An existing regular file, opened for reading only.
class TInputFile {
public:
    // Never blocks: a FIFO, a device or a socket is refused as
    // "File access denied" before anything is read.
    // path is the name's bytes, as the system spells it.
    explicit TInputFile(const char* path);

    // The size the system reports: /proc and /sys report 0 or a page.
    std::int64_t Size() const;
    // Reads from the current position until the file ends or capacity bytes
    // came, whatever its size says: the count read.
    std::int64_t ReadToEnd(void* buffer, std::int64_t capacity);
    void Close();

private:
    TDescriptor fd_;
};

// An input read as a stream: standard input, or a FIFO, a pipe, a socket
// or a character device named as input (/dev/stdin, /dev/fd/N, <(...)).
// Opening a FIFO waits for its writer, as a shell's "<" does.
class TInputStream {
public:
    TInputStream();  // standard input
    // path is the name's bytes, as the system spells it. A socket, which
    // the system opens by no name, is read through the program's own
    // descriptor that the name stands for.
    explicit TInputStream(const char* path);

    bool IsTerminal() const;
    // Reads until the stream ends or capacity bytes came: the count read.
    std::int64_t ReadToEnd(void* buffer, std::int64_t capacity);

private:
    TDescriptor owned_;  // what was opened by name
    int fd_;
};
// All of count bytes to standard output.
void WriteStandardOutput(const void* buffer, std::int64_t count);

namespace files {

// Writes count bytes at offset; done counts the bytes moved, also when a
// call fails.
void WriteAt(int fd, std::int64_t offset, const char* bytes, std::int64_t count, std::int64_t& done);
// Reads count bytes from the start; a file that ends sooner fails.
void ReadAt(int fd, char* bytes, std::int64_t count);
// Writes bytes at the start of the file.
void WriteFromStart(int fd, std::string_view bytes);
// Reads until the end, or until capacity bytes came.
std::int64_t ReadUntilEnd(int fd, void* buffer, std::int64_t capacity);
// Writes all of count bytes to a pipe, a terminal or a device, as they take
// them.
void WriteUntilDone(int fd, const char* bytes, std::int64_t count);
void Flush(int fd);

}  // namespace files
