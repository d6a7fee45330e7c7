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


// The folder of a path, opened as a path only, and the name in it.
TFileName InFolder(const std::string& path);
// The one name of the open file st describes, checked to name it still;
// an empty folder when there is none to be had (no /proc, a file no
// longer named, a name too long to read back).
TFileName NameOf(int fd, const struct stat& st);
// Makes a rename or a new name durable; a folder that can't be opened for
// reading is left to the system's own writeback.
void SyncFolder(int folder);

// The name as the system opened it.
struct TTarget {
    TFileName name;       // the folder and the name in it
    bool exists = false;  // else a new name
    bool stream = false;  // a FIFO or a character device
    TDescriptor file;     // the file that is there
    struct stat st {};
    bool readable = false;
};

TTarget Open(const char* path, const TSaveRules& rules);

}  // namespace files
