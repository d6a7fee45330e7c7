#include "save_ways.h"

#include "held_signals.h"
#include "properties.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

// Fills a replacement: what the old file had, around its bytes. False where
// the system won't give it all.
bool FillReplacement(const TTarget& target, std::string_view bytes, const TSaveRules& rules, int fd) {
    // Inode flags go on while the file is empty: some take no other time.
    if (!CopyFlags(target.file.Get(), fd))
        return false;
    WriteFromStart(fd, bytes);
    GiveTime(fd, rules.modified);
    return GiveProperties(target.file.Get(), target.st, fd);
}

// Fills a new name's file: its bytes, owner and time.
void FillNewName(int fd, std::string_view bytes, const TSaveRules& rules) {
    WriteFromStart(fd, bytes);
    GiveOwner(fd, rules);
    GiveTime(fd, rules.modified);
}

// Whether the folder refuses a new file (one the user may not write in, a
// read-only mount): then a file that is there can only be written in place.
bool Refused(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Puts the old file back after a failed change in place, which wrote
// written bytes: its bytes, length, mode with its set-id bits, capability
// and time, flushed. Where that fails too, the error says the file is
// damaged, and what it holds.
[[noreturn]] void PutBack(const TTarget& target, const std::string& old, const std::string& capability,
                          const EInOutError& failed, std::int64_t written) {
    const int fd = target.file.Get();
    const std::int64_t oldLength = target.st.st_size;
    try {
        // Only what changed, so that a file longer than a file-size limit
        // allows is put back too: the bytes written over, and the tail, if it
        // was cut.
        std::int64_t restored;
        WriteAt(fd, 0, old.data(), std::min(written, oldLength), restored);
        struct stat st;
        if (::fstat(fd, &st) != 0)
            FailErrno();
        if (st.st_size < oldLength)
            WriteAt(fd, st.st_size, old.data() + st.st_size, oldLength - st.st_size, restored);
        else if (st.st_size > oldLength && ::ftruncate(fd, oldLength) != 0)
            FailErrno();
        GiveMode(fd, target.st.st_mode);
        GiveCapability(fd, capability);
        GiveTime(fd, target.st.st_mtim);
        Flush(fd);
    } catch (const EInOutError&) {
        struct stat st;
        throw EInOutError::Damaged(failed, ::fstat(fd, &st) == 0 ? st.st_size : oldLength, written);
    }
    throw failed;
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
    return TWay::Replace;      // tried: a new file may still fail to take all the old one has
}

void WriteStream(TTarget& target, std::string_view bytes) {
    WriteUntilDone(target.file.Get(), bytes.data(), static_cast<std::int64_t>(bytes.size()));
    target.file.Close();
}

bool WriteNewName(const TTarget& target, std::string_view bytes, const TSaveRules& rules, TNewFile& file) {
    const int folder = target.name.folder.Get();
    if (MakeUnnamed(folder, rules.newMode, file)) {
        FillNewName(file.fd.Get(), bytes, rules);
        return true;
    }
    // Without unnamed files, or without a descriptor, an inode or memory to
    // spare for one: a temporary name, where that can work.
    const THeldSignals held;
    TNewFile named;  // gone before the signals come
    if (!MakeNamed(folder, rules.newMode, named))
        FailErrno();
    FillNewName(named.fd.Get(), bytes, rules);
    Flush(named.fd.Get());
    if (GiveNewName(named, target.name.base)) {
        SyncFolder(folder, named.fd.Get());
        return false;
    }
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
    FillNewName(exclusive.fd.Get(), bytes, rules);
    Flush(exclusive.fd.Get());
    exclusive.temporary.clear();
    SyncFolder(folder, exclusive.fd.Get());
    return false;
}

TReplaced WriteReplacement(const TTarget& target, std::string_view bytes, const TSaveRules& rules, TNewFile& file) {
    const int folder = target.name.folder.Get();
    if (MakeUnnamed(folder, 0600, file))
        return FillReplacement(target, bytes, rules, file.fd.Get()) ? TReplaced::Waits : TReplaced::InPlaceAfterAll;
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
    if (!FillReplacement(target, bytes, rules, named.fd.Get()))
        return TReplaced::InPlaceAfterAll;
    Flush(named.fd.Get());
    GiveOldName(named, target.name.base);
    SyncFolder(folder, named.fd.Get());
    return TReplaced::Saved;
}

void WriteInPlace(const TTarget& target, std::string_view bytes, const TSaveRules& rules) {
    const int fd = target.file.Get();
    if (!target.readable || !target.writable)
        throw EInOutError::FromErrno(EACCES);  // what would change can't be read aside, or written
    const std::int64_t length = static_cast<std::int64_t>(bytes.size()), oldLength = target.st.st_size;
    // The whole old file aside, the tail a shorter stream cuts off too, so
    // that a failure at any point can put it all back.
    std::string old;
    try {
        old.resize(static_cast<std::size_t>(oldLength));
    } catch (const std::bad_alloc&) {
        throw EInOutError::FromErrno(ENOMEM);
    }
    ReadAt(fd, old.data(), oldLength);
    const std::string capability = Capability(fd);
    // Every change to the file is one step: the signals wait until it is
    // whole again, new or old.
    const THeldSignals held;
    std::int64_t written = 0;
    try {
        // Room first, past the end and with the length unchanged, so that a
        // full disk most often fails before any byte changes; a file system
        // that can't reserve is written all the same.
        if (length > oldLength && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) != 0 && errno != EOPNOTSUPP)
            FailErrno();
        WriteAt(fd, 0, bytes.data(), length, written);
        if (length < oldLength && ::ftruncate(fd, length) != 0)
            FailErrno();
        // What the write took off, given back where the saver may: the
        // owner's set-id bits, a capability by one who may set it.
        GiveMode(fd, target.st.st_mode);
        GiveCapability(fd, capability);
        GiveTime(fd, rules.modified);
        Flush(fd);
    } catch (const EInOutError& failed) {
        PutBack(target, old, capability, failed, written);
    }
}

}  // namespace files
