// What each command line asks for; what the program then does is checked
// on the whole program (shell_modes.sh).
#include "command_line.h"
#include "packing.h"

#include <gtest/gtest.h>

namespace {

// Runs ReadCommandLine over two tables of argument lists and compares the TCommandLine it returns
// with the expected one, field by field. The first table holds lines that ask for work: a mode,
// its files and its options. The second holds lines answered at once, with help, the version or an
// error, where only the exit code and the two texts are compared. The rows don't depend on one
// another, and no file they name is opened here.
TEST(CommandLine, AsksForTheWindowTheShellOrAnAnswer) {
    // Must outlive the table below, whose args keep only its c_str() pointer. 0xE9 would begin a
    // three-byte UTF-8 sequence, but a dot follows it, so the name is invalid as UTF-8 and has to
    // come back byte for byte.
    const std::string latin1 = "caf\xE9.bin";  // not UTF-8
    using Files = std::vector<std::string>;
    // Rows are filled by position and may stop early; the fields left out take the defaults given
    // here.
    const struct {
        std::vector<const char*> args;
        TMode mode;
        Files files;
        // No value means that -o was not given. A row that only needs a later field writes {} here
        // to step over it.
        std::optional<std::string> outputName = {};
        // Order matters: "{}, false, true, true" in the -fv row means no output name, not to
        // standard output, force and verbose.
        bool toStandardOutput = false, force = false, verbose = false;
        std::string suffix = ".rle";
    } asks[] = {
        {{"tesmora"}, TMode::Window, {}},
        {{"tesmora", "notes.txt"}, TMode::Window, {"notes.txt"}},
        {{"tesmora", latin1.c_str()}, TMode::Window, {latin1}},
        {{"tesmora", "--", "-starts-with-a-dash"}, TMode::Window, {"-starts-with-a-dash"}},
        {{"tesmora", "-p", "a", "b"}, TMode::Pack, {"a", "b"}},
        {{"tesmora", "a", "--pack", "b", "-fv"}, TMode::Pack, {"a", "b"}, {}, false, true, true},
        {{"tesmora", "--unpack", "--stdout", "a.rle", "b.rle"}, TMode::Unpack, {"a.rle", "b.rle"}, {}, true},
        {{"tesmora", "-uo", "out", "a.rle"}, TMode::Unpack, {"a.rle"}, "out"},
        {{"tesmora", "--pack", "--output=x.rle", "-"}, TMode::Pack, {"-"}, "x.rle"},
        {{"tesmora", "-p"}, TMode::Pack, {"-"}},
        {{"tesmora", "-p", "-o", "x.rle"}, TMode::Pack, {"-"}, "x.rle"},
        {{"tesmora", "-p", "--", "-f"}, TMode::Pack, {"-f"}},
        // As scripts written for gzip, zstd and xz spell them.
        {{"tesmora", "-dk", "a.rle"}, TMode::Unpack, {"a.rle"}},
        {{"tesmora", "--decompress", "--keep", "-c", "a.rle"}, TMode::Unpack, {"a.rle"}, {}, true},
        {{"tesmora", "--dec", "a.rle"}, TMode::Unpack, {"a.rle"}},
        {{"tesmora", "-pk", "a"}, TMode::Pack, {"a"}},
        {{"tesmora", "--uncompress", "--to-stdout", "a.rle"}, TMode::Unpack, {"a.rle"}, {}, true},
        {{"tesmora", "-t", "a.rle", "b.rle"}, TMode::Test, {"a.rle", "b.rle"}},
        {{"tesmora", "--test", "-v"}, TMode::Test, {"-"}, {}, false, false, true},
        {{"tesmora", "-l", "a.rle"}, TMode::List, {"a.rle"}},
        {{"tesmora", "--list", "-S", ".z", "a.z"}, TMode::List, {"a.z"}, {}, false, false, false, ".z"},
        {{"tesmora", "-p", "--suffix=.RLE", "a"}, TMode::Pack, {"a"}, {}, false, false, false, ".RLE"},
        // The last of -v and -q wins, as in gzip.
        {{"tesmora", "-p", "-v", "-q", "a"}, TMode::Pack, {"a"}},
        {{"tesmora", "-p", "-q", "-v", "a"}, TMode::Pack, {"a"}, {}, false, false, true},
        {{"tesmora", "-pp", "a"}, TMode::Pack, {"a"}},
    };
    for (const auto& c : asks) {
        // A row with the program name alone has size 1, and 1 % 1 picks args[0]; longer rows give
        // 1 and show their first real argument.
        SCOPED_TRACE(c.args[1 % c.args.size()]);
        // getopt keeps its place in global variables, and both loops call this many times in one
        // process, so each call has to begin its scan anew.
        const TCommandLine line = ReadCommandLine(static_cast<int>(c.args.size()), c.args.data());
        EXPECT_FALSE(line.exitCode) << line.error;
        EXPECT_EQ(line.mode, c.mode);
        // Order counts. With a mode but no file the list is expected to be "-", while the window's
        // list stays empty.
        EXPECT_EQ(line.files, c.files);
        EXPECT_EQ(line.outputName, c.outputName);
        EXPECT_EQ(line.toStandardOutput, c.toStandardOutput);
        EXPECT_EQ(line.force, c.force);
        EXPECT_EQ(line.verbose, c.verbose);
        EXPECT_EQ(line.suffix, c.suffix);
    }

    // The leading newline ends the "tesmora: ..." message before it. Rows where getopt words the
    // complaint have no such message, so they drop the newline with substr(1).
    const std::string tryHelp = "\nTry 'tesmora --help' for more.\n";
    const std::string notForTheWindow = "-o, -c, -S, -k, -f, -v and -q are for --pack, --unpack, --test or --list";
    // Naming the same mode twice is no conflict: -pp is accepted in the table above.
    const std::string oneMode = "only one of --pack, --unpack, --test and --list can be given";
    const std::string writesNone = "--test and --list write no output: -o and -c are for --pack or --unpack";
    const std::string badSuffix = "-S takes an ending with no slash, and not an empty one";
    const struct {
        std::vector<const char*> args;
        // 0 for help and version, 2 for every refused command line.
        int exitCode;
        std::string output, error;
    } answers[] = {
        {{"tesmora", "--help"}, 0, HelpText, ""},
        {{"tesmora", "-p", "a", "-h"}, 0, HelpText, ""},
        {{"tesmora", "--version"}, 0,
         std::string("Tesmora 0.1\npacking: ") + PackRunsPath() + "; unpacking: " + UnpackRunsPath() + "\n", ""},
        {{"tesmora", "-V"}, 0,
         std::string("Tesmora 0.1\npacking: ") + PackRunsPath() + "; unpacking: " + UnpackRunsPath() + "\n", ""},
        // getopt says what is wrong with an option itself: tests/shell_modes.sh
        // checks its words.
        {{"tesmora", "--bogus"}, 2, "", tryHelp.substr(1)},
        {{"tesmora", "-px", "a"}, 2, "", tryHelp.substr(1)},
        {{"tesmora", "-p", "-o"}, 2, "", tryHelp.substr(1)},
        {{"tesmora", "--version=1"}, 2, "", tryHelp.substr(1)},
        {{"tesmora", "one", "two"}, 2, "", "tesmora: the window takes one file at a time, and 2 were named" + tryHelp},
        {{"tesmora", "-c", "a"}, 2, "", "tesmora: " + notForTheWindow + tryHelp},
        {{"tesmora", "-v"}, 2, "", "tesmora: " + notForTheWindow + tryHelp},
        {{"tesmora", "-k", "a"}, 2, "", "tesmora: " + notForTheWindow + tryHelp},
        {{"tesmora", "-q", "a"}, 2, "", "tesmora: " + notForTheWindow + tryHelp},
        {{"tesmora", "-S", ".z", "a"}, 2, "", "tesmora: " + notForTheWindow + tryHelp},
        {{"tesmora", "-pu", "a"}, 2, "", "tesmora: " + oneMode + tryHelp},
        {{"tesmora", "-pd", "a"}, 2, "", "tesmora: " + oneMode + tryHelp},
        {{"tesmora", "-tl", "a"}, 2, "", "tesmora: " + oneMode + tryHelp},
        {{"tesmora", "-ut", "a"}, 2, "", "tesmora: " + oneMode + tryHelp},
        {{"tesmora", "-t", "-c", "a"}, 2, "", "tesmora: " + writesNone + tryHelp},
        {{"tesmora", "-l", "-o", "x", "a"}, 2, "", "tesmora: " + writesNone + tryHelp},
        {{"tesmora", "-p", "-S", "", "a"}, 2, "", "tesmora: " + badSuffix + tryHelp},
        {{"tesmora", "-u", "-S", "x/.rle", "a"}, 2, "", "tesmora: " + badSuffix + tryHelp},
        {{"tesmora", "-p", "-o", "", "a"}, 2, "", "tesmora: -o was given an empty name" + tryHelp},
        {{"tesmora", "-p", "-c", "-o", "x", "a"}, 2, "", "tesmora: -o and -c can't be given together" + tryHelp},
        {{"tesmora", "-p", "-o", "x", "a", "b"}, 2, "",
         "tesmora: -o names the output of one file, and 2 were named" + tryHelp},
    };
    for (const auto& c : answers) {
        // Every row here has at least two arguments, so index 1 needs no wrapping.
        SCOPED_TRACE(c.args[1]);
        const TCommandLine line = ReadCommandLine(static_cast<int>(c.args.size()), c.args.data());
        EXPECT_EQ(line.exitCode, c.exitCode);
        EXPECT_EQ(line.output, c.output);
        // The whole text must match, final newline included.
        EXPECT_EQ(line.error, c.error);
    }
}

}  // namespace
