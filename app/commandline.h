#ifndef VELORA_APP_COMMANDLINE_H
#define VELORA_APP_COMMANDLINE_H

#include <QString>
#include <QStringList>

#include "app/songpath.h"
#include "render/batch.h"
#include "render/render.h"

// What the command line asks for. To add an option: a field here, its
// QCommandLineOption in add_options() and its reading in read_options(), both
// in commandline.cpp; `--help` lists it from there.
struct CommandLine {
    // FILE...: songs, folders or playlists to queue and play at start-up, in
    // the order given, as the bytes argv held; empty when none was given.
    SongPaths files;
    // --listen [DEVICE]: listen to a capture device at start-up instead of
    // playing a file; `device` empty for the default output's monitor (or
    // the first device).
    bool listen = false;
    QString device;
    // --new-instance: open a window of its own even when Velora runs already.
    bool new_instance = false;
    // --enqueue (-e): the files join the running window's queue instead of
    // replacing it; without a running window, they are its queue.
    bool enqueue = false;
    // --render SONG [SONG...] and its options: make videos instead of opening
    // a window. `job` holds the options; render_main() gives it each song.
    bool render = false;
    QList<BatchSong> songs;
    RenderJob job;

    // Set when the program is to end before opening a window: print `output`
    // on stdout and `error` on stderr, then exit with exit_code.
    bool exit = false;
    int exit_code = 0;
    QString output;
    QString error;
    // Printed on stderr whether or not the program ends: what the songs'
    // search left out.
    QString warning;
};

// Reads arguments (the first is the program's name), each as
// path_to_argument() made it from argv, so that file names keep their bytes.
// Needs the application object for the program's name and version; prints
// nothing itself.
CommandLine parse_command_line(const QStringList& arguments);
// The arguments of main(), for parse_command_line().
QStringList arguments_of(int argc, char** argv);

// Prints a parse result's output and error texts; true when the program is
// to end with its exit_code.
bool print_and_check_exit(const CommandLine& line);

#endif
