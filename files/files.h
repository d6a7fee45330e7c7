// Error-checked whole-file access. Every failure throws EInOutError with the
// code and message the user sees; a file is closed on every path, also when
// a step fails.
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

    const int ErrorCode;

private:
    EInOutError(int code, const std::string& message) : std::runtime_error(message), ErrorCode(code) {}
};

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

    std::int64_t Size() const;
    // Reads exactly count bytes from the current position.
    void Read(void* buffer, std::int64_t count);
    void Close();

private:
    TDescriptor fd_;
};

// Standard input read to its end, or until capacity bytes came (a pipe has
// no size to ask first): the count read.
std::int64_t ReadStandardInput(void* buffer, std::int64_t capacity);
// All of count bytes to standard output.
void WriteStandardOutput(const void* buffer, std::int64_t count);

// A file's name as a folder and a name in it, so that what is done to the
// name is done in that very folder, whatever a link or a rename does to the
// path meanwhile.
struct TFileName {
    TDescriptor folder;  // opened as a path only: the *at calls need no more
    std::string base;
};

// A save to the chosen name, with nothing lost on failure and nothing the
// file had lost on success.
//
// The system opens the name, as a shell's "> NAME" does: it follows links
// and applies its protections (links and files planted in sticky folders,
// ACLs, flags, read-only mounts), and what it refuses is refused with its
// own answer. A name that is there but is not a regular file is refused as
// "File access denied" without being opened. Then, by one rule:
// - a new name: the file the system made, with the mode and ACL it gives a
//   new file there, is written directly, and removed if the save fails;
// - a file whose every property a rename would keep (one link, not a mount
//   point; owner, group, mode, the extended attributes the user can list,
//   ACLs among them, and inode flags, all of which can be given to a new file
//   in its folder): the bytes go to a temporary file beside it, which is
//   flushed and renamed over the very file the system opened, so that a
//   crash or a failure leaves the old file whole;
// - any other file (hard links, another owner, a folder the user may not
//   write in, a mount point): written in place, keeping its inode and all
//   that hangs on it. The bytes it overwrites are read aside first, room is
//   reserved, and the file is cut only once every write went through; a
//   failure puts the old bytes and length back (where even that fails, the
//   error says the file is damaged, and what it holds).
//
// With TExisting::Refuse, only a new name is taken: any name that is there,
// a link too, is refused as "File already exists" and left alone.
//
// Write gathers the bytes; Close does the save. A file-size limit fails a
// write as "Disk full" only where the program ignores SIGXFSZ, as it does.
enum class TExisting { WriteOver, Refuse };

class TOutputFile {
public:
    explicit TOutputFile(const char* path, TExisting existing = TExisting::WriteOver);
    // A save never closed (a step before Close failed) changes nothing.
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    void Write(const void* buffer, std::int64_t count);
    void Close();

private:
    bool Replace();
    void WriteInPlace();

    std::string bytes_;
    TDescriptor file_;    // the file the system opened for the name
    TFileName newName_;   // where this save made a new file
    bool readable_ = false, closed_ = false;
};
