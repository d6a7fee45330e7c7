#include "target.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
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

// The kernel's own limit on links followed in one lookup.
constexpr int MaxLinks = 40;

TFileName Follow(const char* path) {
    TFileName name = InFolder(AT_FDCWD, path);
    for (int links = 0;; ++links) {
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(name.folder.Get(), name.base.c_str(), target, sizeof target);
        if (length < 0 && (errno == EINVAL || errno == ENOENT))
            return name;  // not a link, or nothing there
        if (length < 0)
            FailErrno();
        if (length == sizeof target)
            throw EInOutError::FromErrno(ENAMETOOLONG);
        if (links == MaxLinks)
            throw EInOutError::FromErrno(ELOOP);
        // A relative link is read from the folder it is in.
        name = InFolder(target[0] == '/' ? AT_FDCWD : name.folder.Get(), std::string(target, length));
    }
}

void SyncFolder(int folder) {
    if (const TDescriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); readable)
        ::fsync(readable.Get());
}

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
            throw EInOutError::NotAFile(target.st.st_mode);  // something else took the name meanwhile: not written over unkept
        return target;
    }
    if (!absent && existing == TExisting::WriteOver && !S_ISREG(st.st_mode))
        throw EInOutError::NotAFile(st.st_mode);  // never open a folder, a device or a FIFO for writing
    if (absent || existing == TExisting::Refuse) {
        // Where nothing may be written over, the name itself, a link too;
        // else the name its links lead to, which a link that points nowhere
        // yet makes as any new name is made.
        target.name = existing == TExisting::Refuse ? InFolder(AT_FDCWD, path) : Follow(path);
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
        // Made meanwhile: opened as any existing name is.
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
            throw EInOutError::FromErrno(ENOENT, InvalidFilename);
        FailErrno();
    }
    if (::fstat(target.file.Get(), &target.st) != 0)
        FailErrno();
    if (!S_ISREG(target.st.st_mode))
        throw EInOutError::NotAFile(target.st.st_mode);
    // The name the system opened, found again from the folder each link is
    // in: where it no longer names this file, another program moved it.
    target.name = Follow(path);
    struct stat named;
    if (::fstatat(target.name.folder.Get(), target.name.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        FailErrno();
    if (named.st_dev != target.st.st_dev || named.st_ino != target.st.st_ino)
        throw EInOutError::FromErrno(EAGAIN);
    return target;
}

}  // namespace files
