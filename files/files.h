// The file layer's public face: its errors, its reads and writes of
// descriptors, and the save.
#pragma once

#include "descriptors.h"
#include "errors.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

// A save to the chosen name: the name shows its old file or the new one
// whole, whatever fails and whatever ends the program.
//
// The system opens the name, as a shell's "> NAME" does: it follows links
// and applies its protections (links, files and FIFOs planted in sticky
// folders, ACLs, flags, read-only mounts), and what it refuses is refused
// with its own answer. A name that is there but is not a regular file is
// refused as "File access denied" without being opened. The name itself is
// then found again from its folder's descriptor, each link held open, judged
// by the system's own rule for links in sticky folders and read as that
// inode, then followed from the folder it is in, so that no path is spelled
// out whole (a deep folder's may be longer than the system reads back) and
// no link is followed that the system would not follow; a link that points
// nowhere yet leads to a new name where it points. A name that changes
// while it is opened (a name made, a link or a file put in its place) is
// opened anew as it then is, up to a few times ("File is in use"). Then one
// rule chooses the way:
// - a new name: the bytes go to a file with no name yet, made in the folder
//   with the mode and ACL the system gives a new file there, flushed, and
//   only then linked to the name, which the link refuses atomically if it
//   is there by then (where the save may write over, it is then saved over
//   as it is);
// - a file whose every property a new file can take (one link, not a mount
//   point; owner, group, mode with its set-id bits, the extended attributes
//   the user can list, ACLs and file capabilities among them, and inode
//   flags): the bytes go to a file with no name yet, which then gets those
//   properties (bytes first: a write or a chown clears set-id bits and
//   capabilities), is flushed, named beside the old file and renamed over
//   it. A property the system refuses to give sends the save in place; one
//   whose giving fails (no room, a failing disk) fails it;
// - any other file (hard links, another owner, a mount point), and a file
//   in a folder that refuses a new file (EACCES, EPERM, EROFS): written in
//   place, keeping its inode and all that hangs on it. The whole old file is
//   read aside first, and room is reserved past the end, the length
//   unchanged; then, as one step that signals wait for, the write, the cut,
//   the set-id bits and capability given back where the saver may, and the
//   flush; a failure at any point puts the old bytes, length, mode,
//   capability and time back, flushed, before the step ends (where even
//   that fails, the error says the file is damaged, and what it holds).
// - a FIFO or a character device, where the rules let it: written as a
//   stream, opened as ">" opens it (O_CREAT, so that the system's rule for
//   planted FIFOs applies).
// Nothing else writes in place. Where the unnamed file can't be made for
// another reason (a file system that makes none: NFS, vfat, exfat; no /proc
// to name it through; no descriptor, inode, room or memory to spare), the
// same steps go through a temporary name beside the file, flushed, then
// renamed to the name (for a new name, with a rename that refuses a name
// that is there, or a link where none can: NFS; where neither can, as on
// exfat and vfat through FUSE, the name itself is made exclusively, then
// filled and flushed); where that fails too, so does the save, and the old
// file stays as it was.
//
// SIGINT, SIGTERM and SIGHUP wait while a step that must not be cut runs
// (naming a replacement, a temporary name's life, the whole change in
// place); then the program dies of the first that came, as it asked. Where
// it was ignored, it stays ignored.
//
// Durable: SaveFile returns, and Name reports a name made, only once the
// file's bytes are flushed and, after the last name made in its folder,
// the folder too (one the user may not read: its whole file system). A
// flush that fails fails every name it covers; where the folder's failed,
// the name shows the new file whole but may not outlast a power cut
// (EInOutError::NotDurable).
//
// What a kill (SIGKILL) or a power cut can leave, step by step, from the
// order of the flushes:
// - new name, or replacement: before the name is given, the old state (an
//   unnamed file goes with the process, or is freed when the file system is
//   mounted again); the bytes are flushed before the name appears, and the
//   folder after, so after it the new file, whole. A replacement's
//   temporary name (".tesmora-N") may stay if the kill falls between its
//   link and its rename; the fallback's, if it falls in its life. On a file
//   system with neither a refusing rename nor links (exfat, vfat through
//   FUSE), a new name may be there short or empty if the kill or the power
//   cut falls while it is filled: the one place where a name shows a file
//   that is not whole.
// - in place: before the write, the old file; between the write and the
//   cut (a kill only: the signals above wait), the new bytes followed by the
//   old file's tail; after the cut, the new file, which a power cut before
//   the flush may leave partly old, or whole but without the set-id bits
//   or capability that the write took off and the step gave back.
//
// A file-size limit fails a write as "Disk full" only where the program
// ignores SIGXFSZ, as it does.
enum class TExisting { WriteOver, Force, Refuse };

struct TSaveRules {
    // With Refuse, only a new name is taken: any name that is there, a link
    // too, is refused as "File already exists" and left alone. With Force,
    // as with WriteOver, and the user's own file that the system won't open
    // for writing is replaced too, as a new file renamed over it (where the
    // folder lets the user rename).
    TExisting existing = TExisting::WriteOver;
    // A new file's permission bits, of which the umask and the folder's
    // default ACL then take their share, as for any new file.
    mode_t newMode = 0666;
    // Where set, the modification time the file gets.
    std::optional<timespec> modified;
    // Where set, the owner and group a new name's file gets, where the
    // saver may give them (root; the group alone, to one of the user's).
    std::optional<std::pair<uid_t, gid_t>> owner;
    // Whether a name that is a FIFO or a character device (once links are
    // followed) is written as a stream, as a shell's ">" writes it: opened
    // for writing, waiting for a reader, and nothing kept or put back.
    // Otherwise it is refused as "File access denied", as folders and block
    // devices always are.
    bool streams = false;
};

// Saves count bytes to path, flushed, before it returns.
void SaveFile(const char* path, const void* bytes, std::int64_t count, const TSaveRules& rules = {});

// Many saves flushed together, which costs about what one does: each Write
// makes its file, unnamed, and Name flushes them all at once, then names
// each, then flushes each folder once. A save that can't wait (in place, or
// through a temporary name) is done whole in its Write. What goes unnamed
// goes with the batch. It holds as many unnamed files as the descriptor
// limit leaves room for, down to one.
class TSaveBatch {
public:
    TSaveBatch();
    ~TSaveBatch();
    TSaveBatch(const TSaveBatch&) = delete;
    TSaveBatch& operator=(const TSaveBatch&) = delete;

    // The save of count bytes to path, as SaveFile does it but for the
    // flush and the name. Throws EInOutError for this save alone, which then
    // changed nothing. Returns its place in what Name returns.
    std::size_t Write(const char* path, const void* bytes, std::int64_t count, const TSaveRules& rules);
    // Whether the batch holds as many unnamed files as it should: each holds
    // descriptors.
    bool Full();
    // Whether path, through any link or spelling, names a file that waits
    // to be named: what reads or writes it must Name first, to see it whole.
    bool Waits(const char* path) const;
    // Flushes what waits, names each in the order written and flushes each
    // folder once. For each Write since the last Name, in order, the error
    // that stopped it, if any; the batch is then empty.
    std::vector<std::optional<EInOutError>> Name();

private:
    struct TWaiting;
    std::vector<std::optional<EInOutError>> results_;
    std::vector<std::pair<std::size_t, std::unique_ptr<TWaiting>>> waiting_;
    std::size_t capacity_ = 0;  // counted at the first save that waits
};
