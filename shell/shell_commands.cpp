#include "shell_commands.h"

#include "file_work.h"
#include "files.h"
#include "packing.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string StandardStream = "-";

// The window's refusal, with what it means.
const std::string StreamTooLong =
    DestinationTooBig + std::string(": its packed stream would reach 65536 bytes, more than a .rle file holds");

// An input's name as messages give it.
std::string Shown(const std::string& input) { return input == StandardStream ? "stdin" : input; }

// A file's failure, with the name it is reported under.
struct EFileFailed : std::runtime_error {
    EFileFailed(const std::string& shownName, const std::string& message)
        : std::runtime_error(message), name(shownName) {}
    std::string name;
};

// Standard output went away: nothing more can be written, nor said.
struct EClosedPipe {};

// A write to standard output failed: the run ends, saying so once.
struct EStandardOutputFailed {
    std::string sentence;
};

// Runs a step of a file's work, naming what fails in it after name.
template <class Step>
void NameFailures(const std::string& name, Step step) {
    try {
        step();
    } catch (const EInOutError& e) {
        throw EFileFailed(Shown(name), e.Sentence());
    } catch (const std::exception& e) {
        throw EFileFailed(Shown(name), e.what());
    }
}

// Whether a name ends in the ending, in any case.
bool HasEnding(const std::string& name, const std::string& ending) {
    return name.size() >= ending.size() &&
           ::strcasecmp(name.c_str() + name.size() - ending.size(), ending.c_str()) == 0;
}

// Whether the ending is all there is of the name's last part (".rle",
// "data/.rle"): taken off, it would leave no name.
bool IsEndingAlone(const std::string& name, const std::string& ending) {
    return HasEnding(name, ending) && (name.size() == ending.size() || name[name.size() - ending.size() - 1] == '/');
}

// Whether the program makes the output's name from the input's.
bool Derived(const TCommandLine& command, const std::string& input) {
    return !command.toStandardOutput && !command.outputName && input != StandardStream;
}

// Whether a name is the program's own standard output (/dev/stdout, the
// file it is redirected to): written as "-o -" is, never replaced, so that
// what the shell writes around it stays.
bool IsStandardOutput(const std::string& name) {
    struct stat named, out;
    return ::stat(name.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
           named.st_ino == out.st_ino;
}

// Why a name made from the input's is not written: it is there and is not
// a file. Empty where it is a file, or not there.
std::string NotAFile(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    const std::string what = EInOutError::NotAFile(st.st_mode).Sentence();
    return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) ? what + "; -o " + name + " writes to it" : what;
}

// The mode of a FIFO, a pipe, a socket or a character device named as an
// input, which is read as standard input is: as a stream, to its end. 0 for
// anything else.
mode_t NamedStream(const std::string& input) {
    struct stat st;
    if (input == StandardStream || ::stat(input.c_str(), &st) != 0)
        return 0;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) ? st.st_mode : 0;
}

TInputStream OpenStream(const std::string& input) {
    if (input == StandardStream)
        return TInputStream();
    return TInputStream(input.c_str());
}

// What an input is written to: standard output, the name -o gives, or the
// input's own name with ".rle" added (packing) or taken off (unpacking, in
// any case). Empty when an unpacked file would have no name.
std::string OutputName(const TCommandLine& command, const std::string& input) {
    if (command.toStandardOutput)
        return StandardStream;
    if (command.outputName)
        return IsStandardOutput(*command.outputName) ? StandardStream : *command.outputName;
    if (input == StandardStream)
        return StandardStream;
    if (command.mode == TMode::Pack)
        return input + command.suffix;
    return HasEnding(input, command.suffix) && !IsEndingAlone(input, command.suffix)
               ? input.substr(0, input.size() - command.suffix.size())
               : "";
}

// Asks on the terminal whether to write over a name that is there, as gzip
// asks; yes only for an answer that starts with y.
bool AnswerIsYes(const std::string& name) {
    std::fprintf(stderr, "tesmora: %s already exists; do you wish to overwrite (y or n)? ", name.c_str());
    std::fflush(stderr);
    char first = 0, c = 0;
    for (bool start = true; ::read(STDIN_FILENO, &c, 1) == 1 && c != '\n'; start = false, c = 0)
        if (start)
            first = c;
    if (c != '\n')  // the end of input: the line the answer would have ended
        std::fputc('\n', stderr);
    return first == 'y' || first == 'Y';
}

// Saves are flushed and named together, a batch at a time: what is said of
// each input waits for its output's name, so that it comes in argument
// order and tells whether the output was made.
class TRun {
public:
    explicit TRun(const TCommandLine& command) : command_(command) {}

