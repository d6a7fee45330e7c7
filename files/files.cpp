#include "files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

// Repeats a read or a write until count bytes have moved; call(at, n, done)
// moves at most n bytes at done bytes from the start. A call that moves
// nothing fails with the given code, since it would move nothing again.
// done counts the bytes moved, also when a call fails.
template <class Byte, class Call>
void MoveAll(Byte* at, std::int64_t count, Call call, int nothingMoved, std::int64_t& done) {
    done = 0;
    while (done < count) {
        const ssize_t moved = call(at + done, static_cast<std::size_t>(count - done), done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            FailErrno();
        if (moved == 0)
            Fail(nothingMoved);
        done += moved;
    }
}

void WriteAt(int fd, const char* bytes, std::int64_t count, std::int64_t& done) {
    MoveAll(bytes, count, [fd](const char* at, std::size_t n, std::int64_t offset) { return ::pwrite(fd, at, n, offset); },
            DiskFull, done);
}

void ReadAt(int fd, char* bytes, std::int64_t count) {
    std::int64_t done;
    MoveAll(bytes, count, [fd](char* at, std::size_t n, std::int64_t offset) { return ::pread(fd, at, n, offset); },
            ReadBeyondEnd, done);
}

// Writes all of bytes from the start of the file and flushes it.
void WriteWhole(int fd, const std::string& bytes) {
    std::int64_t done;
    WriteAt(fd, bytes.data(), static_cast<std::int64_t>(bytes.size()), done);
    if (::fsync(fd) != 0)
        FailErrno();
}

// The folder of a path, opened as a path only, and the name in it.
TFileName InFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return {TDescriptor(::open(slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash).c_str(),
                               O_PATH | O_DIRECTORY | O_CLOEXEC)),
            path.substr(slash + 1)};
}

// The one name of the open file st describes, checked to name it still;
// an empty folder when there is none to be had (no /proc, a file no
// longer named, a name too long to read back).
TFileName NameOf(int fd, const struct stat& st) {
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(proc.c_str(), link, sizeof link);
    if (length <= 0 || length == sizeof link || link[0] != '/')
        return {};
    TFileName name = InFolder(std::string(link, length));
    struct stat named;
    if (!name.folder || ::fstatat(name.folder.Get(), name.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != st.st_dev || named.st_ino != st.st_ino)
        return {};
    return name;
}

// Makes a rename or a new name durable; a folder that can't be opened for
// reading is left to the system's own writeback.
void SyncFolder(int folder) {
    if (const TDescriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); readable)
        ::fsync(readable.Get());
}

// A temporary file in a folder, removed when it goes unless kept.
struct TTemporary {
    int folder = -1;
    std::string name;
    TDescriptor fd;

    TTemporary() = default;
    TTemporary(const TTemporary&) = delete;
    TTemporary& operator=(const TTemporary&) = delete;
    ~TTemporary() {
        if (!name.empty())
            ::unlinkat(folder, name.c_str(), 0);
    }

