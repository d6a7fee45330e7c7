#include "shell_commands.h"

#include "file_work.h"
#include "files.h"
#include "packing.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <strings.h>
#include <unistd.h>

namespace {

const std::string StandardStream = "-";

// An input's name as messages give it.
std::string Shown(const std::string& input) { return input == StandardStream ? "stdin" : input; }

// A file's failure, with the name it is reported under.
struct EFileFailed : std::runtime_error {
    EFileFailed(const std::string& name, const char* message) : std::runtime_error(message), name(name) {}
    std::string name;
};

// Standard output went away: nothing more can be written, nor said.
struct EClosedPipe {};

// Runs a step of a file's work, naming what fails in it after name.
template <class Step>
void On(const std::string& name, Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        throw EFileFailed(Shown(name), e.what());
    }
}

// What an input is written to: standard output, the name -o gives, or the
// input's own name with ".rle" added (packing) or taken off (unpacking, in
// any case). Empty when an unpacked file would have no name.
std::string OutputName(const TCommandLine& command, const std::string& input) {
    if (command.toStandardOutput)
        return StandardStream;
    if (command.outputName)
        return *command.outputName;
    if (input == StandardStream)
        return StandardStream;
    if (command.mode == TMode::Pack)
        return input + ".rle";
    const std::size_t stem = input.size() - 4;
    if (input.size() > 4 && input[stem - 1] != '/' && ::strcasecmp(input.c_str() + stem, ".rle") == 0)
        return input.substr(0, stem);
    return {};
}

void WriteOutput(const TCommandLine& command, const std::string& name, const std::uint8_t* bytes,
                 std::int32_t count) {
    if (name == StandardStream) {
        try {
            WriteStandardOutput(bytes, count);
        } catch (const EInOutError& e) {
            if (e.ErrorCode == EPIPE)
                throw EClosedPipe();
            throw EFileFailed("stdout", e.what());
        }
        return;
    }
    On(name, [&] {
        TOutputFile file(name.c_str(), command.force ? TExisting::WriteOver : TExisting::Refuse);
        file.Write(bytes, count);
        file.Close();
    });
}

void Pack(const TCommandLine& command, const std::string& input, const std::string& output) {
    On(input, [&] {
        std::int64_t size;
        if (input == StandardStream) {
            // One byte more than fits tells a source that is too big.
            size = ReadStandardInput(WorkArea.SourceBuffer, MaxSourceSize + 1);
            if (size <= MaxSourceSize)
                WorkArea.SourceSize = static_cast<std::int32_t>(size);
        } else {
            size = LoadSource(input.c_str(), [](std::int64_t) {});
        }
        if (size > MaxSourceSize)
            throw std::runtime_error(SourceTooBig);
        PackRuns();
    });
    // As Save refuses it, naming where it would have gone.
    if (WorkArea.PackedSize > MaxSourceSize)
        throw EFileFailed(output == StandardStream ? "stdout" : output, DestinationTooBig);
    WriteOutput(command, output, WorkArea.PackedBuffer, WorkArea.PackedSize);
}

void Unpack(const TCommandLine& command, const std::string& input, const std::string& output) {
    On(input, [&] {
        bool fits;
        if (input == StandardStream) {
            static std::uint8_t stream[MaxPackedSize(MaxSourceSize) + 1];
            fits = UnpackStream(stream, ReadStandardInput(stream, sizeof stream));
        } else {
            fits = UnpackFile(input.c_str());
        }
        if (!fits)
            throw std::runtime_error(UnpackedTooBig);
    });
    WriteOutput(command, output, WorkArea.SourceBuffer, WorkArea.SourceSize);
}

// -v's line: the file's size, its packed size and the window's figure, in
// the order the work went. An empty file has no figure, as in the window.
void Report(const TCommandLine& command, const std::string& input) {
    const std::int32_t from = command.mode == TMode::Pack ? WorkArea.SourceSize : WorkArea.PackedSize;
    const std::int32_t to = command.mode == TMode::Pack ? WorkArea.PackedSize : WorkArea.SourceSize;
    const std::string figure =
        WorkArea.SourceSize == 0 ? "" : ", " + CompressionFigure(WorkArea.PackedSize, WorkArea.SourceSize);
    std::fprintf(stderr, "%s: %d -> %d bytes%s\n", Shown(input).c_str(), from, to, figure.c_str());
}

}  // namespace

int RunShellCommands(const TCommandLine& command) {
    // A closed pipe then fails the write, and the program ends with status
    // 1 and no message, whatever its parent did with the signal.
    std::signal(SIGPIPE, SIG_IGN);
    bool toStandardOutput = false;
    for (const std::string& input : command.files)
        toStandardOutput |= OutputName(command, input) == StandardStream;
    if (command.mode == TMode::Pack && toStandardOutput && !command.force && ::isatty(STDOUT_FILENO)) {
        std::fputs("tesmora: packed data is not written to a terminal (-f writes it anyway)\n", stderr);
        return 1;
    }
    int status = 0;
    for (const std::string& input : command.files) {
        try {
            const std::string output = OutputName(command, input);
            if (output.empty())
                throw EFileFailed(input, "the name does not end in .rle: -o or -c names the output");
            if (command.mode == TMode::Pack)
                Pack(command, input, output);
            else
                Unpack(command, input, output);
            if (command.verbose)
                Report(command, input);
        } catch (const EFileFailed& failed) {
            std::fprintf(stderr, "tesmora: %s: %s\n", failed.name.c_str(), failed.what());
            status = 1;
        } catch (const EClosedPipe&) {
            return 1;
        }
    }
    return status;
}