    // Packs or unpacks one input, or says why not.
    void Do(const std::string& input) {
        TSaid said;
        try {
            const mode_t named = NamedStream(input);
            const bool writes = command_.mode == TMode::Pack || command_.mode == TMode::Unpack;
            if (named && writes && Derived(command_, input))
                throw EFileFailed(input, EInOutError::NotAFile(named).Sentence() +
                                             std::string(", whose name gives none to an output: -c or -o names it"));
            const bool stream = named || input == StandardStream;
            const std::string output = OutputName(command_, input);
            // Operands are done in turn: one that reads or writes a name an
            // earlier one writes sees that file whole.
            if ((input != StandardStream && batch_.Waits(input.c_str())) ||
                (output != StandardStream && batch_.Waits(output.c_str())))
                Settle();
            if (!writes) {
                Read(input, stream);
                if (command_.mode == TMode::List)
                    said.line = ListLine(input);
                else if (command_.verbose)
                    said.line = Shown(input) + ": OK\n";
                said_.push_back(std::move(said));
                return;
            }
            if (output.empty())
                throw EFileFailed(input, "the name " + std::string(IsEndingAlone(input, command_.suffix)
                                                                      ? "is only the ending " + command_.suffix
                                                                      : "does not end in " + command_.suffix) +
                                             ": -o or -c names the output");
            // As gzip leaves a name with its own ending.
            if (command_.mode == TMode::Pack && Derived(command_, input) && HasEnding(input, command_.suffix) &&
                !command_.force)
                throw EFileFailed(input, "the name ends in " + command_.suffix + " already (-f packs it again)");
            // Only this operand: the others are done.
            if (command_.mode == TMode::Pack && output == StandardStream && !command_.force &&
                ::isatty(STDOUT_FILENO))
                throw EFileFailed(Shown(input), "packed data is not written to a terminal (-f writes it anyway)");
            if (command_.mode == TMode::Pack)
                Pack(input, stream, output);
            else
                Unpack(input, stream, output);
            said.output = output;
            said.waiting = waiting_;
            if (command_.verbose)
                said.line = ReportLine(input);
        } catch (const EFileFailed& failed) {
            said.failure = failed.name + ": " + failed.what();
        }
        said_.push_back(std::move(said));
        if (batch_.Full())
            Settle();
    }

    // Names the outputs that wait, then says what there is to say. The
    // exit status so far.
    int Settle() {
        const std::vector<std::optional<EInOutError>> named = batch_.Name();
        for (TSaid& said : said_) {
            if (said.waiting && named[*said.waiting])
                said.failure = said.output + ": " + named[*said.waiting]->Sentence();
            if (!said.failure.empty()) {
                std::fprintf(stderr, "tesmora: %s\n", said.failure.c_str());
                status_ = 1;
            } else {
                std::fputs(said.line.c_str(), command_.mode == TMode::List ? stdout : stderr);
            }
        }
        said_.clear();
        return status_;
    }

    // The totals of --list, where more than one file was listed.
    void SayTotals() const {
        if (listed_ > 1)
            std::fputs(ListRow(std::to_string(listedPacked_), std::to_string(listedUnpacked_),
                               Figure(listedPacked_, listedUnpacked_), "(totals)")
                           .c_str(),
                       stdout);
    }

private:
    // What is said of an input once its output is named.
    struct TSaid {
        std::string output, failure, line;
        std::optional<std::size_t> waiting;  // its output's place in the batch
    };

    void Pack(const std::string& input, bool stream, const std::string& output) {
        NameFailures(input, [&] {
            std::int64_t size;
            if (stream) {
                TInputStream in = OpenStream(input);
                size = LoadSource(in);
            } else {
                size = LoadSource(input.c_str(), [](std::int64_t) {});
            }
            if (size > MaxSourceSize)
                throw std::runtime_error(SourceTooBig);
            PackRuns();
        });
        // As Save refuses it, naming where it would have gone, or, going to
        // standard output, what it is of.
        if (WorkArea.PackedSize > MaxSourceSize)
            throw EFileFailed(output == StandardStream ? Shown(input) : output, StreamTooLong);
        WriteOutput(input, output, WorkArea.PackedBuffer, WorkArea.PackedSize);
    }

    void Unpack(const std::string& input, bool stream, const std::string& output) {
        Read(input, stream);
        WriteOutput(input, output, WorkArea.SourceBuffer, WorkArea.SourceSize);
    }

    // Reads a packed input into the work area as Unpack does; a damaged or
    // too long stream fails it.
    void Read(const std::string& input, bool stream) {
        NameFailures(input, [&] {
            bool fits;
            if (stream) {
                TInputStream in = OpenStream(input);
                if (in.IsTerminal() && !command_.force)
                    throw std::runtime_error("packed data is not read from a terminal (-f reads it anyway)");
                fits = UnpackFile(in);
            } else {
                fits = UnpackFile(input.c_str());
            }
            if (!fits)
                throw std::runtime_error(UnpackedTooBig);
        });
    }

