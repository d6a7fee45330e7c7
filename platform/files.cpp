#include "files.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum : int {
    FileNotFound = 2,
    InvalidFilename = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    ReadBeyondEnd = 100,
    DiskFull = 101,
    InvalidNumericInput = 106,
};

// Where a code of the table is named, its message.
const char* TableMessage(int code) {
    switch (code) {
    case FileNotFound: return "File not found";
    case InvalidFilename: return "Invalid filename";
    case TooManyOpenFiles: return "Too many open files";
    case AccessDenied: return "File access denied";
    case ReadBeyondEnd: return "Read beyond end of file";
    case DiskFull: return "Disk full";
    case InvalidNumericInput: return "Invalid numeric input";
    default: return nullptr;
    }
}

int TableCode(int err) {
    switch (err) {
    case ENOENT: return FileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: case EINVAL: return InvalidFilename;
    case EMFILE: case ENFILE: return TooManyOpenFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: return AccessDenied;
    case ENOSPC: case EDQUOT: case EFBIG: return DiskFull;
    default: return 0;
    }
}

[[noreturn]] void Fail(int code) { throw EInOutError::FromCode(code); }
[[noreturn]] void FailErrno() { throw EInOutError::FromErrno(errno); }

void CloseQuietly(int fd) noexcept {
    if (fd >= 0)
        ::close(fd);
}

// Repeats a read or a write until count bytes have moved. A call that moves
// nothing fails with the given code, since it would move nothing again.
template <class Byte, class Call>
void MoveAll(Byte* at, std::int64_t count, Call call, int nothingMoved) {
    while (count > 0) {
        const ssize_t moved = call(at, static_cast<std::size_t>(count));
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            FailErrno();
        if (moved == 0)
            Fail(nothingMoved);
        at += moved;
        count -= moved;
    }
}

// The folder part of a name, with its closing slash; empty for a bare name.
QByteArray FolderPrefix(const QByteArray& name) { return name.left(name.lastIndexOf('/') + 1); }

// The name a save really replaces: symbolic links followed to their end,
// which need not exist yet.
QByteArray FollowLinks(QByteArray name) {
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return name;
        if (hops == 40)
            throw EInOutError::FromErrno(ELOOP);
        char link[PATH_MAX];
        const ssize_t length = ::readlink(name.constData(), link, sizeof link);
        if (length < 0)
            FailErrno();
        if (length == sizeof link)
            Fail(InvalidFilename);
        const QByteArray target(link, length);
        name = target.startsWith('/') ? target : FolderPrefix(name) + target;
    }
}

// The permission bits a file created now gets.
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);  // reading the mask means setting it
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

EInOutError EInOutError::FromCode(int code) {
    const char* message = TableMessage(code);
    return {code, message ? message : "I/O error " + std::to_string(code)};
}

// An errno that equals a code of the table but means something else (EIO is
// 5) still reads "I/O error N".
EInOutError EInOutError::FromErrno(int err) {
    const int code = TableCode(err);
    return code ? FromCode(code) : EInOutError(err, "I/O error " + std::to_string(err));
}

TInputFile::TInputFile(const QString& path)
    : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ < 0)
        FailErrno();
    struct stat st;
    const int err = ::fstat(fd_, &st) == 0 ? (S_ISREG(st.st_mode) ? 0 : EACCES) : errno;
    if (err) {
        CloseQuietly(fd_);
        throw EInOutError::FromErrno(err);
    }
}

TInputFile::~TInputFile() { CloseQuietly(fd_); }

std::int64_t TInputFile::Size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        FailErrno();
    return st.st_size;
}

void TInputFile::Read(void* buffer, std::int64_t count) {
    // A read that gives nothing: the file is shorter than its size said.
    MoveAll(static_cast<char*>(buffer), count, [this](char* at, std::size_t n) { return ::read(fd_, at, n); },
            ReadBeyondEnd);
}

void TInputFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        FailErrno();
}

TOutputFile::TOutputFile(const QString& path) : target_(FollowLinks(QFile::encodeName(path))) {
    struct stat st;
    const bool exists = ::stat(target_.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        FailErrno();
    if (exists && !S_ISREG(st.st_mode))
        Fail(AccessDenied);  // never rename over a folder, a device or a FIFO

    temporary_ = FolderPrefix(target_) + ".tesmora-XXXXXX";
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int err = errno;
        temporary_.clear();
        // The file itself need not exist, so ENOENT here means a missing folder.
        if (err == ENOENT)
            Fail(InvalidFilename);
        throw EInOutError::FromErrno(err);
    }
    if (::fchmod(fd_, exists ? st.st_mode & 07777 : NewFileMode()) != 0)
        FailErrno();  // the destructor removes the temporary file
}

TOutputFile::~TOutputFile() { Discard(); }

void TOutputFile::Discard() noexcept {
    CloseQuietly(fd_);
    fd_ = -1;
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
    temporary_.clear();
}

void TOutputFile::Write(const void* buffer, std::int64_t count) {
    MoveAll(static_cast<const char*>(buffer), count,
            [this](const char* at, std::size_t n) { return ::write(fd_, at, n); }, DiskFull);
}

void TOutputFile::Close() {
    // Flushed before the rename, so that a crash leaves the old file or the
    // whole new one, never a part of it.
    if (::fsync(fd_) != 0)
        FailErrno();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        FailErrno();
    if (::rename(temporary_.constData(), target_.constData()) != 0)
        FailErrno();
    temporary_.clear();
    const QByteArray folder = FolderPrefix(target_);
    if (const int dir = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);  // makes the rename itself durable; the file is in place already
        ::close(dir);
    }
}
