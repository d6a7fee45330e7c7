// The rule that chooses how a save goes, and one function for each way.
#pragma once

#include "new_file.h"
#include "target.h"

#include <string_view>

namespace files {

enum class TWay { Stream, NewName, Replace, InPlace };

TWay Choose(const TTarget& target);

// A stream takes the bytes as they come, all of them, then its close says
// whether they went.
void WriteStream(TTarget& target, std::string_view bytes);
// Writes the bytes of a new name: true when they wait in file, unnamed, for
// the flush and the name; false when saved whole already, through a
// temporary name, where the file system makes no unnamed files.
bool WriteNewName(const TTarget& target, std::string_view bytes, const TSaveRules& rules, TNewFile& file);

enum class TReplaced { Waits, Saved, InPlaceAfterAll };

// Writes the bytes of a replacement, waiting in file, unnamed, for the
// flush and the name, or saved whole through a temporary name. In place
// after all where the folder takes no new file (one the user may not write
// in, among others), or a new file can't take what the old one has.
TReplaced WriteReplacement(const TTarget& target, std::string_view bytes, const TSaveRules& rules, TNewFile& file);

void WriteInPlace(const TTarget& target, std::string_view bytes, const TSaveRules& rules);

}  // namespace files
