// Every shaped source through the whole program from the shell: --pack
// writes the stream the core writes, and --unpack gives the source back, or
// both refuse as Save would.
#include "packing.h"
#include "shaped_sources.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <string>

namespace {

// Runs a shell line; its exit status.
int Shell(const std::string& line) {
    const int status = std::system(line.c_str());
    // A shell ended by a signal has no exit status and gives -1, which matches neither the 0 nor
    // the 1 expected below.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ShellModes, EveryShapedSourceComesBackWhole) {
    const TTemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string& dir = folder.Path();
    const std::string program = TESMORA_PROGRAM;
    for (const auto& [name, source] : ShapedSources()) {
        SCOPED_TRACE(name);
        Put(dir + "/src", std::string(source.begin(), source.end()));
        std::copy(source.begin(), source.end(), WorkArea.SourceBuffer);
        WorkArea.SourceSize = static_cast<std::int32_t>(source.size());
        PackRuns();
        const Bytes stream(WorkArea.PackedBuffer, WorkArea.PackedBuffer + WorkArea.PackedSize);

        const int packed = Shell("cd " + dir + " && env -u DISPLAY " + program + " --pack src 2>said");
        if (stream.size() > MaxSourceSize) {
            EXPECT_EQ(packed, 1);
            EXPECT_EQ(Contents(dir + "/said"), "tesmora: src.rle: Destination file is too big (>64kb): its packed stream would reach 65536 bytes, more "
                                              "than a .rle file holds\n");
            EXPECT_NE(Shell("test -e " + dir + "/src.rle"), 0) << "a refused stream left a file";
            continue;
        }
        ASSERT_EQ(packed, 0);
        EXPECT_TRUE(Contents(dir + "/src.rle") == std::string(stream.begin(), stream.end()));
        ASSERT_EQ(Shell("cd " + dir + " && rm src && env -u DISPLAY " + program + " --unpack src.rle && rm src.rle"), 0);
        EXPECT_TRUE(Contents(dir + "/src") == std::string(source.begin(), source.end()));
    }
}

}  // namespace
