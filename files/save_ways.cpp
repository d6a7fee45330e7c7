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
    if (!target.name.folder)
        return TWay::InPlace;  // no name of its own to rename over (no /proc, or no longer named)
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


}  // namespace files
