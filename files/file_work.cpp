#include "file_work.h"

#include "descriptors.h"
#include "files.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

// Room for an input of up to Limit bytes and one byte more, which tells one
// too long. Kept for the program's life: memory taken anew for each file
// costs more than the file's read, when the shell reads thousands.
template <std::int64_t Limit>
std::uint8_t* Room() {
    static std::uint8_t room[Limit + 1];
    return room;
}

// Reads input aside to its end, or to one byte past Limit, so that a read
// that fails leaves the work area as it was: the count read.
template <std::int64_t Limit, class Input>
std::int64_t ReadToLimit(Input& input) {
    return input.ReadToEnd(Room<Limit>(), Limit + 1);
}

// Takes the source read aside into the work area, where it fits.
std::int64_t TakeSource(std::int64_t size) {
    if (size <= MaxSourceSize) {
        std::copy_n(Room<MaxSourceSize>(), size, WorkArea.SourceBuffer);
        WorkArea.SourceSize = static_cast<std::int32_t>(size);
    }
    return size;
}

// UnpackFile's work once length bytes of the stream are read into its room.
bool UnpackRead(std::int64_t length) {
    const std::uint8_t* stream = Room<MaxPackedSize(MaxSourceSize)>();
    // Every two bytes of a stream give at least one: a longer stream cannot
    // unpack into a file that fits.
    if (length > MaxPackedSize(MaxSourceSize))
        return false;
    static std::uint8_t bytes[MaxSourceSize];
    const TUnpacked unpacked = UnpackRuns(stream, static_cast<std::int32_t>(length), bytes);
    if (unpacked.fault == TUnpackFault::TooLong)
        return false;
    if (unpacked.fault != TUnpackFault::None) {
        char text[96];
        if (unpacked.fault == TUnpackFault::EndsOnLiteral)
            std::snprintf(text, sizeof text, "Packed file is damaged (it ends on a literal, cut short at offset %d).",
                          unpacked.offset);
        else
            std::snprintf(text, sizeof text,
                          unpacked.fault == TUnpackFault::CountByteC0
                              ? "Packed file is damaged (count byte 0x%02X at offset %d)."
                              : "Packed file is damaged (count byte 0x%02X at offset %d has no value after it).",
                          stream[unpacked.offset], unpacked.offset);
        throw std::runtime_error(text);
    }
    std::copy_n(bytes, unpacked.size, WorkArea.SourceBuffer);
    WorkArea.SourceSize = unpacked.size;
    std::copy_n(stream, length, WorkArea.PackedBuffer);
    WorkArea.PackedSize = static_cast<std::int32_t>(length);
    return true;
}

}  // namespace

std::int64_t LoadSource(const char* name, const std::function<void(std::int64_t size)>& refused) {
    TInputFile source(name);
    // The size the system reports refuses a big file unread; any other is
    // read to its end, since /proc and /sys report less than they hold.
    std::int64_t size = source.Size();
    if (size <= MaxSourceSize)
        size = ReadToLimit<MaxSourceSize>(source);
    if (size > MaxSourceSize) {
        WorkArea.SourceSize =
            static_cast<std::int32_t>(std::min<std::int64_t>(size, std::numeric_limits<std::int32_t>::max()));
        refused(size);
        source.Close();
        return size;
    }
    source.Close();
    return TakeSource(size);
}

std::int64_t LoadSource(TInputStream& input) { return TakeSource(ReadToLimit<MaxSourceSize>(input)); }

bool UnpackFile(const char* name) {
    TInputFile packed(name);
    // Refused before a byte of it is read where its size says so; else read
    // to its end.
    if (packed.Size() > MaxPackedSize(MaxSourceSize))
        return false;
    const std::int64_t length = ReadToLimit<MaxPackedSize(MaxSourceSize)>(packed);
    packed.Close();
    return UnpackRead(length);
}

bool UnpackFile(TInputStream& input) { return UnpackRead(ReadToLimit<MaxPackedSize(MaxSourceSize)>(input)); }
