#include "file_work.h"

#include "files.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

// Each read goes aside into a buffer of its own, kept for the program's life:
// memory taken anew for each file costs more than the file's read, when the
// shell reads thousands.

std::int64_t LoadSource(const char* name, const std::function<void(std::int64_t size)>& refused) {
    TInputFile source(name);
    // The size the system reports refuses a big file unread; any other is
    // read to its end, since /proc and /sys report less than they hold. Read
    // aside, so that a read that fails leaves the last file whole.
    std::int64_t size = source.Size();
    static std::uint8_t bytes[MaxSourceSize + 1];  // one byte more than fits tells a file too big
    if (size <= MaxSourceSize)
        size = source.ReadToEnd(bytes, sizeof bytes);
    if (size > MaxSourceSize) {
        WorkArea.SourceSize =
            static_cast<std::int32_t>(std::min<std::int64_t>(size, std::numeric_limits<std::int32_t>::max()));
        refused(size);
        source.Close();
        return size;
    }
    source.Close();
    std::copy_n(bytes, size, WorkArea.SourceBuffer);
    WorkArea.SourceSize = static_cast<std::int32_t>(size);
    return size;
}

bool UnpackStream(const std::uint8_t* stream, std::int64_t length) {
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
        if (unpacked.fault == TUnpackFault::EndsInRun)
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

bool UnpackFile(const char* name) {
    TInputFile packed(name);
    // Refused before a byte of it is read where its size says so; else read
    // to its end, one byte more than can fit telling a stream too long.
    if (packed.Size() > MaxPackedSize(MaxSourceSize))
        return false;
    static std::uint8_t stream[MaxPackedSize(MaxSourceSize) + 1];
    const std::int64_t length = packed.ReadToEnd(stream, sizeof stream);
    packed.Close();
    return UnpackStream(stream, length);
}
