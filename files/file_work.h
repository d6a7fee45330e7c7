// What Load and Unpack do with a file, and what they say when they refuse
// one: the window and the command line share both.
#pragma once

#include "packing.h"

#include <cstdint>
#include <functional>

class TInputStream;

inline constexpr char SourceTooBig[] = "Source file is too big (>64kb)";
inline constexpr char DestinationTooBig[] = "Destination file is too big (>64kb)";
inline constexpr char UnpackedTooBig[] = "Unpacked file is too big (>64kb)";

// Load's read, once a file is named: returns the file's size. A file of at
// most MaxSourceSize bytes is read into the work area; a larger one is
// refused: SourceSize then holds its size (as much of it as the field
// holds) while SourceBuffer keeps the last file, and refused(size) runs
// while the file is still open, as Load shows its refusal before it closes
// the file. Throws EInOutError.
std::int64_t LoadSource(const char* name, const std::function<void(std::int64_t size)>& refused);
// The same for a stream, read to its end: a source too big leaves the work
// area as it was.
std::int64_t LoadSource(TInputStream& input);

// Unpack's read of a packed file, or of a stream, as if the file it unpacks
// to had been loaded and this very stream written for it: SourceBuffer gets
// the unpacked bytes, PackedBuffer the stream as it is, so the figures are
// those of the file on disk. False, with the work area unchanged, when it
// unpacks to more than MaxSourceSize bytes; a damaged stream throws
// std::runtime_error naming the fault, and changes nothing either. Throws
// EInOutError for what reading it meets.
bool UnpackFile(const char* name);
bool UnpackFile(TInputStream& input);
