#include "app/commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

#include "app/keys.h"

namespace {

// Options beyond --help and --version. One place for all of them.
void add_options(QCommandLineParser& parser)
{
    parser.addPositionalArgument("FILE", "Audio file to open and play at start.", "[FILE]");
    parser.addOption({"new-instance", "Open a new window even if Velora is already running."});
}

// Returns an error text for a bad combination, or "" when the options fit.
QString read_options(const QCommandLineParser& parser, CommandLine& line)
{
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return "Only one FILE can be given; got " + QString::number(files.size()) + ".";
    if (!files.isEmpty())
        line.file = files.first();
    line.new_instance = parser.isSet("new-instance");
    return {};
}

QString usage_error(const QString& program, const QString& message)
{
    return program + ": " + message + "\nTry '" + program + " --help' for more information.\n";
}

}

CommandLine parse_command_line(const QStringList& arguments)
{
    CommandLine line;
    QCommandLineParser parser;
    parser.setApplicationDescription("Music visualiser: plays an audio file and draws rings of "
                                     "dots that move with its bass, middle and high sounds.");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    add_options(parser);

    const QString program = arguments.isEmpty() ? QCoreApplication::applicationName()
                                                : QString(arguments.first()).section('/', -1);
    if (!parser.parse(arguments)) {
        line.exit = true;
        line.exit_code = 2;
        line.error = usage_error(program, parser.errorText());
        return line;
    }
    if (parser.isSet(help)) {
        line.exit = true;
        // The render command reads its own options (render/render.cpp) before
        // this parser runs; its usage is listed here so --help shows every way in.
        line.output = parser.helpText() +
                      "\nRendering a video (no window, no sound device):\n  " + program +
                      " --render SONG -o OUT.mp4 [--size 1920x1080] [--fps 60] [--preset N]"
                      " [--colors N] [--settings FILE]\n" +
                      "\nKeys in the main window:\n" + key_map_text();
        return line;
    }
    if (parser.isSet(version)) {
        line.exit = true;
        line.output = QCoreApplication::applicationName() + " " +
                      QCoreApplication::applicationVersion() + "\n";
        return line;
    }
    const QString error = read_options(parser, line);
    if (!error.isEmpty()) {
        line.exit = true;
        line.exit_code = 2;
        line.error = usage_error(program, error);
    }
    return line;
}

bool print_and_check_exit(const CommandLine& line)
{
    if (!line.output.isEmpty())
        std::fputs(line.output.toLocal8Bit().constData(), stdout);
    if (!line.error.isEmpty())
        std::fputs(line.error.toLocal8Bit().constData(), stderr);
    std::fflush(stdout);
    return line.exit;
}
