#include "shell_commands.h"

#include "file_work.h"
#include "files.h"
#include "packing.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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

// Whether a name ends in ".rle", in any case, after a name of its own.
bool HasRleEnding(const std::string& name) {
    const std::size_t stem = name.size() - 4;
    return name.size() > 4 && name[stem - 1] != '/' && ::strcasecmp(name.c_str() + stem, ".rle") == 0;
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
        return input + ".rle";
    return HasRleEnding(input) ? input.substr(0, input.size() - 4) : "";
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
            if (named && Derived(command_, input))
                throw EFileFailed(input, EInOutError::NotAFile(named).Sentence() +
                                             std::string(", whose name gives none to an output: -c or -o names it"));
            const bool stream = named || input == StandardStream;
            const std::string output = OutputName(command_, input);
            // Operands are done in turn: one that reads or writes a name an
            // earlier one writes sees that file whole.
            if ((input != StandardStream && batch_.Waits(input.c_str())) ||
                (output != StandardStream && batch_.Waits(output.c_str())))
                Settle();
            if (output.empty())
                throw EFileFailed(input, "the name does not end in .rle: -o or -c names the output");
            // As gzip leaves a name with its own ending.
            if (command_.mode == TMode::Pack && Derived(command_, input) && HasRleEnding(input) && !command_.force)
                throw EFileFailed(input, "the name ends in .rle already (-f packs it again)");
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
                std::fputs(said.line.c_str(), stderr);
            }
        }
        said_.clear();
        return status_;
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
        WriteOutput(input, output, WorkArea.SourceBuffer, WorkArea.SourceSize);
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
            throw EFileFailed("stdout", e.Sentence());
        }
    }

    // -v's line: the file's size, its packed size and the window's figure,
    // in the order the work went. An empty file has no figure, as in the
    // window.
    std::string ReportLine(const std::string& input) const {
        const bool packing = command_.mode == TMode::Pack;
        const std::int32_t from = packing ? WorkArea.SourceSize : WorkArea.PackedSize;
        const std::int32_t to = packing ? WorkArea.PackedSize : WorkArea.SourceSize;
        const std::string figure =
            WorkArea.SourceSize == 0 ? "" : ", " + CompressionFigure(WorkArea.PackedSize, WorkArea.SourceSize);
        return Shown(input) + ": " + std::to_string(from) + " -> " + std::to_string(to) + " bytes" + figure + "\n";
    }

    const TCommandLine& command_;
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
    return run.Settle();
}