// The file a save makes, in the folder of the name it is for, and how it
// gets that name.
#pragma once

#include "descriptors.h"

#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace files {

// A file made in the folder of the name it is for: unnamed where the file
// system makes such files, so that it goes with the process however that
// ends; else under a temporary name, removed when it goes unless kept.
struct TNewFile {
    int folder = -1;
    TDescriptor fd;
    std::string temporary;

    TNewFile() = default;
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;
    ~TNewFile() { Discard(); }

    // Removes its temporary name, if it has one.
    void Discard() {
        if (!temporary.empty())
            ::unlinkat(folder, temporary.c_str(), 0);
        temporary.clear();
    }
};

// Makes the file; false with errno set when the folder takes none, or the
// system has no /proc to name it through. (EISDIR: a kernel that knows no
// O_TMPFILE.)
bool MakeUnnamed(int folder, mode_t mode, TNewFile& file);
// Makes the file under a temporary name; false with errno set.
bool MakeNamed(int folder, mode_t mode, TNewFile& file);
// Gives the file a new name of its own, refusing one that is there. A
// temporary name is renamed to it; where a rename can't refuse (NFS), it is
// linked to it, and goes with file. False, with nothing named, where the
// file system can do neither (FUSE's exfat and vfat).
bool GiveNewName(TNewFile& file, const std::string& base);
// Renames the file over the old one of that name.
void GiveOldName(TNewFile& file, const std::string& base);

}  // namespace files
