// The C decoder on this machine, held to the reference reader on every case,
// in buffers of exactly the size it may touch, so that the sanitizer build
// sees any byte it reads or writes past them.
#include "decoder_cases.h"

extern "C" {
#include "tesmora_unpack.h"
}

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(CDecoder, GivesTheReferenceResultOnEveryCase) {
    // The fault codes are the reference's, in its order.
    static_assert(TESMORA_OK == static_cast<int>(TUnpackFault::None));
    static_assert(TESMORA_COUNT_BYTE_C0 == static_cast<int>(TUnpackFault::CountByteC0));
    static_assert(TESMORA_NO_VALUE == static_cast<int>(TUnpackFault::NoValue));
    static_assert(TESMORA_ENDS_ON_LITERAL == static_cast<int>(TUnpackFault::EndsOnLiteral));
    static_assert(TESMORA_TOO_LONG == static_cast<int>(TUnpackFault::TooLong));
    int faults[5] = {};
    for (const TDecoderCase& c : DecoderCases(1 << 20)) {
        SCOPED_TRACE(c.name);
        const TDecoderResult expected = ReferenceResult(c);
        ++faults[static_cast<int>(expected.unpacked.fault)];
        const auto stream = std::make_unique<unsigned char[]>(c.stream.size());
        std::copy(c.stream.begin(), c.stream.end(), stream.get());
        const auto out = std::make_unique<unsigned char[]>(c.capacity);
        tesmora_unpacked result{};
        const unsigned char fault = tesmora_unpack(stream.get(), static_cast<unsigned>(c.stream.size()), out.get(),
                                                   static_cast<unsigned>(c.capacity), &result);
        EXPECT_EQ(fault, static_cast<int>(expected.unpacked.fault));
        EXPECT_EQ(result.offset, static_cast<unsigned>(expected.unpacked.offset));
        ASSERT_EQ(result.size, static_cast<unsigned>(expected.unpacked.size));
        EXPECT_TRUE(std::equal(out.get(), out.get() + result.size, expected.out.begin()));
    }
    // The cases reach every way a read ends.
    for (int count : faults)
        EXPECT_GT(count, 0);
}

}  // namespace
