/*
 * Turns the program's arguments into a CommandLine that says whether to play, listen, enqueue or
 * render videos, or to end at once with text to print. parse_command_line() sets up a
 * QCommandLineParser with help, version and the options from add_options(), then handles help and
 * version itself. Everything else goes to read_options(), which checks how the options combine and
 * passes --render to read_render_options() and render_songs(). Any parse or option failure becomes
 * a usage message with exit code 2. print_and_check_exit() then prints what was gathered, and
 * arguments_of() turns argv into the byte-preserving arguments that parse_command_line() expects.
 */
#include "app/commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

#include <sys/stat.h>

#include "app/keys.h"
#include "app/playlist.h"
#include "app/queuebuild.h"
#include "app/result.h"

namespace {

// The sizes a video can have (H.264 levels go up to 8K).
constexpr QSize smallest_video(16, 16);
// A requested size is rounded up to even before these bounds are checked, so 7679 becomes 7680 and
// passes, 7681 becomes 7682 and fails, and 15 becomes 16 and passes.
constexpr QSize largest_video(7680, 4320);

// The options of --render, which the window does not take.
const char* const render_options[] = {"output", "size", "fps", "preset", "colors", "settings", "overwrite", "quality"};

// Options beyond --help and --version. One place for all of them.
void add_options(QCommandLineParser& parser)
{
    parser.addPositionalArgument("FILE",
                                 "Audio files, folders (with their subfolders) or playlists "
                                 "(.m3u, .m3u8, .pls) to play one after another; with --listen, "
                                 "the capture device to listen to, by its name in the settings "
                                 "window's Input box.",
                                 "[FILE... | DEVICE]");
    parser.addOption({"new-instance", "Open a new window even if Velora is already running."});
    parser.addOption({{"e", "enqueue"},
                      "Add FILE... to the queue of the Velora already running, after its songs, instead "
                      "of replacing them; without one, open a window that plays them."});
    // Every option that only makes sense with --render must also appear in render_options, because
    // read_options() rejects those names when --render is absent.
    parser.addOption({"render",
                      "Render SONG to a video file instead of opening a window (needs -o); songs after it go "
                      "to a folder, one video each.",
                      "SONG"});
    parser.addOption({{"o", "output"},
                      "With --render: the video file to write (.mp4, .m4v, .mov or .mkv); with several songs, "
                      "or ending in /, the folder for their NAME.mp4 files, in the songs' own subfolders.",
                      "OUT"});
    parser.addOption({{"y", "overwrite"}, "With --render: replace the video file if it exists."});
    parser.addOption({"quality", "With --render: low, normal (default) or high: smaller or sharper videos.", "Q"});
    parser.addOption({"size", "With --render: video size WIDTHxHEIGHT (default 1920x1080).", "WxH"});
    parser.addOption({"fps", "With --render: frames per second, 1 to 240 (default 60).", "N"});
    parser.addOption({"preset", "With --render: parameter preset 1 to 3, as the on-scene buttons.", "N"});
    parser.addOption({"colors", "With --render: colour preset 1 to 3, as the on-scene buttons.", "N"});
    parser.addOption(
        {"settings", "With --render: take the visual settings from FILE (default: the stored ones).", "FILE"});
    // QCommandLineParser has no options with optional values, so the device
    // is the argument that is otherwise the file.
    parser.addOption({"listen", "Listen to a capture device instead of playing a file: DEVICE, or "
                                "without it the monitor of the default output (the desktop's "
                                "sound), else the first device. Opens a window of its own."});
}

// On failure `value` keeps its default. Text that is empty, not a number or too large for an int
// also fails. With low 1 and high 240, "0" fails and "240" passes.
bool read_int(const QString& text, int low, int high, int& value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    value = v;
    return true;
}

// The songs to render, in order: --render's value, then the other
// arguments, with folders and playlists expanded as for playing, each song
// with the folder its video's place mirrors. The one place the list is made.
QList<BatchSong> render_songs(const QCommandLineParser& parser, QString& warning)
{
    // The --render value comes first, so `--render a.mp3 b.mp3 -o DIR/` renders a.mp3 and then
    // b.mp3.
    const QStringList inputs = QStringList{parser.value("render")} + parser.positionalArguments();
    QList<BatchSong> songs;
    for (const QString& input : inputs) {
        const QByteArray path = argument_to_path(input);
        struct stat info;
        // If stat fails, for example on a missing path, the path counts as a file and is treated
        // as a song.
        const bool folder = stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
        // A file named on the command line is rendered or fails with the
        // engine's reason, whatever its name: an audio-only .mp4 is a song.
        if (!folder && !is_playlist(path)) {
            // With an empty base folder, the song's video is not placed in a mirrored subfolder.
            songs.append({path, QByteArray()});
            continue;
        }
        // One limit for the whole batch, as for a queue.
        QueueBuild built = build_queue({path}, nullptr, most_queued_songs - int(songs.size()));
        // The base folder is the folder itself, or, for a playlist, the folder that holds the
        // playlist file.
        const QByteArray base = folder ? absolute_path(path) : path_folder(absolute_path(path));
        for (const QByteArray& song : std::as_const(built.songs))
            songs.append({song, base});
        // A batch leaves out covers and notes without a word, as it always did.
        built.skipped = 0;
        for (const QString& note : queue_build_notes(built))
            warning += input + ": " + note + "\n";
        // Once the limit is reached, no later inputs are read at all.
        if (built.limit_reached)
            break;
    }
    return songs;
}

// Fails for a bad render option.
Result<> read_render_options(const QCommandLineParser& parser, QList<BatchSong>& songs, RenderJob& job,
                             QString& warning)
{
    // The songs are read first, so their warnings are collected even when a later check fails.
    songs = render_songs(parser, warning);
    job.output = argument_to_path(parser.value("output"));
    // Any song with an empty path rejects the whole job, and this is checked before the empty-list
    // case.
    for (const BatchSong& s : songs)
        if (s.song.isEmpty())
            return Failure{"--render needs a song"};
    // Songs can be empty only when every input was a folder or playlist that gave no songs.
    if (songs.isEmpty())
        return Failure{QString("no songs in %1")
                           .arg((QStringList{parser.value("render")} + parser.positionalArguments()).join(", "))};
    if (job.output.isEmpty())
        return Failure{songs.size() == 1 ? "--render needs an output file: -o OUT.mp4"
                                         : "--render with several songs needs an output folder: -o DIR/"};
    // A trailing slash names a folder, made when missing.
    struct stat output;
    // With two songs, `-o out.mp4` fails, `-o out/` passes even when out is missing, and `-o out`
    // passes only if out is an existing folder.
    if (songs.size() > 1 && !job.output.endsWith('/')
        && !(stat(job.output.constData(), &output) == 0 && S_ISDIR(output.st_mode)))
        return Failure{
            QString("with several songs, -o must name a folder: %1 (DIR/ makes it)").arg(shown_path(job.output))};
    job.overwrite = parser.isSet("overwrite");
    if (parser.isSet("size")) {
        // Each side is limited to six digits, so toInt() cannot overflow. For example, 1920x1080
        // matches and 1920*1080 does not.
        static const QRegularExpression pattern("^(\\d{1,6})[xX](\\d{1,6})$");
        const QString text = parser.value("size");
        const QRegularExpressionMatch m = pattern.match(text);
        if (!m.hasMatch())
            return Failure{QString("bad size '%1': expected WIDTHxHEIGHT, e.g. 1920x1080").arg(text)};
        // H.264 in 4:2:0 needs even sides.
        const int w = (m.captured(1).toInt() + 1) & ~1;
        const int h = (m.captured(2).toInt() + 1) & ~1;
        if (w < smallest_video.width() || h < smallest_video.height() || w > largest_video.width()
            || h > largest_video.height())
            return Failure{QString("size %1x%2 is outside %3x%4 to %5x%6")
                               .arg(w)
                               .arg(h)
                               .arg(smallest_video.width())
                               .arg(smallest_video.height())
                               .arg(largest_video.width())
                               .arg(largest_video.height())};
        job.size = QSize(w, h);
    }
    // Options that are not set leave the RenderJob defaults in place.
    if (parser.isSet("fps") && !read_int(parser.value("fps"), 1, 240, job.fps))
        return Failure{QString("bad frame rate '%1': expected 1 to 240").arg(parser.value("fps"))};
    if (parser.isSet("preset") && !read_int(parser.value("preset"), 1, 3, job.preset))
        return Failure{QString("bad preset '%1': expected 1 to 3").arg(parser.value("preset"))};
    if (parser.isSet("colors") && !read_int(parser.value("colors"), 1, 3, job.colors))
        return Failure{QString("bad colour preset '%1': expected 1 to 3").arg(parser.value("colors"))};
    if (parser.isSet("quality") && !quality_from_name(parser.value("quality"), job.quality))
        return Failure{QString("bad quality '%1': expected low, normal or high").arg(parser.value("quality"))};
    // An option given with an empty value, such as `--settings ""`, is set but empty, and it is
    // rejected here.
    if (parser.isSet("settings")) {
        job.settings = parser.value("settings");
        if (job.settings.isEmpty())
            return Failure{"--settings needs a file"};
    }
    return {};
}

// Fails for a bad combination of options.
Result<> read_options(const QCommandLineParser& parser, CommandLine& line)
{
    // The flag is read as given here, but listening forces it to true further down.
    line.new_instance = parser.isSet("new-instance");
    line.enqueue = parser.isSet("enqueue");
    // When both conflicting options are present, the message names --render.
    if (line.enqueue && (parser.isSet("render") || parser.isSet("listen")))
        return Failure{QString("--enqueue does not go with --%1").arg(parser.isSet("render") ? "render" : "listen")};
    // The render path returns early, so its positional arguments become songs and never files or a
    // device.
    if (parser.isSet("render")) {
        if (parser.isSet("listen"))
            return Failure{"--listen does not go with --render"};
        line.render = true;
        return read_render_options(parser, line.songs, line.job, line.warning);
    }
    // Without --render, the first render-only option found, in list order, is named in the error.
    for (const char* name : render_options)
        if (parser.isSet(name))
            return Failure{QString("--%1 goes with --render SONG").arg(name)};
    const QStringList files = parser.positionalArguments();
    line.listen = parser.isSet("listen");
    // With --listen, the positional argument is the device, so at most one is allowed.
    if (line.listen && files.size() > 1)
        return Failure{QString("Only one DEVICE can be given; got %1.").arg(files.size())};
    if (line.listen && !files.isEmpty())
        line.device = files.first();
    // Files are filled in only when not listening, so `files` and `device` are never both set.
    if (!line.listen) {
        for (const QString& file : files)
            line.files << argument_to_path(file);
    }
    if (line.enqueue && files.isEmpty())
        return Failure{"--enqueue needs a FILE to add"};
    // An explicitly empty device such as `--listen ""` is refused, while no argument at all means
    // the default monitor.
    if (line.listen && line.device.isEmpty() && !files.isEmpty())
        return Failure{"DEVICE must not be empty."};
    // A listening window never hands over to a running one.
    if (line.listen)
        line.new_instance = true;
    return {};
}

// The message becomes "PROG: MESSAGE" followed by a hint to run --help, ending in a newline.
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

