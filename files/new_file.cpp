#include "new_file.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

namespace files {

namespace {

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

}  // namespace

bool MakeUnnamed(int folder, mode_t mode, TNewFile& file) {
    // Without /proc, an unnamed file could never be named.
    static const bool proc = ::access("/proc/self/fd", F_OK) == 0;
    file.folder = folder;
    if (!proc) {
        errno = EOPNOTSUPP;
        return false;
    }
    file.fd = TDescriptor(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    return bool(file.fd);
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

bool GiveNewName(TNewFile& file, const std::string& base) {
    if (file.temporary.empty()) {
        if (::linkat(AT_FDCWD, ProcPath(file.fd.Get()).c_str(), file.folder, base.c_str(), AT_SYMLINK_FOLLOW) != 0)
            FailErrno();
        return true;
    }
    if (::renameat2(file.folder, file.temporary.c_str(), file.folder, base.c_str(), RENAME_NOREPLACE) == 0) {
        file.temporary.clear();
        return true;
    }
    if (errno != EINVAL)
        FailErrno();
    if (::linkat(file.folder, file.temporary.c_str(), file.folder, base.c_str(), 0) == 0)
        return true;
    if (errno != EPERM && errno != EOPNOTSUPP)
        FailErrno();
    return false;
}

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

}  // namespace files