    // Makes it; false with errno set when the folder takes no new file. The
    // name is short, so that a long name beside it never makes it too long.
    bool Make(int in) {
        folder = in;
        for (int tries = 0; tries < 100; ++tries) {
            std::uint32_t random;
            if (::getrandom(&random, sizeof random, 0) != sizeof random)
                return false;
            const std::string candidate = ".tesmora-" + std::to_string(random);
            const int made = ::openat(folder, candidate.c_str(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (made >= 0) {
                name = candidate;
                fd = TDescriptor(made);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }
};

// The names of a file's extended attributes, each ending in a NUL; false
// when they cannot be listed. A file system without them has none.
bool AttributeNames(int fd, std::string& names) {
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

std::vector<std::string> Split(const std::string& names) {
    std::vector<std::string> list;
    for (std::size_t at = 0, end; at < names.size(); at = end + 1) {
        end = names.find('\0', at);
        if (end == std::string::npos)
            end = names.size();
        if (end > at)
            list.push_back(names.substr(at, end - at));
    }
    return list;
}

// Gives to exactly the extended attributes of from, ACLs among them; a
// folder's default ACL may have given the new file some of its own.
bool CopyAttributes(int from, int to) {
    std::string theirs, ours;
    if (!AttributeNames(from, theirs) || !AttributeNames(to, ours))
        return false;
    const std::vector<std::string> wanted = Split(theirs);
    for (const std::string& name : Split(ours))
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && ::fremovexattr(to, name.c_str()) != 0)
            return false;
    for (const std::string& name : wanted) {
        const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        std::string value(size, '\0');
        if (::fgetxattr(from, name.c_str(), value.data(), size) != size ||
            ::fsetxattr(to, name.c_str(), value.data(), size, 0) != 0)
            return false;
    }
    return true;
}

// Gives to the inode flags of from (no-atime, no-dump, synchronous...),
// where the system lets the user set them. The ioctl takes an int, whatever
// its number says.
bool CopyFlags(int from, int to) {
    int theirs = 0, ours = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &theirs) != 0)
        return errno == ENOTTY || errno == EOPNOTSUPP;  // a file system without them
    if (::ioctl(to, FS_IOC_GETFLAGS, &ours) != 0)
        return false;
    return ours == theirs || (::ioctl(to, FS_IOC_SETFLAGS, &theirs) == 0 &&
                              ::ioctl(to, FS_IOC_GETFLAGS, &ours) == 0 && ours == theirs);
}

// Gives a new file what the old one had (chown first: it clears the set-id
// bits that chmod then restores).
bool GiveProperties(int from, const struct stat& st, int to) {
    struct stat made;
    return ::fstat(to, &made) == 0 &&
           ((made.st_uid == st.st_uid && made.st_gid == st.st_gid) || ::fchown(to, st.st_uid, st.st_gid) == 0) &&
           CopyAttributes(from, to) && CopyFlags(from, to) && ::fchmod(to, st.st_mode & 07777) == 0;
}

// Whether the file is mounted on a name of its own: a rename can't replace it.
bool IsMountPoint(int fd) {
    struct statx sx;
    return ::statx(fd, "", AT_EMPTY_PATH, 0, &sx) == 0 && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
           (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

}  // namespace

EInOutError EInOutError::FromCode(int code) {
    const char* message = TableMessage(code);
    return {code, message ? message : "I/O error " + std::to_string(code)};
}

// An errno that equals a code of the table but means something else (EIO is
// 5) still reads "I/O error N"; a file that another program holds (one being
// run, one under a lease) is named as such.
EInOutError EInOutError::FromErrno(int err) {
    if (err == ETXTBSY || err == EAGAIN || err == EWOULDBLOCK)
        return {err, "File is in use"};
    if (err == EEXIST)
        return {err, "File already exists"};
    const int code = TableCode(err);
    return code ? FromCode(code) : EInOutError(err, "I/O error " + std::to_string(err));
}

EInOutError EInOutError::Damaged(const EInOutError& cause, std::int64_t length, std::int64_t newBytes) {
    return {cause.ErrorCode, std::string(cause.what()) + ", and the file could not be put back as it was: it is " +
                                 "damaged (" + std::to_string(length) + " bytes long, of which the first " +
                                 std::to_string(newBytes) + " may be new)"};
}

TDescriptor::~TDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

TDescriptor::TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TDescriptor& TDescriptor::operator=(TDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

void TDescriptor::Close() {
    if (::close(std::exchange(fd_, -1)) != 0)
        FailErrno();
}

TInputFile::TInputFile(const char* path)
    : fd_(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    if (!fd_)
        FailErrno();
    struct stat st;
    if (::fstat(fd_.Get(), &st) != 0)
        FailErrno();
    if (!S_ISREG(st.st_mode))
        Fail(AccessDenied);
}

std::int64_t TInputFile::Size() const {
    struct stat st;
    if (::fstat(fd_.Get(), &st) != 0)
        FailErrno();
    return st.st_size;
}

void TInputFile::Read(void* buffer, std::int64_t count) {
    // A read that gives nothing: the file is shorter than its size said.
    const int fd = fd_.Get();
    std::int64_t done;
    MoveAll(static_cast<char*>(buffer), count, [fd](char* at, std::size_t n, std::int64_t) { return ::read(fd, at, n); },
            ReadBeyondEnd, done);
}

void TInputFile::Close() { fd_.Close(); }

std::int64_t ReadStandardInput(void* buffer, std::int64_t capacity) {
    std::int64_t done = 0;
    while (done < capacity) {
        const ssize_t moved = ::read(STDIN_FILENO, static_cast<char*>(buffer) + done,
                                     static_cast<std::size_t>(capacity - done));
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            FailErrno();
        if (moved == 0)
            break;
        done += moved;
    }
    return done;
}

void WriteStandardOutput(const void* buffer, std::int64_t count) {
    std::int64_t done;
    MoveAll(static_cast<const char*>(buffer), count,
            [](const char* at, std::size_t n, std::int64_t) { return ::write(STDOUT_FILENO, at, n); }, DiskFull, done);
}

TOutputFile::TOutputFile(const char* path, TExisting existing) {
    struct stat st;
    const bool absent = ::stat(path, &st) != 0;
    if (absent && errno != ENOENT)
        FailErrno();
    if (!absent && existing == TExisting::WriteOver && !S_ISREG(st.st_mode))
        Fail(AccessDenied);  // never open a folder, a device or a FIFO for writing
    const int flags = O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (absent || existing == TExisting::Refuse) {
        // A new name: its folder first, so that the file made in it can be
        // removed again, whatever fails after.
        TFileName name = InFolder(path);
        if (!name.folder && errno == ENOENT)
            Fail(InvalidFilename);
        if (!name.folder)
            FailErrno();
        file_ = TDescriptor(::openat(name.folder.Get(), name.base.c_str(), O_RDWR | O_EXCL | flags, 0666));
        if (file_) {
            newName_ = std::move(name);
            return;
        }
        if (errno == ENOENT)
            Fail(InvalidFilename);
        // Where nothing may be written over, any name that is there is
        // refused, a link that points nowhere too.
        if (errno != EEXIST || existing == TExisting::Refuse)
            FailErrno();
        // A link that points nowhere yet (or a file made meanwhile): opened
        // as any existing name is, and the file it makes is kept.
    }
    // O_CREAT also for a file that is there, as a shell's ">" opens it, so
    // that the system's rules for files planted in sticky folders apply.
    file_ = TDescriptor(::open(path, O_RDWR | flags, 0666));
    readable_ = bool(file_);
    if (!file_ && errno == EACCES)
        file_ = TDescriptor(::open(path, O_WRONLY | flags, 0666));  // may be written, not read
    if (!file_) {
        // ENOENT: a link to a folder that does not exist.
        if (errno == ENOENT)
            Fail(InvalidFilename);
        FailErrno();
    }
    if (::fstat(file_.Get(), &st) != 0)
        FailErrno();
    if (!S_ISREG(st.st_mode))
        Fail(AccessDenied);
}

TOutputFile::~TOutputFile() {
    if (!closed_ && newName_.folder)
        ::unlinkat(newName_.folder.Get(), newName_.base.c_str(), 0);
}

void TOutputFile::Write(const void* buffer, std::int64_t count) {
    bytes_.append(static_cast<const char*>(buffer), count);
}

// Once a file is flushed, closing it can report nothing new: its descriptor
// goes, and what close says is not asked.
void TOutputFile::Close() {
    if (newName_.folder) {
        WriteWhole(file_.Get(), bytes_);
        SyncFolder(newName_.folder.Get());
    } else if (!Replace()) {
        WriteInPlace();
    }
    file_ = TDescriptor();
    closed_ = true;
}

// Saves through a new file renamed over the old one, when that keeps all the
// old one had. False when the save must go in place instead.
bool TOutputFile::Replace() {
    struct stat st;
    if (::fstat(file_.Get(), &st) != 0)
        FailErrno();
    if (st.st_nlink != 1 || IsMountPoint(file_.Get()))
        return false;
    const TFileName name = NameOf(file_.Get(), st);
    TTemporary temporary;
    if (!name.folder || !temporary.Make(name.folder.Get()) || !GiveProperties(file_.Get(), st, temporary.fd.Get()))
        return false;  // a folder the user may not write in, among others
    WriteWhole(temporary.fd.Get(), bytes_);
    temporary.fd = TDescriptor();
    if (::renameat(name.folder.Get(), temporary.name.c_str(), name.folder.Get(), name.base.c_str()) != 0) {
        if (errno == EBUSY || errno == EXDEV)
            return false;  // the name can't be renamed over after all
        FailErrno();
    }
    temporary.name.clear();
    SyncFolder(name.folder.Get());
    return true;
}

void TOutputFile::WriteInPlace() {
    const int fd = file_.Get();
    if (!readable_)
        Fail(AccessDenied);  // what would be overwritten can't be kept aside
    struct stat st;
    if (::fstat(fd, &st) != 0)
        FailErrno();
    const std::int64_t length = static_cast<std::int64_t>(bytes_.size()), oldLength = st.st_size;
    std::string old(std::min(length, oldLength), '\0');
    ReadAt(fd, old.data(), static_cast<std::int64_t>(old.size()));
    std::int64_t written = 0;
    try {
        // Room first, so that a full disk most often fails before any byte
        // is overwritten; a file system that can't reserve is written all
        // the same.
        if (length > oldLength && ::fallocate(fd, 0, 0, length) != 0 && errno != EOPNOTSUPP)
            FailErrno();
        WriteAt(fd, bytes_.data(), length, written);
        if (::fsync(fd) != 0 || (length < oldLength && ::ftruncate(fd, length) != 0))
            FailErrno();
    } catch (const EInOutError& failed) {
        std::int64_t restored = 0;
        try {
            WriteAt(fd, old.data(), std::min<std::int64_t>(written, old.size()), restored);
            if ((::fstat(fd, &st) == 0 && st.st_size != oldLength && ::ftruncate(fd, oldLength) != 0) ||
                ::fsync(fd) != 0)
                FailErrno();
        } catch (const EInOutError&) {
            throw EInOutError::Damaged(failed, ::fstat(fd, &st) == 0 ? st.st_size : length, written);
        }
        throw;
    }
    // The cut made durable, last: what it cut off was not kept aside, so
    // this failure can't be undone.
    if (length < oldLength && ::fsync(fd) != 0) {
        const EInOutError failed = EInOutError::FromErrno(errno);
        throw EInOutError::Damaged(failed, ::fstat(fd, &st) == 0 ? st.st_size : length, length);
    }
}
