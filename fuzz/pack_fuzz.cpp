// Packs any input of up to 65535 bytes twice and reads the stream back: both
// runs must agree, the stream must follow every rule and decode to the input.
#include "packing.h"
#include "stream_check.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > MaxSourceSize)
        return 0;
    std::memcpy(WorkArea.SourceBuffer, data, size);
    WorkArea.SourceSize = static_cast<std::int32_t>(size);
    PackRuns();
    static std::uint8_t first[sizeof WorkArea.PackedBuffer];
    const std::int32_t firstSize = WorkArea.PackedSize;
    std::memcpy(first, WorkArea.PackedBuffer, firstSize);
    PackRuns();
    if (WorkArea.PackedSize != firstSize || std::memcmp(first, WorkArea.PackedBuffer, firstSize) != 0)
        std::abort();
    const StreamCheck check = CheckStream(first, firstSize);
    if (!check.fault.empty() || check.decoded.size() != size ||
        (size != 0 && std::memcmp(check.decoded.data(), data, size) != 0))
        std::abort();
    return 0;
}
