#include "target.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <optional>
#include <sys/statfs.h>
#include <unistd.h>

namespace files {

TFileName InFolder(int at, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    TFileName name{TDescriptor(::openat(at,
                                        slash == std::string::npos ? "."
                                        : slash == 0               ? "/"
                                                                   : path.substr(0, slash).c_str(),
                                        O_PATH | O_DIRECTORY | O_CLOEXEC)),
                   path.substr(slash + 1)};
    if (!name.folder && errno == ENOENT)
        throw EInOutError::FromErrno(ENOENT, InvalidFilename);
    if (!name.folder)
        FailErrno();
    if (name.base.empty())
        throw EInOutError::FromErrno(EISDIR, InvalidFilename);  // a name ending in '/'

    return name;
}

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int MaxLinks = 40;

// Whether the system follows link, found in folder, for this user: where
// fs.protected_symlinks is on, a link in a sticky folder that all may write
// is followed only for its owner, or where the folder's owner owns it too.
// Read at each link, since it may be switched at any time; where it can't be
// read, it is taken to be on.
bool MayFollow(const struct stat& link, const struct stat& folder) {
    char on = '1';
    if (const TDescriptor setting(::open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC)); setting)
        if (::read(setting.Get(), &on, 1) != 1)
            on = '1';
    return on == '0' || link.st_uid == ::geteuid() || (folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) ||
           folder.st_uid == link.st_uid;
}

}  // namespace

TFileName Follow(const char* path) {
    TFileName name = InFolder(AT_FDCWD, path);
    for (int links = 0;; ++links) {
        // The link is judged and read as the inode held here, whatever
        // takes its name meanwhile.
        const TDescriptor held(::openat(name.folder.Get(), name.base.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!held && errno == ENOENT)
            return name;  // nothing there
        struct stat link, folder;
        if (!held || ::fstat(held.Get(), &link) != 0)
            FailErrno();
        if (!S_ISLNK(link.st_mode))
            return name;
        if (links == MaxLinks)
            throw EInOutError::FromErrno(ELOOP);
        if (::fstat(name.folder.Get(), &folder) != 0)
            FailErrno();
        if (!MayFollow(link, folder))
            throw EInOutError::FromErrno(EACCES);
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(held.Get(), "", target, sizeof target);
        if (length < 0)
            FailErrno();
        if (length == sizeof target)
            throw EInOutError::FromErrno(ENAMETOOLONG);
        // A relative link is read from the folder it is in.
        name = InFolder(target[0] == '/' ? AT_FDCWD : name.folder.Get(), std::string(target, length));
    }
}

void SyncFolder(int folder, int file) {
    const auto failed = [] { return EInOutError::NotDurable(EInOutError::FromErrno(errno)); };
    if (const TDescriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); readable) {
        if (::fsync(readable.Get()) == 0)
            return;
        if (errno != EINVAL)  // EINVAL: a file system that flushes no folder alone
            throw failed();
    } else if (errno != EACCES && errno != EPERM) {
        throw failed();
    }
    if (::syncfs(file) != 0)
        throw failed();
}

namespace {

// A name that keeps changing while it is opened is given up on at last.
constexpr int MaxTries = 8;

// The names in /proc are the system's own (/proc/self/fd/N): none is made
// there, and a descriptor the save opens may take the number of one that
// was absent.
bool OnProc(int folder) {
    struct statfs fs;
    return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// As ">" opens it: waiting for a FIFO's reader, and with O_CREAT, so that
// the system's rule for FIFOs planted in sticky folders applies
// (fs.protected_fifos). Empty where a file took the name meanwhile.
std::optional<TTarget> OpenStream(const char* path, const TSaveRules& rules) {
    TTarget target;
    target.stream = true;
    target.file = TDescriptor(::open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, rules.newMode));
    if (!target.file || ::fstat(target.file.Get(), &target.st) != 0)
        FailErrno();
    if (!S_ISFIFO(target.st.st_mode) && !S_ISCHR(target.st.st_mode))
        return std::nullopt;
    return target;
}

// A regular file that is there, as the first look saw it. Empty where the
// name changed meanwhile.
std::optional<TTarget> OpenFile(const char* path, const TSaveRules& rules, const struct stat& seen) {
    // O_CREAT also for a file that is there, as a shell's ">" opens it, so
    // that the system's rules for files planted in sticky folders apply.
    const int flags = O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    TTarget target;
    target.exists = true;
    target.file = TDescriptor(::open(path, O_RDWR | flags, 0666));
    target.readable = bool(target.file);
    if (!target.file && errno == EACCES)
        target.file = TDescriptor(::open(path, O_WRONLY | flags, 0666));  // may be written, not read
    if (!target.file && errno == EACCES && rules.existing == TExisting::Force) {
        // The user's own file that the system won't open for writing: -f
        // replaces it, as a new file renamed over it, which the folder's
        // permission then allows or refuses. Anyone else's stays refused.
        target.file = TDescriptor(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        target.readable = true;
        target.writable = false;
        if (target.file && seen.st_uid != ::geteuid()) {
            target.file.Close();
            errno = EACCES;
        }
    }
    if (!target.file && errno == ENOENT)
        return std::nullopt;  // gone since the first look
    if (!target.file || ::fstat(target.file.Get(), &target.st) != 0)
        FailErrno();
    if (!SameFile(target.st, seen))
        return std::nullopt;
    // The name the system opened, found again from the folder each link is
    // in: where it no longer names this file, another program moved it.
    target.name = Follow(path);
    struct stat named;
    if (::fstatat(target.name.folder.Get(), target.name.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        FailErrno();
    }
    if (!SameFile(named, target.st))
        return std::nullopt;
    return target;
}

std::optional<TTarget> TryOpen(const char* path, const TSaveRules& rules) {
    const bool refuse = rules.existing == TExisting::Refuse;
    // The first look is the system's: links followed as open(2) follows
    // them, with its protections.
    if (const TDescriptor held(::open(path, O_PATH | O_CLOEXEC)); held) {
        struct stat st;
        if (::fstat(held.Get(), &st) != 0)
            FailErrno();
        if (rules.streams && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
            return OpenStream(path, rules);
        if (refuse)
            throw EInOutError::FromErrno(EEXIST);
        if (!S_ISREG(st.st_mode))
            throw EInOutError::NotAFile(st.st_mode);  // never open a folder, a device or a FIFO for writing
        return OpenFile(path, rules, st);
    } else if (errno != ENOENT) {
        FailErrno();
    }
    // Absent as the system sees it: no name, or a link that points nowhere
    // yet, which makes its target as any new name is made. Where nothing
    // may be written over, the name itself, a link too.
    TTarget target;
    target.name = refuse ? InFolder(AT_FDCWD, path) : Follow(path);
    if (OnProc(target.name.folder.Get()))
        throw EInOutError::FromErrno(ENOENT);
    struct stat there;
    if (::fstatat(target.name.folder.Get(), target.name.base.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (refuse)
            throw EInOutError::FromErrno(EEXIST);  // a link that points nowhere too
        return std::nullopt;                       // made meanwhile: opened as it is now
    }
    if (errno != ENOENT)
        FailErrno();
    return target;
}

}  // namespace

TTarget Open(const char* path, const TSaveRules& rules) {
    for (int tries = 1;; ++tries) {
        if (std::optional<TTarget> target = TryOpen(path, rules))
            return std::move(*target);
        if (tries == MaxTries)
            throw EInOutError::FromErrno(EAGAIN);
    }
}

}  // namespace files
