#include "command_line.h"

#include "packing.h"

#include <getopt.h>

const char HelpText[] = R"(Usage: tesmora [FILE]
       tesmora --pack|--unpack [OPTION]... [FILE]...
Packs a file of up to 65535 bytes with a run-length code. A file is refused
when its packed stream would reach 65536 bytes, as one of bytes 0xC0 and up
can from 32768 bytes on.

With no mode, opens the window, and loads FILE there if one is named.
With a mode, opens no window: each FILE is done in turn, and a FILE of -
is standard input (then written to standard output unless -o names a file).
A FIFO, a pipe or a device (/dev/stdin, <(...)) is read to its end, and
needs -c or -o to name its output. A new output is never more open than its
FILE; a name made from FILE's also takes its time. A FIFO or a device named
by -o is written as > writes it. An output never removes its FILE.

  -p, --pack         pack each FILE into FILE.rle
  -u, --unpack       unpack each FILE.rle into FILE
  -d, --decompress   the same as --unpack
  -o, --output=NAME  write to NAME instead (one FILE only; - is standard output)
  -c, --stdout       write to standard output, and no file
  -k, --keep         keep each FILE, as is always done
  -f, --force        write over files that are there; pack a name that
                     ends in .rle; write packed data to a terminal, or
                     read it from one
  -v, --verbose      report each file: its size, packed size and figure
  -h, --help         display this help and exit
      --version      display the version and exit

Exit status: 0 if every file was done, 1 if one failed, 2 for a command line
that is refused; a program whose standard output's reader went away ends as
that signal ends it.
)";

namespace {

enum : int { VersionOption = 1000 };

// A refusal: why, unless getopt has said it already.
TCommandLine Refuse(const std::string& why) {
    TCommandLine refused;
    refused.exitCode = 2;
    refused.error = (why.empty() ? "" : "tesmora: " + why + "\n") + "Try 'tesmora --help' for more.\n";
    return refused;
}

}  // namespace

TCommandLine ReadCommandLine(int argc, const char* const* argv) {
    static const option options[] = {
        {"pack", no_argument, nullptr, 'p'},    {"unpack", no_argument, nullptr, 'u'},
        {"decompress", no_argument, nullptr, 'd'}, {"output", required_argument, nullptr, 'o'},
        {"stdout", no_argument, nullptr, 'c'},  {"keep", no_argument, nullptr, 'k'},
        {"force", no_argument, nullptr, 'f'},   {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},    {"version", no_argument, nullptr, VersionOption},
        {nullptr, 0, nullptr, 0},
    };
    // getopt reorders what it is given, so that options may follow the
    // files as they may for gzip; argv stays as it is. It says what is
    // wrong with an option itself, in the words every tool of the system
    // uses, after the program's name however it was started.
    std::vector<char*> args;
    args.push_back(const_cast<char*>("tesmora"));
    for (int i = 1; i < argc; ++i)
        args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);
    optind = 0;  // a full start, also when read a second time
    opterr = 1;
    TCommandLine command;
    bool pack = false, unpack = false, keep = false, help = false, version = false;
    for (int option; (option = getopt_long(argc, args.data(), "pudo:ckfvh", options, nullptr)) != -1;) {
        switch (option) {
        case 'p': pack = true; break;
        case 'u': case 'd': unpack = true; break;  // -d as gzip, zstd and xz spell it
        case 'o': command.outputName = optarg; break;
        case 'c': command.toStandardOutput = true; break;
        case 'k': keep = true; break;  // for scripts written for gzip: no output removes its input
        case 'f': command.force = true; break;
        case 'v': command.verbose = true; break;
        case 'h': help = true; break;
        case VersionOption: version = true; break;
        default: return Refuse("");
        }
    }
    if (help) {
        command.exitCode = 0;
        command.output = HelpText;
        return command;
    }
    if (version) {
        command.exitCode = 0;
        command.output = std::string("Tesmora " TESMORA_VERSION "\npacking: ") + PackRunsPath() +
                         "; unpacking: " + UnpackRunsPath() + "\n";
        return command;
    }
    command.files.assign(args.begin() + optind, args.end() - 1);
    if (pack && unpack)
        return Refuse("--pack and --unpack can't be given together");
    if (!pack && !unpack) {
        if (command.outputName || command.toStandardOutput || keep || command.force || command.verbose)
            return Refuse("-o, -c, -k, -f and -v are for --pack or --unpack");
        if (command.files.size() > 1)
            return Refuse("the window takes one file at a time, and " + std::to_string(command.files.size()) +
                          " were named");
        return command;
    }
    command.mode = pack ? TMode::Pack : TMode::Unpack;
    if (command.files.empty())
        command.files.push_back("-");
    if (command.outputName && command.outputName->empty())
        return Refuse("-o was given an empty name");
    if (command.outputName && command.toStandardOutput)
        return Refuse("-o and -c can't be given together");
    if (command.outputName && command.files.size() > 1)
        return Refuse("-o names the output of one file, and " + std::to_string(command.files.size()) +
                      " were named");
    return command;
}
