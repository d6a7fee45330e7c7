#include "save_ways.h"

#include "held_signals.h"
#include "properties.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace files {

namespace {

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

// A new name's file, through a name already: its bytes and time, flushed.
void Fill(int fd, std::string_view bytes, const TSaveRules& rules) {
    WriteAll(fd, bytes);
    GiveTime(fd, rules);
    Flush(fd);
}

// Whether the folder refuses a new file (one the user may not write in, a
// read-only mount): then a file that is there can only be written in place.
bool Refused(int err) { return err == EACCES || err == EPERM || err == EROFS; }

}  // namespace

TWay Choose(const TTarget& target) {
    if (target.stream)
        return TWay::Stream;
    if (!target.exists)
        return TWay::NewName;
    if (target.st.st_nlink != 1)
        return TWay::InPlace;  // a new file would not have the other names
    if (IsMountPoint(target.file.Get()))
        return TWay::InPlace;  // a rename can't replace a file mounted on its name
    return TWay::Replace;      // tried: a new file may still fail to take all the old one has
}

void WriteStream(TTarget& target, std::string_view bytes) {
    WriteUntilDone(target.file.Get(), bytes.data(), static_cast<std::int64_t>(bytes.size()));
    target.file.Close();
}

bool WriteNewName(const TTarget& target, std::string_view bytes, const TSaveRules& rules, TNewFile& file) {
    const int folder = target.name.folder.Get();
    if (MakeUnnamed(folder, rules.newMode, file)) {
        WriteAll(file.fd.Get(), bytes);
        GiveTime(file.fd.Get(), rules);
        return true;
    }
    // Without unnamed files, or without a descriptor, an inode or memory to
    // spare for one: a temporary name, where that can work.
    const THeldSignals held;
    TNewFile named;  // gone before the signals come
    if (!MakeNamed(folder, rules.newMode, named))
        FailErrno();
    Fill(named.fd.Get(), bytes, rules);
    if (!GiveNewName(named, target.name.base)) {
        // The one way left where a name can be refused if it is there (FUSE's
        // exfat and vfat): the name itself, made exclusively, then filled.
        named.Discard();
        TNewFile exclusive;
        exclusive.folder = folder;
        exclusive.fd = TDescriptor(::openat(folder, target.name.base.c_str(),
                                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, rules.newMode));
        if (!exclusive.fd)
            FailErrno();
        exclusive.temporary = target.name.base;  // removed if it fails
        Fill(exclusive.fd.Get(), bytes, rules);
        exclusive.temporary.clear();
    }
    SyncFolder(folder);
    return false;
}

TReplaced WriteReplacement(const TTarget& target, std::string_view bytes, const TSaveRules& rules, TNewFile& file) {
    const int folder = target.name.folder.Get();
    if (MakeUnnamed(folder, 0600, file))
        return Fill(target, bytes, rules, file.fd.Get()) ? TReplaced::Waits : TReplaced::InPlaceAfterAll;
    if (Refused(errno))
        return TReplaced::InPlaceAfterAll;
    // Without unnamed files, or without a descriptor, an inode or room to
    // spare for one: a temporary name where that can work, else the save
    // fails and the old file stays as it was. Never in place for these.
    const THeldSignals held;
    TNewFile named;  // gone before the signals come
    if (!MakeNamed(folder, 0600, named)) {
        if (Refused(errno))
            return TReplaced::InPlaceAfterAll;
        FailErrno();
    }
    if (!Fill(target, bytes, rules, named.fd.Get()))
        return TReplaced::InPlaceAfterAll;
    Flush(named.fd.Get());
    GiveOldName(named, target.name.base);
    SyncFolder(folder);
    return TReplaced::Saved;
}

void WriteInPlace(const TTarget& target, std::string_view bytes, const TSaveRules& rules) {
    const int fd = target.file.Get();
    if (!target.readable)
        throw EInOutError::FromErrno(EACCES);  // what would be overwritten can't be read aside
    const std::int64_t length = static_cast<std::int64_t>(bytes.size()), oldLength = target.st.st_size;
    std::string old(std::min(length, oldLength), '\0');
    ReadAt(fd, old.data(), static_cast<std::int64_t>(old.size()));
    const std::string capability = Capability(fd);
    // Room first, past the end and with the length unchanged, so that a full
    // disk most often fails before any byte changes; a file system that
    // can't reserve is written all the same.
    if (length > oldLength && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) != 0 && errno != EOPNOTSUPP)
        FailErrno();
    // Every change to the file is one step: the signals wait until it is
    // whole again, new or old.
    const THeldSignals held;
    std::int64_t written = 0;
    bool cut = false;
    try {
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

}  // namespace files
