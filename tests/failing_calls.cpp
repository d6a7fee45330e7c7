#include "failing_calls.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

bool armed = false;
std::vector<TFailure> failures;
std::map<std::string, int> made;

const TFailure* Armed(const char* call) {
    if (!armed)
        return nullptr;
    const int n = ++made[call];
    for (const TFailure& f : failures)
        if (f.call == call && (n == f.nth || (f.later && n > f.nth)))
            return &f;
    return nullptr;
}

// Counts the call; true when it is to fail, with errno set.
bool Fails(const char* call) {
    const TFailure* f = Armed(call);
    if (!f || f->signal)
        return false;
    errno = f->error;
    return true;
}

// After the call was made: raises the signal armed for it.
void Raise(const char* call, const int made) {
    for (const TFailure& f : failures)
        if (armed && f.signal && f.call == call && made == f.nth) {
            const int saved = errno;
            ::raise(f.signal);
            errno = saved;
        }
}

}  // namespace

TFailingCalls::TFailingCalls(std::initializer_list<TFailure> list) {
    failures = list;
    made.clear();
    armed = true;
}

TFailingCalls::~TFailingCalls() {
    armed = false;
    failures.clear();
}

int TFailingCalls::Made(const std::string& call) const {
    const auto it = made.find(call);
    return it == made.end() ? 0 : it->second;
}

// Each wrapper fails the call as armed, or makes it. A failed close still
// frees the descriptor, as the system's does.
extern "C" {
#define WRAP(ret, name, params, args)     \
    ret __real_##name params;             \
    ret __wrap_##name params {            \
        if (Fails(#name))                 \
            return -1;                    \
        const ret result = __real_##name args; \
        Raise(#name, made[#name]);        \
        return result;                    \
    }

int __real_open(const char* path, int flags, ...);
int __wrap_open(const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = va_arg(list, mode_t);
    va_end(list);
    if (Fails("open"))
        return -1;
    const int fd = __real_open(path, flags, mode);
    Raise("open", made["open"]);
    return fd;
}

int __real_openat(int dir, const char* path, int flags, ...);
int __wrap_openat(int dir, const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = va_arg(list, mode_t);
    va_end(list);
    if ((flags & O_TMPFILE) == O_TMPFILE && Fails("openat O_TMPFILE"))
        return -1;
    if (Fails("openat"))
        return -1;
    const int fd = __real_openat(dir, path, flags, mode);
    Raise("openat", made["openat"]);
    return fd;
}

int __real_ioctl(int fd, unsigned long request, ...);
int __wrap_ioctl(int fd, unsigned long request, ...) {
    va_list list;
    va_start(list, request);
    void* argument = va_arg(list, void*);
    va_end(list);
    if (Fails("ioctl"))
        return -1;
    const int result = __real_ioctl(fd, request, argument);
    Raise("ioctl", made["ioctl"]);
    return result;
}

int __real_close(int fd);
int __wrap_close(int fd) {
    const bool fails = Fails("close");
    const int closed = __real_close(fd);
    Raise("close", made["close"]);
    return fails ? -1 : closed;
}

WRAP(int, stat, (const char* path, struct stat* st), (path, st))
WRAP(int, fstat, (int fd, struct stat* st), (fd, st))
WRAP(int, fstatat, (int dir, const char* path, struct stat* st, int flags), (dir, path, st, flags))
WRAP(int, statx, (int dir, const char* path, int flags, unsigned mask, struct statx* st), (dir, path, flags, mask, st))
WRAP(ssize_t, readlinkat, (int dir, const char* path, char* buffer, size_t size), (dir, path, buffer, size))
WRAP(int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))
WRAP(int, fchmod, (int fd, mode_t mode), (fd, mode))
WRAP(ssize_t, flistxattr, (int fd, char* list, size_t size), (fd, list, size))
WRAP(ssize_t, fgetxattr, (int fd, const char* name, void* value, size_t size), (fd, name, value, size))
WRAP(int, fsetxattr, (int fd, const char* name, const void* value, size_t size, int flags), (fd, name, value, size, flags))
WRAP(int, fremovexattr, (int fd, const char* name), (fd, name))
WRAP(ssize_t, pread, (int fd, void* buffer, size_t count, off_t offset), (fd, buffer, count, offset))
WRAP(ssize_t, pwrite, (int fd, const void* buffer, size_t count, off_t offset), (fd, buffer, count, offset))
WRAP(ssize_t, read, (int fd, void* buffer, size_t count), (fd, buffer, count))
WRAP(int, fallocate, (int fd, int mode, off_t offset, off_t length), (fd, mode, offset, length))
WRAP(int, ftruncate, (int fd, off_t length), (fd, length))
WRAP(int, fsync, (int fd), (fd))
WRAP(int, renameat, (int from, const char* old, int to, const char* name), (from, old, to, name))
WRAP(int, renameat2, (int from, const char* old, int to, const char* name, unsigned flags), (from, old, to, name, flags))
WRAP(int, linkat, (int from, const char* old, int to, const char* name, int flags), (from, old, to, name, flags))
WRAP(int, syncfs, (int fd), (fd))
WRAP(int, unlinkat, (int dir, const char* path, int flags), (dir, path, flags))
#undef WRAP
}
