// What a file has beside its bytes, read from one file and given to another.
#pragma once

#include "files.h"

#include <string>
#include <sys/stat.h>

namespace files {

// Gives to exactly the extended attributes of from, ACLs among them; a
// folder's default ACL may have given the new file some of its own.
bool CopyAttributes(int from, int to);
// Gives to the inode flags of from (no-atime, no-dump, synchronous...),
// where the system lets the user set them.
bool CopyFlags(int from, int to);
// Whether the file is mounted on a name of its own: a rename can't replace it.
bool IsMountPoint(int fd);
// Gives a new file, once written, what the old one had, and checks that it
// has it.
bool GiveProperties(int from, const struct stat& st, int to);
// The modification time asked for, where the saver may give it.
void GiveTime(int fd, const TSaveRules& rules);
// The file's capability, which a write takes off; empty where it has none.
std::string Capability(int fd);

}  // namespace files