    // Standard output is written at once, once all before it is said; a
    // file waits in the batch. A new file of a named input is never more
    // open than the input; a name derived from the input's takes its time
    // too, as gzip's outputs do, and its owner and group where the saver may
    // give them (with -o, the time is the save's, which make needs).
    void WriteOutput(const std::string& input, const std::string& name, const std::uint8_t* bytes,
                     std::int32_t count) {
        waiting_.reset();
        if (name != StandardStream) {
            TSaveRules rules;
            rules.existing = command_.force ? TExisting::Force : TExisting::Refuse;
            // At a terminal, the question gzip asks; what was said before it
            // comes first.
            struct stat there;
            if (!command_.force && ::lstat(name.c_str(), &there) == 0 && ::isatty(STDIN_FILENO) &&
                ::isatty(STDERR_FILENO)) {
                Settle();
                if (!AnswerIsYes(name))
                    throw EFileFailed(name, "not overwritten");
                rules.existing = TExisting::WriteOver;
            }
            // Only a name the user gave is written as a stream: one made
            // from the input's is refused if it is not a file, never waited on.
            rules.streams = !Derived(command_, input);
            if (const std::string why = NotAFile(name); !rules.streams && !why.empty())
                throw EFileFailed(name, why);
            struct stat in, out;
            if (input != StandardStream && ::stat(input.c_str(), &in) == 0) {
                if (::stat(name.c_str(), &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
                    throw EFileFailed(input, "Input and output are the same file");
                rules.newMode = in.st_mode & 0777;
                if (Derived(command_, input)) {
                    rules.modified = in.st_mtim;
                    rules.owner.emplace(in.st_uid, in.st_gid);
                }
            }
            NameFailures(name, [&] { waiting_ = batch_.Write(name.c_str(), bytes, count, rules); });
            return;
        }
        Settle();
        try {
            WriteStandardOutput(bytes, count);
        } catch (const EInOutError& e) {
            if (e.SystemError == EPIPE)
                throw EClosedPipe();
            // As gzip, the first failed write to standard output ends the run.
            throw EStandardOutputFailed{e.Sentence()};
        }
    }

    // -v's line: the file's size, its packed size and the window's figure,
    // in the order the work went. An empty file has no figure, as in the
    // window.
    std::string ReportLine(const std::string& input) const {
        const bool packing = command_.mode == TMode::Pack;
        const std::int32_t from = packing ? WorkArea.SourceSize : WorkArea.PackedSize;
        const std::int32_t to = packing ? WorkArea.PackedSize : WorkArea.SourceSize;
        const std::string figure = Figure(WorkArea.PackedSize, WorkArea.SourceSize);
        return Shown(input) + ": " + std::to_string(from) + " -> " + std::to_string(to) + " bytes" +
               (figure.empty() ? "" : ", " + figure) + "\n";
    }

    // --list's line: the stream's size, the size it unpacks to, the window's
    // figure and the name it unpacks to; the header before the first.
    std::string ListLine(const std::string& input) {
        ++listed_;
        listedPacked_ += WorkArea.PackedSize;
        listedUnpacked_ += WorkArea.SourceSize;
        const std::string name = OutputName(command_, input);
        return (listed_ == 1 ? ListRow("packed", "unpacked", "figure", "name") : "") +
               ListRow(std::to_string(WorkArea.PackedSize), std::to_string(WorkArea.SourceSize),
                       Figure(WorkArea.PackedSize, WorkArea.SourceSize), name.empty() || name == StandardStream
                                                                               ? Shown(input)
                                                                               : name);
    }

    // The window's figure; none for an empty file, nor for totals past what
    // the window's sizes hold.
    static std::string Figure(std::int64_t packed, std::int64_t unpacked) {
        constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
        if (unpacked == 0 || packed > most || unpacked > most)
            return "";
        return CompressionFigure(static_cast<std::int32_t>(packed), static_cast<std::int32_t>(unpacked));
    }

    static std::string ListRow(const std::string& packed, const std::string& unpacked, const std::string& figure,
                               const std::string& name) {
        char row[64];
        std::snprintf(row, sizeof row, "%10s %10s %7s  ", packed.c_str(), unpacked.c_str(), figure.c_str());
        return row + name + "\n";
    }

    const TCommandLine& command_;
    int listed_ = 0;                                        // --list's files so far
    std::int64_t listedPacked_ = 0, listedUnpacked_ = 0;  // and their sizes
    TSaveBatch batch_;
    std::vector<TSaid> said_;
    std::optional<std::size_t> waiting_;  // the place of the last output in the batch
    int status_ = 0;
};

}  // namespace

int RunShellCommands(const TCommandLine& command) {
    // A closed pipe then fails the write, so that the save in hand ends
    // whole or absent before the program ends as the signal would end it.
    struct sigaction ignore {}, was {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &was);
    TRun run(command);
    try {
        for (const std::string& input : command.files)
            run.Do(input);
    } catch (const EStandardOutputFailed& failed) {
        run.Settle();
        std::fprintf(stderr, "tesmora: stdout: %s\n", failed.sentence.c_str());
        return 1;
    } catch (const EClosedPipe&) {
        run.Settle();
        // As cat ends: by the signal, unless the parent ignores it.
        if (was.sa_handler != SIG_IGN) {
            std::signal(SIGPIPE, SIG_DFL);
            std::raise(SIGPIPE);
        }
        std::fprintf(stderr, "tesmora: stdout: %s\n", std::strerror(EPIPE));
        return 1;
    }
    const int status = run.Settle();
    run.SayTotals();
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "tesmora: stdout: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}