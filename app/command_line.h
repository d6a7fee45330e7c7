// What the command line asks for: a file to load at start, or an answer
// (help, version, or a refusal) and no window.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct TCommandLine {
    // The file named, in the bytes of its name as argv has them: a name
    // need not be UTF-8.
    std::optional<QByteArray> file;
    // When the program is to answer and end: the exit status, and what goes
    // to standard output or to standard error.
    std::optional<int> exitCode;
    QString output, error;
};

TCommandLine ReadCommandLine(int argc, const char* const* argv);
