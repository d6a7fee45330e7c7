/*
 * Turns the argument vector into one TCommandLine that main acts on. getopt_long gathers the
 * options first; help and version are then answered, and only after that are the mode, the files
 * and the pairs of options checked against each other. An answer or a refusal comes back with
 * exitCode set, and main prints its texts and ends; without exitCode, the mode chooses between the
 * window and RunShellCommands. getopt keeps its place in globals, so two calls must not run at
 * once.
 */
#include "command_line.h"

#include "packing.h"

#include <getopt.h>

#include <algorithm>

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would stay private to this source. The options are written out here by hand,
// so a change to the table or the switch below needs one here too.
const char HelpText[] = R"(Usage: tesmora [FILE]
       tesmora --pack|--unpack|--test|--list [OPTION]... [FILE]...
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
  -u, --unpack       unpack each FILE.rle into FILE (a stream of up to 131070
                     bytes, which unpacks to at most 65535)
  -d, --decompress, --uncompress
                     the same as --unpack
  -t, --test         check each FILE as --unpack reads it, and write nothing
  -l, --list         list each FILE's packed and unpacked size and figure
  -o, --output=NAME  write to NAME instead (one FILE only; - is standard output)
  -c, --stdout, --to-stdout
                     write to standard output, and no file
  -S, --suffix=SUF   use the ending SUF instead of .rle
  -k, --keep         keep each FILE, as is always done
  -f, --force        write over files that are there without a question;
                     pack a name that ends in .rle; write packed data to a
                     terminal, or read it from one
  -v, --verbose      report each file: its size, packed size and figure
  -q, --quiet        report nothing but errors (the last of -v and -q wins)
  -h, --help         display this help and exit
  -V, --version      display the version and exit

An output that is there is refused, unless -f is given or, where standard
input and standard error are terminals, you answer y to the question.

Exit status: 0 if every file was done, 1 if one failed, 2 for a command line
that is refused; a program whose standard output's reader went away ends as
that signal ends it.
)";

namespace {

// A refusal: why, unless getopt has said it already.
TCommandLine Refuse(const std::string& why) {
    // Starts from a fresh result, so nothing read before the refusal reaches the caller. With an
    // empty reason, only the "Try" line is added to what getopt printed.
    TCommandLine refused;
    refused.exitCode = 2;
    refused.error = (why.empty() ? "" : "tesmora: " + why + "\n") + "Try 'tesmora --help' for more.\n";
    return refused;
}

}  // namespace

TCommandLine ReadCommandLine(int argc, const char* const* argv) {
    // With a null flag field, getopt_long returns the letter in the last field, so long and short
    // spellings meet in one switch. The zero entry ends the table.
    static const option options[] = {
        {"pack", no_argument, nullptr, 'p'},       {"unpack", no_argument, nullptr, 'u'},
        {"decompress", no_argument, nullptr, 'd'}, {"uncompress", no_argument, nullptr, 'd'},
        {"test", no_argument, nullptr, 't'},       {"list", no_argument, nullptr, 'l'},
        {"output", required_argument, nullptr, 'o'}, {"stdout", no_argument, nullptr, 'c'},
        {"to-stdout", no_argument, nullptr, 'c'},  {"suffix", required_argument, nullptr, 'S'},
        {"keep", no_argument, nullptr, 'k'},       {"force", no_argument, nullptr, 'f'},
        {"verbose", no_argument, nullptr, 'v'},    {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},       {"version", no_argument, nullptr, 'V'},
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
    // The closing null that argv has too; argc doesn't count it, and the list of files leaves it
    // out again.
    args.push_back(nullptr);
    optind = 0;  // a full start, also when read a second time
    opterr = 1;
    TCommandLine command;
    std::vector<TMode> modes;
    bool keep = false, quiet = false, suffix = false, help = false, version = false;
    // The colons after o and S mark the options that take a value, which optarg points to.
    for (int option; (option = getopt_long(argc, args.data(), "pudtlo:cS:kfvqhV", options, nullptr)) != -1;) {
        switch (option) {
        case 'p': modes.push_back(TMode::Pack); break;
        case 'u': case 'd': modes.push_back(TMode::Unpack); break;  // -d as gzip, zstd and xz spell it
        case 't': modes.push_back(TMode::Test); break;
        case 'l': modes.push_back(TMode::List); break;
        case 'o': command.outputName = optarg; break;
        case 'c': command.toStandardOutput = true; break;
        case 'S': command.suffix = optarg; suffix = true; break;
        case 'k': keep = true; break;  // for scripts written for gzip: no output removes its input
        case 'f': command.force = true; break;
        case 'v': command.verbose = true; quiet = false; break;
        case 'q': quiet = true; command.verbose = false; break;
        case 'h': help = true; break;
        case 'V': version = true; break;
        default: return Refuse("");
        }
    }
    // Answered after the whole line is read, so an unknown option is refused even beside --help,
    // while modes that clash are not. Help wins over --version.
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
    // By now getopt has moved the options to the front, and optind is the first operand: "a --pack
    // b" became "--pack a b", optind is 2, and the files are a and b.
    command.files.assign(args.begin() + optind, args.end() - 1);
    // Sorting brings equal modes together for unique, so a repeated mode counts once: -d -u leaves
    // one, -p -t leaves two and is refused.
    std::sort(modes.begin(), modes.end());
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    if (modes.size() > 1)
        return Refuse("only one of --pack, --unpack, --test and --list can be given");
    if (modes.empty()) {
        // The suffix flag records that -S was given at all, so even "-S .rle", equal to the
        // default, is refused here.
        if (command.outputName || command.toStandardOutput || suffix || keep || command.force || command.verbose ||
            quiet)
            return Refuse("-o, -c, -S, -k, -f, -v and -q are for --pack, --unpack, --test or --list");
        if (command.files.size() > 1)
            return Refuse("the window takes one file at a time, and " + std::to_string(command.files.size()) +
                          " were named");
        return command;
    }
    command.mode = modes.front();
    // Only after the window's case has returned, since there an empty list means that no file is
    // loaded.
    if (command.files.empty())
        command.files.push_back("-");
    // An empty ending would give a packed file its input's own name, and a slash would put it in
    // another folder.
    if (command.suffix.empty() || command.suffix.find('/') != std::string::npos)
        return Refuse("-S takes an ending with no slash, and not an empty one");
    if ((command.mode == TMode::Test || command.mode == TMode::List) &&
        (command.outputName || command.toStandardOutput))
        return Refuse("--test and --list write no output: -o and -c are for --pack or --unpack");
    // The optional tells "-o ''" from no -o. OutputName returns an empty string for an input that
    // gives no name, so one from here would be mistaken for that.
    if (command.outputName && command.outputName->empty())
        return Refuse("-o was given an empty name");
    // OutputName looks at -c first, and would pass over the name without a word.
    if (command.outputName && command.toStandardOutput)
        return Refuse("-o and -c can't be given together");
    if (command.outputName && command.files.size() > 1)
        return Refuse("-o names the output of one file, and " + std::to_string(command.files.size()) +
                      " were named");
    return command;
}
