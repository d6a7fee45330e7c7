#include "properties.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace files {

namespace {

// Whether a call that failed was refused, as the system refuses what this
// user or this file system may not have; any other failure throws.
bool Refused() {
    switch (errno) {
    case EPERM: case EACCES: case ENOTSUP: case EINVAL: case E2BIG: case ERANGE: case ENOTTY:
        return true;
    default:
        FailErrno();
    }
}

// Whether a call succeeded; false where it was refused.
bool Given(int result) { return result == 0 || !Refused(); }

// The names of a file's extended attributes, each ending in a NUL; false
// when they cannot be listed. A file system without them has none.
bool AttributeNames(int fd, std::string& names) {
    for (;;) {
        const ssize_t length = ::flistxattr(fd, nullptr, 0);
        if (length < 0) {
            names.clear();
            return errno == ENOTSUP || !Refused();
        }
        names.resize(length);
        const ssize_t listed = ::flistxattr(fd, names.data(), length);
        if (listed >= 0) {
            names.resize(listed);
            return true;
        }
        if (errno != ERANGE && Refused())  // ERANGE: a name was added meanwhile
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

}  // namespace

bool CopyAttributes(int from, int to) {
    std::string theirs, ours;
    if (!AttributeNames(from, theirs) || !AttributeNames(to, ours))
        return false;
    const std::vector<std::string> wanted = Split(theirs);
    for (const std::string& name : Split(ours))
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && !Given(::fremovexattr(to, name.c_str())))
            return false;
    for (const std::string& name : wanted) {
        const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0)
            return !Refused();
        std::string value(size, '\0');
        const ssize_t read = ::fgetxattr(from, name.c_str(), value.data(), size);
        if (read < 0)
            return !Refused();
        if (read != size)
            return false;  // changed meanwhile
        if (!Given(::fsetxattr(to, name.c_str(), value.data(), size, 0)))
            return false;
    }
    return true;
}

// The ioctl takes an int, whatever its number says.
bool CopyFlags(int from, int to) {
    int theirs = 0, ours = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &theirs) != 0)
        return errno == ENOTTY || errno == EOPNOTSUPP || !Refused();  // a file system without them
    if (!Given(::ioctl(to, FS_IOC_GETFLAGS, &ours)))
        return false;
    return ours == theirs || (Given(::ioctl(to, FS_IOC_SETFLAGS, &theirs)) &&
                              Given(::ioctl(to, FS_IOC_GETFLAGS, &ours)) && ours == theirs);
}

bool IsMountPoint(int fd) {
    struct statx sx;
    return ::statx(fd, "", AT_EMPTY_PATH, 0, &sx) == 0 && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
           (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Owner and group first (a chown clears set-id bits and capabilities), then
// the extended attributes, ACLs and capabilities among them, then the mode;
// and a check that it has them, since the system drops a set-group-id bit it
// won't give.
bool GiveProperties(int from, const struct stat& st, int to) {
    struct stat made;
    if (::fstat(to, &made) != 0)
        FailErrno();
    if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && !Given(::fchown(to, st.st_uid, st.st_gid)))
        return false;
    if (!CopyAttributes(from, to) || !Given(::fchmod(to, st.st_mode & 07777)))
        return false;
    if (::fstat(to, &made) != 0)
        FailErrno();
    return made.st_uid == st.st_uid && made.st_gid == st.st_gid && (made.st_mode & 07777) == (st.st_mode & 07777);
}

void GiveOwner(int fd, const TSaveRules& rules) {
    if (rules.owner && !Given(::fchown(fd, rules.owner->first, rules.owner->second)))
        Given(::fchown(fd, -1, rules.owner->second));
}

void GiveTime(int fd, const std::optional<timespec>& modified) {
    if (modified) {
        const timespec times[2] = {{0, UTIME_OMIT}, *modified};
        Given(::futimens(fd, times));
    }
}

std::string Capability(int fd) {
    std::string value(64, '\0');
    const ssize_t size = ::fgetxattr(fd, "security.capability", value.data(), value.size());
    if (size < 0 && errno != ENODATA)
        Refused();
    value.resize(size > 0 ? size : 0);
    return value;
}

void GiveCapability(int fd, const std::string& capability) {
    if (!capability.empty() && Capability(fd).empty())
        Given(::fsetxattr(fd, "security.capability", capability.data(), capability.size(), 0));
}

void GiveMode(int fd, mode_t mode) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        FailErrno();
    if ((st.st_mode & 07777) != (mode & 07777))
        Given(::fchmod(fd, mode & 07777));
}

}  // namespace files
