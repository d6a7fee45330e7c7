#include "command_line.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cstring>

TCommandLine ReadCommandLine(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Packs a file of up to 65535 bytes with a run-length code."));
    // Not addHelpOption: its --help-all lists Qt's own options, which the
    // program does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The file to load at start."),
                                 QStringLiteral("[file]"));

    if (!parser.parse(arguments))
        return {{}, 2, {}, QStringLiteral("tesmora: %1\n").arg(parser.errorText())};
    if (parser.isSet(help)) {
        // With no application object yet, the parser cannot know the program's name.
        QString text = parser.helpText();
        return {{}, 0, text.replace(QStringLiteral("<executable_name>"), QStringLiteral("tesmora")), {}};
    }
    if (parser.isSet(version))
        return {{}, 0, QStringLiteral("Tesmora " TESMORA_VERSION "\n"), {}};
    const qsizetype named = parser.positionalArguments().size();
    if (named > 1)
        return {{}, 2, {}, QStringLiteral("tesmora: one file at a time, and %1 were named\n").arg(named)};
    if (named == 0)
        return {};
    // The one argument that is not an option, as bytes; after "--" it is the
    // next one, whatever it looks like.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return {QByteArray(argv[i + 1]), {}, {}, {}};
        if (argv[i][0] != '-' || argv[i][1] == '\0')
            return {QByteArray(argv[i]), {}, {}, {}};
    }
    return {};
}
