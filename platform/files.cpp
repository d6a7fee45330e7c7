#include "files.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// Makes a temporary file beside name; its name goes to temporary. Returns
// its descriptor, or -1 with errno set and temporary empty.
int MakeTemporary(const QByteArray& name, QByteArray& temporary) {
    temporary = FolderPrefix(name) + ".tesmora-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        temporary.clear();
    return fd;
}

// The names of a file's extended attributes, each ending in a NUL; false
// when they cannot be listed. A file system without them has none.
bool AttributeNames(int fd, QByteArray& names) {
    for (;;) {
        const ssize_t length = ::flistxattr(fd, nullptr, 0);
        if (length < 0) {
            names.clear();
            return errno == ENOTSUP;
        }
        names.resize(length);
        const ssize_t listed = ::flistxattr(fd, names.data(), length);
        if (listed >= 0) {
            names.resize(listed);
            return true;
        }
        if (errno != ERANGE)  // ERANGE: a name was added meanwhile
            return false;
    }
}

QList<QByteArray> Split(const QByteArray& names) {
    QList<QByteArray> list = names.split('\0');
    list.removeAll(QByteArray());
    return list;
}

// Gives to exactly the extended attributes of from, ACLs among them; a
// folder's default ACL may have given the new file some of its own.
bool CopyAttributes(int from, int to) {
    QByteArray theirs, ours;
    if (!AttributeNames(from, theirs) || !AttributeNames(to, ours))
        return false;
    const QList<QByteArray> wanted = Split(theirs);
    for (const QByteArray& name : Split(ours))
        if (!wanted.contains(name) && ::fremovexattr(to, name.constData()) != 0)
            return false;
    for (const QByteArray& name : wanted) {
        const ssize_t size = ::fgetxattr(from, name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        QByteArray value(size, '\0');
        if (::fgetxattr(from, name.constData(), value.data(), size) != size ||
            ::fsetxattr(to, name.constData(), value.constData(), size, 0) != 0)
            return false;
    }
    return true;
}

// Reserves room for a file of length bytes before anything of it is
// overwritten; a file system that cannot reserve (EOPNOTSUPP) is written
// all the same. On failure the file keeps its length.
void Reserve(int fd, std::int64_t length) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        FailErrno();
    if (::fallocate(fd, 0, 0, length) == 0 || errno == EOPNOTSUPP)
        return;
    const int err = errno;
    // It may have grown the file before it failed.
    if (length > st.st_size && ::ftruncate(fd, st.st_size) != 0)
        FailErrno();
    throw EInOutError::FromErrno(err);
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

TInputFile::TInputFile(const QByteArray& path)
    : fd_(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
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

TOutputFile::TOutputFile(const QByteArray& path) : target_(FollowLinks(path)) {
    struct stat st;
    if (::stat(target_.constData(), &st) != 0) {
        if (errno != ENOENT)
            FailErrno();
        fd_ = MakeTemporary(target_, temporary_);
        if (fd_ < 0) {
            // The file need not exist, so ENOENT here means a missing folder.
            const int err = errno;
            if (err == ENOENT)
                Fail(InvalidFilename);
            throw EInOutError::FromErrno(err);
        }
        if (::fchmod(fd_, NewFileMode()) != 0)
            FailErrno();  // the destructor removes the temporary file
        return;
    }
    if (!S_ISREG(st.st_mode))
        Fail(AccessDenied);  // never write into a folder, a device or a FIFO
    // Whether the user may write the file is for the system to say: it alone
    // knows the ACLs, an immutable flag, a read-only mount, and what root may.
    const int existing = ::open(target_.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (existing < 0)
        FailErrno();
    if (::fstat(existing, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISREG(st.st_mode) ? errno : EACCES;
        CloseQuietly(existing);
        throw EInOutError::FromErrno(err);
    }
    if (ReplaceKeepsAll(existing, st)) {
        CloseQuietly(existing);
        return;
    }
    fd_ = existing;  // written in place
}

// A rename keeps what the old file had only when nothing else names its
// inode and the new file can be given its owner, group, attributes and mode
// (chown first: it clears the set-id bits that chmod then restores).
bool TOutputFile::ReplaceKeepsAll(int existing, const struct stat& st) noexcept {
    if (st.st_nlink != 1)
        return false;
    fd_ = MakeTemporary(target_, temporary_);
    if (fd_ < 0)
        return false;  // a folder the user may not write in, among others
    struct stat made;
    const bool kept = ::fstat(fd_, &made) == 0 &&
                      ((made.st_uid == st.st_uid && made.st_gid == st.st_gid) ||
                       ::fchown(fd_, st.st_uid, st.st_gid) == 0) &&
                      CopyAttributes(existing, fd_) && ::fchmod(fd_, st.st_mode & 07777) == 0;
    if (!kept)
        Discard();
    return kept;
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
    if (temporary_.isEmpty() && count > 0)
        Reserve(fd_, written_ + count);
    MoveAll(static_cast<const char*>(buffer), count,
            [this](const char* at, std::size_t n) { return ::write(fd_, at, n); }, DiskFull);
    written_ += count;
}

void TOutputFile::Close() {
    // In place, the file is cut to what was written; either way it is flushed
    // before it counts as saved, and a temporary file before the rename, so
    // that a crash leaves the old file or the whole new one.
    if (temporary_.isEmpty() && ::ftruncate(fd_, written_) != 0)
        FailErrno();
    if (::fsync(fd_) != 0)
        FailErrno();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        FailErrno();
    if (temporary_.isEmpty())
        return;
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
