#include "properties.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <vector>

namespace files {

namespace {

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


}  // namespace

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

std::string Capability(int fd) {
    std::string value(64, '\0');
    const ssize_t size = ::fgetxattr(fd, "security.capability", value.data(), value.size());
    value.resize(size > 0 ? size : 0);
    return value;
}

}  // namespace files
