// The name a save is for, as the system opens it: the folder it is in, the
// name in that folder, and what is there.
#pragma once

#include "descriptors.h"
#include "files.h"

#include <string>
#include <sys/stat.h>

namespace files {

// name is done in that very folder, whatever a link or a rename does to the
// path meanwhile.
struct TFileName {
    TDescriptor folder;  // opened as a path only: the *at calls need no more
    std::string base;
};

// The folder of a path, opened as a path only (from at where the path is
// relative), and the name in it; throws where there is none.
TFileName InFolder(int at, const std::string& path);
// The name a path comes to once its links are followed, one at a time from
// the folder each is in, so that no path is ever spelled out whole (a deep
// folder's may be longer than the system reads back). Each link is held
// open, then judged and read as that very inode, by the system's rule for
// links in sticky folders (fs.protected_symlinks): a link the system would
// not follow for this user is refused with its answer, EACCES. Where the
// last name is absent, the folder it would be made in, and that name.
TFileName Follow(const char* path);
// Makes a rename or a new name in folder durable. A folder the user may
// write but not read is flushed with the file system that holds file, one
// of its files. Throws what the flush reports, as NotDurable.
void SyncFolder(int folder, int file);

// The name as the system opened it.
struct TTarget {
    TFileName name;       // the folder and the name in it
    bool exists = false;  // else a new name
    bool stream = false;  // a FIFO or a character device
    TDescriptor file;     // the file that is there
    struct stat st {};
    bool readable = false;
    // False for the user's own file that the system won't open for
    // writing, opened with -f to be replaced: it can't be written in place.
    bool writable = true;
};

// Opens the name. One that changes while it is opened (a name made, a link
// or a file put in its place) is opened anew, as it then is.
TTarget Open(const char* path, const TSaveRules& rules);

}  // namespace files
