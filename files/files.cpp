#include "files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <string_view>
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

// A file's name as a folder and a name in it, so that what is done to the
// name is done in that very folder, whatever a link or a rename does to the
// path meanwhile.
struct TFileName {
    TDescriptor folder;  // opened as a path only: the *at calls need no more
    std::string base;
};

// Reads until the end, or until capacity bytes came.
std::int64_t ReadUntilEnd(int fd, void* buffer, std::int64_t capacity) {
    std::int64_t done = 0;
    while (done < capacity) {
        const ssize_t moved = ::read(fd, static_cast<char*>(buffer) + done, static_cast<std::size_t>(capacity - done));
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

// Writes all of count bytes to a pipe, a terminal or a device, as they take
// them.
void WriteUntilDone(int fd, const char* bytes, std::int64_t count) {
    std::int64_t done;
    MoveAll(bytes, count, [fd](const char* at, std::size_t n, std::int64_t) { return ::write(fd, at, n); }, DiskFull,
            done);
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
    return code ? FromCode(code) : EInOutError(err, "I/O error " + std::to_string(err), std::strerror(err));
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

std::int64_t TInputFile::ReadToEnd(void* buffer, std::int64_t capacity) {
    return ReadUntilEnd(fd_.Get(), buffer, capacity);
}

void TInputFile::Close() { fd_.Close(); }

std::int64_t ReadStandardInput(void* buffer, std::int64_t capacity) {
    return ReadUntilEnd(STDIN_FILENO, buffer, capacity);
}

void WriteStandardOutput(const void* buffer, std::int64_t count) {
    WriteUntilDone(STDOUT_FILENO, static_cast<const char*>(buffer), count);
}

namespace {

// ---- Signals that wait while a step must not be cut

std::atomic<bool> holding{false};
std::atomic<int> pending{0};

// Ends the program as the signal asked. From the handler, the signal is
// blocked until it returns, and then does its default action.
void DieOf(int signal) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Runs in whichever thread the system picks: the pending signal is noted
// before holding is read, and the holder reads it after it stops holding,
// so one of the two always acts on it.
void OnSignal(int signal) {
    pending.store(signal);
    if (!holding.load())
        DieOf(signal);
}

// The handler goes only where the signal does its default action; one that
// the program's parent ignores (nohup) stays ignored.
bool CatchSignals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was {};
        if (::sigaction(signal, nullptr, &was) != 0 || was.sa_handler != SIG_DFL)
            continue;
        struct sigaction catching {};
        catching.sa_handler = OnSignal;
        catching.sa_flags = SA_RESTART;
        ::sigemptyset(&catching.sa_mask);
        ::sigaction(signal, &catching, nullptr);
    }
    return true;
}

// While it lives, SIGINT, SIGTERM and SIGHUP wait; one that came meanwhile
// then ends the program. A mask would hold them in this thread only.
class THeldSignals {
public:
    THeldSignals() {
        [[maybe_unused]] static const bool caught = CatchSignals();
        holding.store(true);
    }
    ~THeldSignals() {
        holding.store(false);
        if (const int signal = pending.exchange(0))
            DieOf(signal);
    }
    THeldSignals(const THeldSignals&) = delete;
    THeldSignals& operator=(const THeldSignals&) = delete;
};

// ---- The file a save makes

// A file made in the folder of the name it is for: unnamed where the file
// system makes such files, so that it goes with the process however that
// ends; else under a temporary name, removed when it goes unless kept.
struct TNewFile {
    int folder = -1;
    TDescriptor fd;
    std::string temporary;

    TNewFile() = default;
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;
    ~TNewFile() { Discard(); }

    // Removes its temporary name, if it has one.
    void Discard() {
        if (!temporary.empty())
            ::unlinkat(folder, temporary.c_str(), 0);
        temporary.clear();
    }
};

// An unnamed file is linked to its name through /proc (the descriptor's own
// form of the link needs a capability).
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A short name, so that a long name beside it never makes it too long.
std::string TemporaryName() {
    std::uint32_t random;
    if (::getrandom(&random, sizeof random, 0) != sizeof random)
        FailErrno();
    return ".tesmora-" + std::to_string(random);
}

// Makes the file; false with errno set when the folder takes none.
bool MakeUnnamed(int folder, mode_t mode, TNewFile& file) {
    file.folder = folder;
    file.fd = TDescriptor(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    return bool(file.fd);
}

// Whether the file system gives no unnamed file, or they can't be named:
// then the save goes through a temporary name. (EISDIR: a kernel that
// knows no O_TMPFILE.)
bool NoUnnamedFiles(int err) {
    static const bool proc = ::access("/proc/self/fd", F_OK) == 0;
    return !proc || err == EOPNOTSUPP || err == EISDIR;
}

bool MakeNamed(int folder, mode_t mode, TNewFile& file) {
    file.folder = folder;
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = TemporaryName();
        file.fd = TDescriptor(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file.fd) {
            file.temporary = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Gives an unnamed file a temporary name beside its own.
void NameTemporarily(TNewFile& file) {
    for (;;) {
        const std::string name = TemporaryName();
        if (::linkat(AT_FDCWD, ProcPath(file.fd.Get()).c_str(), file.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            file.temporary = name;
            return;
        }
        if (errno != EEXIST)
            FailErrno();
    }
}

// Gives the file a new name of its own, refusing one that is there. A
// temporary name is renamed to it; where a rename can't refuse (NFS), it is
// linked to it, and goes with file.
void GiveNewName(TNewFile& file, const std::string& base) {
    if (file.temporary.empty()) {
        if (::linkat(AT_FDCWD, ProcPath(file.fd.Get()).c_str(), file.folder, base.c_str(), AT_SYMLINK_FOLLOW) != 0)
            FailErrno();
        return;
    }
    if (::renameat2(file.folder, file.temporary.c_str(), file.folder, base.c_str(), RENAME_NOREPLACE) == 0) {
        file.temporary.clear();
        return;
    }
    if (errno != EINVAL || ::linkat(file.folder, file.temporary.c_str(), file.folder, base.c_str(), 0) != 0)
        FailErrno();
}

// Renames the file over the old one of that name.
void GiveOldName(TNewFile& file, const std::string& base) {
    if (file.temporary.empty())
        NameTemporarily(file);
    if (::renameat(file.folder, file.temporary.c_str(), file.folder, base.c_str()) != 0) {
        const int err = errno;
        file.Discard();
        throw EInOutError::FromErrno(err);
    }
    file.temporary.clear();
}

// Gives a new file, once written, what the old one had: owner and group
// first (a chown clears set-id bits and capabilities), then the extended
// attributes, ACLs and capabilities among them, then the mode; and checks
// that it has them, since the system drops a set-group-id bit it won't give.
bool GiveProperties(int from, const struct stat& st, int to) {
    struct stat made;
    if (::fstat(to, &made) != 0 ||
        ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && ::fchown(to, st.st_uid, st.st_gid) != 0) ||
        !CopyAttributes(from, to) || ::fchmod(to, st.st_mode & 07777) != 0 || ::fstat(to, &made) != 0)
        return false;
    return made.st_uid == st.st_uid && made.st_gid == st.st_gid && (made.st_mode & 07777) == (st.st_mode & 07777);
}

// The modification time asked for, where the saver may give it (the
// owner); the access time stays as the write left it.
void GiveTime(int fd, const TSaveRules& rules) {
    if (rules.modified) {
        const timespec times[2] = {{0, UTIME_OMIT}, *rules.modified};
        ::futimens(fd, times);
    }
}

void WriteAll(int fd, std::string_view bytes) {
    std::int64_t done;
    WriteAt(fd, bytes.data(), static_cast<std::int64_t>(bytes.size()), done);
}

void Flush(int fd) {
    if (::fsync(fd) != 0)
        FailErrno();
}

// The name as the system opened it.
struct TTarget {
    TFileName name;       // the folder and the name in it
    bool exists = false;  // else a new name
    bool stream = false;  // a FIFO or a character device
    TDescriptor file;     // the file that is there
    struct stat st {};
    bool readable = false;
};

TTarget Open(const char* path, const TSaveRules& rules) {
    const TExisting existing = rules.existing;
    TTarget target;
    struct stat st;
    const bool absent = ::stat(path, &st) != 0;
    if (absent && errno != ENOENT)
        FailErrno();
    if (!absent && rules.streams && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        // As ">" opens it: waiting for a FIFO's reader.
        target.stream = true;
        target.file = TDescriptor(::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (!target.file || ::fstat(target.file.Get(), &target.st) != 0)
            FailErrno();
        if (!S_ISFIFO(target.st.st_mode) && !S_ISCHR(target.st.st_mode))
            Fail(AccessDenied);  // something else took the name meanwhile: not written over unkept
        return target;
    }
    if (!absent && existing == TExisting::WriteOver && !S_ISREG(st.st_mode))
        Fail(AccessDenied);  // never open a folder, a device or a FIFO for writing
    if (absent || existing == TExisting::Refuse) {
        target.name = InFolder(path);
        if (!target.name.folder && errno == ENOENT)
            Fail(InvalidFilename);
        if (!target.name.folder)
            FailErrno();
        if (target.name.base.empty())
            Fail(InvalidFilename);
        struct stat there;
        if (::fstatat(target.name.folder.Get(), target.name.base.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                FailErrno();
            return target;  // a new name
        }
        // Where nothing may be written over, any name that is there is
        // refused, a link that points nowhere too.
        if (existing == TExisting::Refuse)
            throw EInOutError::FromErrno(EEXIST);
        // A link that points nowhere yet: opened as any existing name is,
        // and the file it makes is replaced.
    }
    // O_CREAT also for a file that is there, as a shell's ">" opens it, so
    // that the system's rules for files planted in sticky folders apply.
    const int flags = O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    target.exists = true;
    target.file = TDescriptor(::open(path, O_RDWR | flags, 0666));
    target.readable = bool(target.file);
    if (!target.file && errno == EACCES)
        target.file = TDescriptor(::open(path, O_WRONLY | flags, 0666));  // may be written, not read
    if (!target.file) {
        // ENOENT: a link to a folder that does not exist.
        if (errno == ENOENT)
            Fail(InvalidFilename);
        FailErrno();
    }
    if (::fstat(target.file.Get(), &target.st) != 0)
        FailErrno();
    if (!S_ISREG(target.st.st_mode))
        Fail(AccessDenied);
    target.name = NameOf(target.file.Get(), target.st);
    return target;
}

// ---- The rule, then one function for each way

enum class TWay { Stream, NewName, Replace, InPlace };

TWay Choose(const TTarget& target) {
    if (target.stream)
        return TWay::Stream;
    if (!target.exists)
        return TWay::NewName;
    if (target.st.st_nlink != 1)
        return TWay::InPlace;  // a new file would not have the other names
    if (IsMountPoint(target.file.Get()))
        return TWay::InPlace;  // a rename can't replace a file mounted on its name
    if (!target.name.folder)
        return TWay::InPlace;  // no name of its own to rename over (no /proc, or no longer named)
    return TWay::Replace;      // tried: a new file may still fail to take all the old one has
}

// A stream takes the bytes as they come, all of them, then its close says
// whether they went.
void WriteStream(TTarget& target, std::string_view bytes) {
    WriteUntilDone(target.file.Get(), bytes.data(), static_cast<std::int64_t>(bytes.size()));
    target.file.Close();
}

// Writes the bytes of a new name: true when they wait in file, unnamed, for
// the flush and the name; false when saved whole already, through a
// temporary name, where the file system makes no unnamed files.
bool WriteNewName(const TTarget& target, std::string_view bytes, const TSaveRules& rules, TNewFile& file) {
    const int folder = target.name.folder.Get();
    if (MakeUnnamed(folder, rules.newMode, file)) {
        WriteAll(file.fd.Get(), bytes);
        GiveTime(file.fd.Get(), rules);
        return true;
    }
    if (!NoUnnamedFiles(errno))
        FailErrno();
    const THeldSignals held;
    TNewFile named;  // gone before the signals come
    if (!MakeNamed(folder, rules.newMode, named))
        FailErrno();
    WriteAll(named.fd.Get(), bytes);
    GiveTime(named.fd.Get(), rules);
    Flush(named.fd.Get());
    GiveNewName(named, target.name.base);
    SyncFolder(folder);
    return false;
}

// Fills a replacement: what the old file had, around its bytes. False where
// the system won't give it all.
bool Fill(const TTarget& target, std::string_view bytes, const TSaveRules& rules, int fd) {
    // Inode flags go on while the file is empty: some take no other time.
    if (!CopyFlags(target.file.Get(), fd))
        return false;
    WriteAll(fd, bytes);
    GiveTime(fd, rules);
    return GiveProperties(target.file.Get(), target.st, fd);
}

enum class TReplaced { Waits, Saved, InPlaceAfterAll };

// Writes the bytes of a replacement, waiting in file, unnamed, for the
// flush and the name, or saved whole through a temporary name. In place
// after all where the folder takes no new file (one the user may not write
// in, among others), or a new file can't take what the old one has.
TReplaced WriteReplacement(const TTarget& target, std::string_view bytes, const TSaveRules& rules, TNewFile& file) {
    const int folder = target.name.folder.Get();
    if (MakeUnnamed(folder, 0600, file))
        return Fill(target, bytes, rules, file.fd.Get()) ? TReplaced::Waits : TReplaced::InPlaceAfterAll;
    if (!NoUnnamedFiles(errno))
        return TReplaced::InPlaceAfterAll;
    const THeldSignals held;
    TNewFile named;  // gone before the signals come
    if (!MakeNamed(folder, 0600, named) || !Fill(target, bytes, rules, named.fd.Get()))
        return TReplaced::InPlaceAfterAll;
    Flush(named.fd.Get());
    GiveOldName(named, target.name.base);
    SyncFolder(folder);
    return TReplaced::Saved;
}

// The file's capability, which a write takes off; empty where it has none.
std::string Capability(int fd) {
    std::string value(64, '\0');
    const ssize_t size = ::fgetxattr(fd, "security.capability", value.data(), value.size());
    value.resize(size > 0 ? size : 0);
    return value;
}

void WriteInPlace(const TTarget& target, std::string_view bytes, const TSaveRules& rules) {
    const int fd = target.file.Get();
    if (!target.readable)
        Fail(AccessDenied);  // what would be overwritten can't be kept aside
    const std::int64_t length = static_cast<std::int64_t>(bytes.size()), oldLength = target.st.st_size;
    std::string old(std::min(length, oldLength), '\0');
    ReadAt(fd, old.data(), static_cast<std::int64_t>(old.size()));
    const std::string capability = Capability(fd);
    std::int64_t written = 0;
    bool cut = false;
    try {
        // Room first, so that a full disk most often fails before any byte
        // is overwritten; a file system that can't reserve is written all
        // the same.
        if (length > oldLength && ::fallocate(fd, 0, 0, length) != 0 && errno != EOPNOTSUPP)
            FailErrno();
        {
            // The write and the cut with nothing between them.
            const THeldSignals held;
            WriteAt(fd, bytes.data(), length, written);
            if (length < oldLength && ::ftruncate(fd, length) != 0)
                FailErrno();
            cut = length < oldLength;
            // What the write took off, given back where the saver may: the
            // owner's set-id bits, a capability by one who may set it.
            struct stat st;
            if (::fstat(fd, &st) == 0 && st.st_mode != target.st.st_mode)
                ::fchmod(fd, target.st.st_mode & 07777);
            if (!capability.empty() && Capability(fd).empty())
                ::fsetxattr(fd, "security.capability", capability.data(), capability.size(), 0);
            GiveTime(fd, rules);
        }
        Flush(fd);
    } catch (const EInOutError& failed) {
        // What the cut took off was not kept aside.
        struct stat st;
        if (cut)
            throw EInOutError::Damaged(failed, ::fstat(fd, &st) == 0 ? st.st_size : length, length);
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
}

// As many unnamed files as a batch holds: each holds two descriptors (the
// file, its folder), and the process keeps some for the rest of its work.
std::size_t BatchCapacity() {
    rlimit limit{};
    const rlim_t open = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 256;
    return std::clamp<rlim_t>((open - 64) / 2, 1, 256);
}

}  // namespace

struct TSaveBatch::TWaiting {
    TFileName name;
    TNewFile file;
    bool replaces;
    std::optional<EInOutError> error;
};

TSaveBatch::TSaveBatch() : capacity_(BatchCapacity()) {}

TSaveBatch::~TSaveBatch() = default;

std::size_t TSaveBatch::Write(const char* path, const void* bytes, std::int64_t count, const TSaveRules& rules) {
    const std::string_view data(static_cast<const char*>(bytes), count);
    TTarget target = Open(path, rules);
    auto waiting = std::make_unique<TWaiting>();
    bool waits = false;
    switch (Choose(target)) {
    case TWay::Stream:
        WriteStream(target, data);
        break;
    case TWay::NewName:
        waits = WriteNewName(target, data, rules, waiting->file);
        break;
    case TWay::Replace:
        switch (WriteReplacement(target, data, rules, waiting->file)) {
        case TReplaced::Waits: waits = true; break;
        case TReplaced::Saved: break;
        case TReplaced::InPlaceAfterAll: WriteInPlace(target, data, rules); break;
        }
        break;
    case TWay::InPlace:
        WriteInPlace(target, data, rules);
        break;
    }
    results_.emplace_back();
    if (waits) {
        waiting->name = std::move(target.name);
        waiting->replaces = target.exists;
        waiting_.emplace_back(results_.size() - 1, std::move(waiting));
    }
    return results_.size() - 1;
}

bool TSaveBatch::Full() const { return waiting_.size() >= capacity_; }

std::vector<std::optional<EInOutError>> TSaveBatch::Name() {
    // The bytes first: one file is flushed alone; many with one flush of
    // each file system they are on, where that can tell a failure (else each
    // is flushed, to find which failed).
    const auto flush = [](TWaiting& w) {
        if (::fsync(w.file.fd.Get()) != 0)
            w.error.emplace(EInOutError::FromErrno(errno));
    };
    if (waiting_.size() == 1)
        flush(*waiting_.front().second);
    std::vector<dev_t> flushed;
    for (std::size_t i = 0; waiting_.size() > 1 && i < waiting_.size(); ++i) {
        struct stat st;
        const int fd = waiting_[i].second->file.fd.Get();
        if (::fstat(fd, &st) != 0 || std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end())
            continue;
        flushed.push_back(st.st_dev);
        if (::syncfs(fd) == 0)
            continue;
        for (auto& [place, w] : waiting_)
            if (struct stat on; ::fstat(w->file.fd.Get(), &on) == 0 && on.st_dev == st.st_dev)
                flush(*w);
    }
    // Then the names, in order, and each folder once.
    std::vector<std::pair<dev_t, ino_t>> folders;
    for (auto& [place, w] : waiting_) {
        if (!w->error) {
            try {
                if (w->replaces) {
                    const THeldSignals held;
                    GiveOldName(w->file, w->name.base);
                } else {
                    GiveNewName(w->file, w->name.base);
                }
            } catch (const EInOutError& e) {
                w->error.emplace(e);
            }
        }
        if (w->error)
            results_[place].emplace(*w->error);
        struct stat folder;
        if (!results_[place] && ::fstat(w->name.folder.Get(), &folder) == 0 &&
            std::find(folders.begin(), folders.end(), std::pair{folder.st_dev, folder.st_ino}) == folders.end()) {
            folders.emplace_back(folder.st_dev, folder.st_ino);
            SyncFolder(w->name.folder.Get());
        }
    }
    waiting_.clear();
    return std::exchange(results_, {});
}

void SaveFile(const char* path, const void* bytes, std::int64_t count, const TSaveRules& rules) {
    TSaveBatch batch;
    batch.Write(path, bytes, count, rules);
    if (auto failed = batch.Name().front())
        throw *failed;
}
