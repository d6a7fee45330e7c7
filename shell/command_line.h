// What the command line asks for: the window (with a file to load at
// start, or none), packing or unpacking files from the shell, or an answer
// (help, the version, or a refusal) and nothing else.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Test reads each file as Unpack does and writes nothing; List tells each
// file's sizes and figure.
enum class TMode { Window, Pack, Unpack, Test, List };

struct TCommandLine {
    TMode mode = TMode::Window;
    // The files named, in the bytes of their names as argv has them: a name
    // need not be UTF-8. "-" is standard input; with a mode and no file, it
    // is the one file. The window takes at most one.
    std::vector<std::string> files;
    std::optional<std::string> outputName;  // -o
    bool toStandardOutput = false;          // -c
    bool force = false, verbose = false;    // -f, -v (-q takes -v back)
    // The ending a packed file's name has (-S): added when packing, taken
    // off in any case when unpacking.
    std::string suffix = ".rle";
    // When the program is to answer and end: the exit status, and what goes
    // to standard output or to standard error.
    std::optional<int> exitCode;
    std::string output, error;
};

TCommandLine ReadCommandLine(int argc, const char* const* argv);

// The help that --help prints.
extern const char HelpText[];
