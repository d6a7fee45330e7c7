/*
 * Stands in for the system calls named below and, while failures are armed, counts each by name
 * and decides whether it fails, goes through, or goes through and is followed by a signal. A
 * wrapper asks Fails first, then makes the real call, then hands the same count to Raise. The
 * list, the counts and the armed flag are shared by the whole process, so one TFailingCalls should
 * live at a time.
 */
#include "failing_calls.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <fcntl.h>
#include <atomic>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// A batch flushes its files from several threads at once.
std::atomic<bool> armed{false};
// Read without the lock, and Armed returns pointers into it, so it may change only while no other
// thread is in a wrapped call.
std::vector<TFailure> failures;
std::map<std::string, int> made;
std::mutex counting;

// The first call under a name makes its entry at 0 and returns 1, which is why nth counts from 1.
int Count(const char* call) {
    const std::lock_guard lock(counting);
    return ++made[call];
}

// Counts the call as its nth since the failures were armed (0 while none
// are): what is armed for it, if anything.
const TFailure* Armed(const char* call, int& n) {
    n = 0;
    if (!armed)
        return nullptr;
    // Counted before the list is searched, so Made also knows calls for which nothing is armed.
    // With nth 2, call 2 alone matches; with later set, so do 3, 4 and on. The first matching
    // entry wins.
    n = Count(call);
    for (const TFailure& f : failures)
        if (f.call == call && (n == f.nth || (f.later && n > f.nth)))
            return &f;
    return nullptr;
}

// Counts the call as its nth; true when it is to fail, with errno set.
// What is to run before it runs now, unarmed.
bool Fails(const char* call, int& n) {
    const TFailure* f = Armed(call, n);
    if (f && f->before) {
        // Disarmed so that wrapped calls inside before are neither counted nor failed, and can't
        // start it again.
        armed = false;
        f->before();
        armed = true;
        return false;
    }
    // An entry with a signal lets the call through here; Raise acts on it afterwards.
    if (!f || f->signal)
        return false;
    errno = f->error;
    return true;
}

// After the call was made: raises the signal armed for it.
void Raise(const char* call, const int n) {
    // The count n is 0 for a call made unarmed, which matches no nth from 1 up.
    for (const TFailure& f : failures)
        if (armed && f.signal && f.call == call && n == f.nth) {
            // A handler that returns may have changed errno, and the caller must still see what
            // its own call left.
            const int saved = errno;
            ::raise(f.signal);
            errno = saved;
        }
}

}  // namespace

TFailingCalls::TFailingCalls(std::initializer_list<TFailure> list) {
    // Armed last, once the list is in place and the old counts are gone.
    failures = list;
    made.clear();
    armed = true;
}

TFailingCalls::~TFailingCalls() {
    armed = false;
    failures.clear();
}

// Looks the name up with find, so that asking about a call never made adds no entry.
int TFailingCalls::Made(const std::string& call) const {
    const std::lock_guard lock(counting);
    const auto it = made.find(call);
    return it == made.end() ? 0 : it->second;
}

// Each wrapper fails the call as armed, or makes it. A failed close still
// frees the descriptor, as the system's does.
extern "C" {
// The linker's --wrap sends calls of name to __wrap_name and keeps the system's as __real_name.
// The name as text is the key that TFailure's call must match.
#define WRAP(ret, name, params, args)     \
    ret __real_##name params;             \
    ret __wrap_##name params {            \
        int n;                            \
        if (Fails(#name, n))              \
            return -1;                    \
        const ret result = __real_##name args; \
        Raise(#name, n);                  \
        return result;                    \
    }

int __real_open(const char* path, int flags, ...);
int __wrap_open(const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = va_arg(list, mode_t);
    va_end(list);
    int n;
    if (Fails("open", n))
        return -1;
    const int fd = __real_open(path, flags, mode);
    Raise("open", n);
    return fd;
}

int __real_openat(int dir, const char* path, int flags, ...);
int __wrap_openat(int dir, const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = va_arg(list, mode_t);
    va_end(list);
    int n;
    // O_TMPFILE holds more than one bit, O_DIRECTORY's among them, so all must be compared, or
    // opening a folder would match. An open failed here is not counted as "openat": after the
    // folder's open as 1, the next named open is 2.
    if ((flags & O_TMPFILE) == O_TMPFILE && Fails("openat O_TMPFILE", n))
        return -1;
    if (Fails("openat", n))
        return -1;
    const int fd = __real_openat(dir, path, flags, mode);
    Raise("openat", n);
    return fd;
}

int __real_ioctl(int fd, unsigned long request, ...);
int __wrap_ioctl(int fd, unsigned long request, ...) {
    va_list list;
    va_start(list, request);
    void* argument = va_arg(list, void*);
    va_end(list);
    int n;
    if (Fails("ioctl", n))
        return -1;
    const int result = __real_ioctl(fd, request, argument);
    Raise("ioctl", n);
    return result;
}

int __real_close(int fd);
int __wrap_close(int fd) {
    int n;
    // Decided before the real close, since a before step must run while the descriptor is still
    // open.
    const bool fails = Fails("close", n);
    const int closed = __real_close(fd);
    Raise("close", n);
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
WRAP(int, syncfs, (int fd), (fd))
WRAP(int, futimens, (int fd, const struct timespec* times), (fd, times))
WRAP(int, renameat, (int from, const char* old, int to, const char* name), (from, old, to, name))
WRAP(int, renameat2, (int from, const char* old, int to, const char* name, unsigned flags), (from, old, to, name, flags))
WRAP(int, linkat, (int from, const char* old, int to, const char* name, int flags), (from, old, to, name, flags))
WRAP(int, sync_file_range, (int fd, off_t offset, off_t count, unsigned flags), (fd, offset, count, flags))
WRAP(int, unlinkat, (int dir, const char* path, int flags), (dir, path, flags))
#undef WRAP
}
