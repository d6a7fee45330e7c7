// What a file has beside its bytes, read from one file and given to another.
// Each giving function returns false where the system won't give it (to
// this user, on this file system), so that a save can go another way, and
// throws where giving it failed (no room, a failing disk), so that the save
// fails with the old file as it was.
#pragma once

#include "files.h"

#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace files {

// Gives to exactly the extended attributes of from, ACLs among them; a
// folder's default ACL may have given the new file some of its own.
bool CopyAttributes(int from, int to);
// Gives to the inode flags of from (no-atime, no-dump, synchronous...).
bool CopyFlags(int from, int to);
// Whether the file is mounted on a name of its own: a rename can't replace it.
bool IsMountPoint(int fd);
// Gives a new file, once written, what the old one had, and checks that it
// has it.
bool GiveProperties(int from, const struct stat& st, int to);
// Gives a new file the owner and group asked for, where the saver may (the
// group alone, where only that is allowed).
void GiveOwner(int fd, const TSaveRules& rules);
// The modification time, where one is given and the saver may give it (the
// owner); the access time stays as the write left it.
void GiveTime(int fd, const std::optional<timespec>& modified);
// The file's capability, which a write takes off; empty where it has none.
std::string Capability(int fd);
// Gives the capability back, where the saver may (one who may set it).
void GiveCapability(int fd, const std::string& capability);
// Gives the mode back, set-id bits included, where the saver may (the
// owner, or root).
void GiveMode(int fd, mode_t mode);

}  // namespace files
