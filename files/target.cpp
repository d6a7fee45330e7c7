#include "target.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace files {

TFileName InFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return {TDescriptor(::open(slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash).c_str(),
                               O_PATH | O_DIRECTORY | O_CLOEXEC)),
            path.substr(slash + 1)};
}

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

}  // namespace files