    // The name is the last path part of the first argument, so "/usr/bin/velora" gives "velora".
    // With no arguments the application's name is used.
    const QString program =
        arguments.isEmpty() ? QCoreApplication::applicationName() : QString(arguments.first()).section('/', -1);
    // Unknown options or missing option values end the program with usage code 2 before anything
    // else is read.
    if (!parser.parse(arguments)) {
        line.exit = true;
        line.exit_code = 2;
        line.error = usage_error(program, parser.errorText());
        return line;
    }
    // Help is checked before version, and both end with exit code 0. The help text adds render
    // usage and the key map to what the parser lists.
    if (parser.isSet(help)) {
        line.exit = true;
        line.output = parser.helpText() + "\nRendering a video (no window, no sound device):\n  " + program
                      + " --render SONG -o OUT.mp4 [-y] [--quality Q] [--size WxH] [--fps N] [--preset N] [--colors N]"
                        " [--settings FILE]\n  "
                      + program + " --render SONG SONG... -o DIR/ [options as above]\n" + "\nKeys in the main window:\n"
                      + key_map_text();
        return line;
    }
    if (parser.isSet(version)) {
        line.exit = true;
        line.output = QCoreApplication::applicationName() + " " + QCoreApplication::applicationVersion() + "\n";
        return line;
    }
    // On failure the fields read so far stay filled, but exit makes the caller stop before using
    // them.
    if (const Result<> read = read_options(parser, line); !read) {
        line.exit = true;
        line.exit_code = 2;
        line.error = usage_error(program, read.error());
    }
    return line;
}

// Output goes to stdout, while warnings and errors go to stderr in that order. Stdout is flushed
// so the text appears before the program ends or opens its window.
bool print_and_check_exit(const CommandLine& line)
{
    if (!line.output.isEmpty())
        std::fputs(line.output.toLocal8Bit().constData(), stdout);
    if (!line.warning.isEmpty())
        std::fputs(line.warning.toLocal8Bit().constData(), stderr);
    if (!line.error.isEmpty())
        std::fputs(line.error.toLocal8Bit().constData(), stderr);
    std::fflush(stdout);
    return line.exit;
}

// Every argument is converted, the program name included, as parse_command_line() expects it
// first.
QStringList arguments_of(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << path_to_argument(QByteArray(argv[i]));
    return arguments;
}
