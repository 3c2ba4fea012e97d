#ifndef VELORA_APP_MAINWINDOW_H
#define VELORA_APP_MAINWINDOW_H

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QRectF>
#include <QString>
#include <QTextCursor>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/offthreadcall.h"
#include "app/songqueue.h"
#include "sound/engine/engine.h"
#include "visual/look.h"
#include "visual/level.h"
#include "visual/motion.h"
#include "visual/parameters.h"

class QGraphicsEllipseItem;
class QGraphicsItem;
class QGraphicsItemTouch;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsSceneMouseEvent;
class QGraphicsTextItem;
class QLabel;
class QTimer;
class MainWindowForm;
class PictureMessage;
class QueueList;
class SeekBar;
class OutputLatency;
class Settings;
struct QueueBuild;

// The visualiser's window: owns the scene, the engine handles and all visual
// state. Everything runs on the GUI thread; the engine's threads are reached
// only through the engine calls.
//
// State is kept in plain public members so that the slots of every subsystem
// (and the tests) can read it directly.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Live opens the sound engine and runs the animation timer. Offline builds
    // the same scene and frame code with neither: a caller fills `spectrum`
    // and calls draw_animation() for each frame it wants (video rendering).
    enum class Start { live, offline };

    explicit MainWindow(QWidget* parent = nullptr, Start start = Start::live);
    ~MainWindow() override;

    // Animation timer interval for windows built from now on; each program
    // sets its own before it builds its window.
    static int frame_interval_ms;

    // Engine creation used by init_sound_engine(); tests put a failing one here.
    static FMOD_RESULT (*create_sound_system)(FMOD_SYSTEM** system);

    // Asks the user for songs (several may be chosen); returns none on
    // cancel. Tests replace it.
    std::function<QStringList(QWidget* parent)> ask_song_paths;

    // Milliseconds on the frame clock; tests replace it with a clock they drive.
    std::function<qint64()> read_frame_clock;
    // Milliseconds of the music the frame's spectrum shows, for what the
    // picture follows over time (kick onsets, the release): the frame clock,
    // or a render's frame times.
    std::function<double()> read_picture_clock;

    // The screen's refresh rate in Hz, and the seconds by which the output
    // plays later than the engine reckons; tests replace them.
    std::function<double()> read_refresh_rate;
    std::function<double()> read_output_latency;

    // Engine start and reporting.
    void init_sound_engine();
    void show_status(const QString& message);
    // The status "<label>: <subject>", the label in the tone's colour; the
    // status bar renders rich text, so the subject (a path, a device) is
    // escaped. Without a subject, the label alone.
    enum class Tone { ok, error };
    void show_status(Tone tone, const QString& label);
    void show_status(Tone tone, const QString& label, const QString& subject);
    static QString status_text(Tone tone, const QString& label);
    // The red status "Error <code> <action>"; EngineReport (sound/engine_report.h)
    // shows it for failing engine calls.
    void show_engine_error(int code, const char* action);
    // Beside the status: a failing engine call's reason in plain words
    // (FMOD_ErrorReason); the next status clears it.
    void show_reason(const QString& reason);
    // Whether this platform lets a program place its windows (not Wayland,
    // where the compositor decides).
    static bool can_place_windows();

    // Song transport (not a slot).
    void play_file(const QByteArray& path);
    // The open step without the dialog: stops what plays, then takes path as
    // the song ("" counts as a cancelled dialog).
    void begin_open();
    void finish_open(const QByteArray& path);
    // The open key: asks for songs and plays them as dropped ones; the song
    // that plays goes on while asking, and Cancel changes nothing.
    void choose_and_play();
    // The add key: asks for songs and adds them to the queue as enqueue() does.
    void choose_and_add();
    // A channel that ran out by itself: the queue's next song plays, or,
    // after the last with repeat off, "Finished" status, play mark cleared.
    void song_finished();

    // The queue (app/queueplay.cpp): the songs that play one after another.
    SongQueue queue;
    // Plays the queue's song at `index` (into queue.songs()) by the open and
    // play buttons' path, and has the one after it decoded ahead.
    void play_queue_entry(int index);
    // Expansion done: the songs replace the queue (and play, if asked), or
    // with none to play, a red status and nothing changes.
    void queue_built(const QueueBuild& build, bool play);
    // The frame's check for the join the engine made to the next song: the
    // window takes the new song's details within the frame that hears it.
    void follow_channel_song();
    // The song set to follow the playing one without a gap, if any, and
    // its place in the queue (set while it opens, too).
    FMOD_SOUND* next_sound = nullptr;
    int next_index = -1;
    // The opens of a song to follow; one overtaken is dropped.
    OffThreadCall next_opens;
    // A song to follow has been opened off the GUI thread; `current`: not
    // overtaken meanwhile.
    void next_opened(FMOD_RESULT opened, FMOD_SOUND* following, bool current);
    // Sets (or clears) the song that follows the current one in the engine,
    // after a move or a change of mode.
    void queue_next_sound();
    void release_next_sound();
    // The open and play buttons' path for `path`, leaving the queue as it is.
    void start_song(const QByteArray& path);
    // The queue/resume setting: the queue and the place in it are kept at
    // quit and brought back at a start without songs (app/resume.h).
    bool resume_queue = true;
    // The songs replace the queue and the one at index is opened at position,
    // paused, so that play goes on from there.
    void resume_from(const SongPaths& songs, int index, qint64 position);
    // "Title — Artist (3/12) — Velora", the place only with two songs or more.
    void update_window_title(const QByteArray& path);

    // The queue on screen (app/queueedit.cpp): the list over the picture,
    // shown and hidden by Q, and the edits it and the desktop's track list
    // make.
    QueueList* queue_list = nullptr;
    void toggle_queue_list();
    // Esc: hides the list if it shows, else leaves full screen.
    void step_back();
    // Takes a song out of the queue; the playing one gives way to the song
    // that followed it, or after the last, playback stops.
    void remove_from_queue(int row);
    // Moves a song to another row.
    void reorder_queue(int from, int to);
    // Files, folders and playlists, expanded off the GUI thread, join the
    // queue before `row` (at the end for -1) instead of replacing it; with
    // `play`, the first of them plays.
    void add_to_queue(const SongPaths& inputs, int row = -1, bool play = false);

    // Position and details of the current song.
    qint64 position_ms();
    void update_time_label();
    // "1:23 / 4:56" (h:mm:ss from an hour on); "" for an unknown length.
    static QString time_text(qint64 position_ms, qint64 length_ms);
    // "m:ss", or "h:mm:ss" from an hour on.
    static QString clock_text(qint64 ms);
    // Length and tags of the stream just opened.
    void read_song_details();
    // The window title of the song at path that plays (its tags, else its
    // file name); bare "Velora" for "".
    void show_title(const QByteArray& path);
    // The level the channel plays at: 0 while muted.
    double effective_volume() const;
    void apply_volume();
    void show_volume();
    void show_settings_window();
    // A stored "open" that is not shown at start (Wayland): the status bar
    // names the key instead, and the window stays stored as open.
    void hint_settings_window();
    // At start, for a stored "open": beside this window without taking the
    // focus where windows can be placed (true: it emits Settings::placed),
    // else the hint.
    bool open_settings_at_start(bool stored_open);
    // Makes the settings window (hidden) and ties its boxes to this window.
    // A live window makes it as it starts; an offline one draws frames
    // without it, and tests of the boxes call this.
    void build_settings_window();
    // Shows the values in effect in the settings window's boxes, relaying
    // nothing back; after any change that did not come from the boxes.
    void show_parameters_in_settings();
    // Every value to its start-up default: parameters, presets, colours, volume.
    void restore_defaults();
    // "Audio files (*.mp3 ...);;All files (*)", from the table of formats.
    static QString open_dialog_filter();

    // Listening: the rings follow a capture device instead of a song
    // (app/listen.cpp). `input` is the source chosen: "" for songs, else a
    // capture device's name.
    QStringList capture_devices();
    // Starts listening to `input` if it names a device that is there; a
    // device that is missing puts the songs back, saying so in the status.
    void start_input();
    // --listen: device, or "" for the default output's monitor (else the
    // first device); a device that is not there is reported as missing.
    void listen_at_start(const QString& device);
    // Leaves listening for songs, ending a capture that runs or starts.
    void return_to_songs();
    // The device listening has lost: red status, back to songs.
    void capture_ended();
    // Lists "Songs" and the devices in the settings window's Input box.
    void show_inputs();

    // Scales the scene to fill the view, keeping its aspect.
    void fit_scene_to_view();

    // Visual parameters and presets.
    void reset_visual_parameters();
    void reset_colors();
    // The pens and brushes the window starts with (fuller than reset_colors').
    void start_up_colors();
    void mark_color_preset_button(int p);
    void mark_preset_button(int p);

    bool playing;
    bool paused;
    bool fullscreen;

    FMOD_SYSTEM* system;
    FMOD_SOUND* sound;
    FMOD_CHANNEL* channel;
    FMOD_RESULT result;

    QLabel* status_label;
    // The reason of the red status beside it; empty otherwise.
    QLabel* reason_label;
    // "Ctrl+Comma: settings" where the settings window was not shown at start.
    QLabel* hint_label;
    // Elapsed and total time, at the status bar's right.
    QLabel* time_label;
    // What the time label was last built from: the whole seconds played and
    // the length, or -1 when it shows no song's time.
    std::pair<qint64, qint64> shown_time{-1, -1};
    // "Repeat all", "Shuffle": the queue's modes while they are on, before the time.
    QLabel* mode_label = nullptr;
    void show_queue_modes();
    // Short messages over the picture: volume, modes, seeks, presets.
    PictureMessage* picture_message = nullptr;
    // Under the picture: the place in the song, seeking by click or drag.
    SeekBar* seek_bar = nullptr;
    // The wheel over the picture: 5 % a notch; a touchpad's finer steps add
    // up to notches.
    void turn_wheel(int angle_delta);
    int wheel_rest = 0;
    QTimer* position_timer;
    // The song ran out by itself and has not been started again.
    bool finished;
    qint64 song_length_ms;
    QString song_title;
    QString song_artist;
    QString song_album;
    // The track number of the song's tags, 0 when they have none.
    int song_track = 0;
    // Folder of the last song opened; the open dialog starts there.
    QString last_folder;
    double volume;
    bool muted;
    int spectrum_size;
    // The song's path, as the file system's bytes.
    QByteArray song_path;
    // A song was opened, dropped or given; until then song_path is the
    // placeholder and the status bar says how to get one.
    bool song_chosen = false;
    QString input;
    // A capture feeds `channel` (playing and paused keep their meaning).
    bool listening;
    // A capture is being opened off the GUI thread; see start_listening().
    bool listen_starting;

    // The visual parameter record; visual/parameters.h lists its fields.
    double bass_peak;
    double bass_circle_radius;
    double bass_segments_radius_min;
    double bass_segments_radius_amplifier;
    int bass_segments;
    int kick_segment;
    double kick_circle_radius;
    double bass_amplifier;
    double kick_amplifier;
    double bass_treshold;
    double kick_treshold;
    double guitar_peak;
    double guitar_circle_radius;
    double guitar_segments_radius_min;
    double guitar_segments_radius_amplifier;
    int guitar_segments;
    double guitar_amplifier;
    double guitar_treshold;
    int guitar_first_bin;
    double high_peak;
    double high_circle_radius;
    double high_segments_radius_min;
    double high_segments_radius_amplifier;
    int high_segments;
    double high_amplifier;
    double high_treshold;
    int high_first_bin;

    QColor bass_pen_color;
    QColor bass_brush_color;
    QColor guitar_pen_color;
    QColor guitar_brush_color;
    QColor high_pen_color;
    QColor high_brush_color;

    // The options of the settings window's Look group (visual/look.h).
    LookOptions look;
    // Shows look in the scene and the window: background, menu and
    // frame-rate colours, the full-screen status bar and frame.
    void apply_look();
    // From the frame's spectrum to what the rings show (visual/motion.h).
    PictureMotion motion;
    // Each ring's gain with the adaptive loudness (visual/level.h).
    AdaptiveLevel level;

    float pi;
    QGraphicsTextItem* fps_text;
    QElapsedTimer frame_clock;
    int last_frame_time;
    int frame_time;
    // The rate fps_text shows; above any rate (1000 at most) until a frame sets one.
    quint32 shown_frame_rate = ~0u;
    // Kept across frames: a cursor made for each new rate was an allocation.
    QTextCursor fps_cursor;
    QList<QGraphicsEllipseItem*> bass_ring;
    QList<QGraphicsEllipseItem*> guitar_ring;
    QList<QGraphicsEllipseItem*> high_ring;
    QGraphicsScene* scene;
    float* spectrum;
    QTimer* animation_timer;

    // The spectrum at the moment the frame is seen (app/framemoment.cpp).
    // sound/picture_offset_ms: positive shows older sound, within
    // sound/spectrumtiming.h's limits.
    int picture_offset_ms = 0;
    // Takes (clamped) and shows in the settings window a picture offset.
    void apply_picture_offset(int ms);
    // The frame clock at the last tick, and how long its paint came after it.
    qint64 frame_tick_ms = 0;
    qint64 paint_lag_ms = 0;
    void note_paint();
    // Frames after the frame being heard on which this frame's spectrum is
    // centred.
    int spectrum_lead();
    // The output's rate and SDL's buffer in frames, once the engine runs.
    int output_rate = 48000;
    int output_buffer_frames = 0;

    // Everything the dots' places, sizes and colours follow (the rings are
    // built once), as the last frame that placed them saw it. A frame whose
    // inputs are the same leaves the dots alone: paused or idle, placing them
    // was most of the frame slot's work.
    struct DotInputs {
        std::vector<float> spectrum;
        VisualParameterValues parameters{};
        std::array<QColor, 6> colors;
        std::array<double, AdaptiveLevel::rings> gains{};
        double reach = 0.0;
        bool edit_mode = false;
        bool kick = false;
        double kick_value = 0.0;
        bool same_as(const MainWindow& w) const;
        void take(const MainWindow& w);
    };
    DotInputs placed_dots;
    // Frames in a row that left the dots alone, counted until the scene gets
    // its index (see draw_animation).
    int still_frames = 0;
    static constexpr int still_frames_before_index = 25;
    // The rings, edit handles and peak markers from the spectrum and the
    // parameters (draw_animation's work when something changed); returns the
    // scene area of what it moved or restyled, where each was and now is.
    QRectF place_dots();

    // Scene area changed outside the frame since the last one (menu, marks):
    // the next frame asks for its repaint with its own.
    QRectF changed_outside_frame;
    void repaint_with_next_frame(const QGraphicsItem* item);
    // mark_button (menu/buttonmarks.h), repainted with the next frame.
    void mark_menu_button(QGraphicsRectItem* button, bool on);

    QGraphicsItemTouch* edit_button_touch;
    QGraphicsRectItem* edit_button;
    QGraphicsItemTouch* bass_handle_touch;
    QGraphicsEllipseItem* bass_handle;
    QGraphicsItemTouch* bass_marker_touch;
    QGraphicsEllipseItem* bass_marker;
    QGraphicsItemTouch* guitar_handle_touch;
    QGraphicsEllipseItem* guitar_handle;
    QGraphicsItemTouch* guitar_marker_touch;
    QGraphicsEllipseItem* guitar_marker;
    QGraphicsItemTouch* high_handle_touch;
    QGraphicsEllipseItem* high_handle;
    QGraphicsItemTouch* high_marker_touch;
    QGraphicsEllipseItem* high_marker;
    QGraphicsItemTouch* preset_button_1_touch;
    QGraphicsRectItem* preset_button_1;
    QGraphicsItemTouch* preset_button_2_touch;
    QGraphicsRectItem* preset_button_2;
    QGraphicsItemTouch* preset_button_3_touch;
    QGraphicsRectItem* preset_button_3;
    QGraphicsItemTouch* color_preset_button_1_touch;
    QGraphicsRectItem* color_preset_button_1;
    QGraphicsItemTouch* color_preset_button_2_touch;
    QGraphicsRectItem* color_preset_button_2;
    QGraphicsItemTouch* color_preset_button_3_touch;
    QGraphicsRectItem* color_preset_button_3;
    QGraphicsItemTouch* fullscreen_button_touch;
    QGraphicsRectItem* fullscreen_button;
    QGraphicsItemTouch* open_button_touch;
    QGraphicsRectItem* open_button;
    QGraphicsItemTouch* play_button_touch;
    QGraphicsRectItem* play_button;
    QGraphicsItemTouch* stop_button_touch;
    QGraphicsRectItem* stop_button;

    int preset;
    int color_preset;
    bool edit_mode;
    double drag_x;
    double drag_y;

    MainWindowForm* ui;

    // The settings window, kept so that the user can bring it back; none in
    // an offline window until build_settings_window().
    Settings* settings;
    // The settings window counts as open, though hidden: it was closed by
    // quitting rather than by the user, or not shown at start (Wayland).
    bool settings_left_open = false;

public slots:
    void draw_animation();
    void play_song();
    void open_file();
    void set_bass_circle_radius(qreal circle_radius);
    void set_bass_segments_radius_min(qreal segments_radius_min);
    void set_bass_segments_radius_amplifier(qreal segments_radius_amplifier);
    void set_kick_segment(int segment);
    void set_kick_circle_radius(qreal circle_radius);
    void set_bass_amplifier(qreal amplifier);
    void set_kick_amplifier(qreal amplifier);
    void set_bass_treshold(qreal treshold);
    void set_kick_treshold(qreal treshold);
    void set_guitar_circle_radius(qreal circle_radius);
    void set_guitar_segments_radius_min(qreal segments_radius_min);
    void set_guitar_segments_radius_amplifier(qreal segments_radius_amplifier);
    void set_guitar_amplifier(qreal amplifier);
    void set_guitar_treshold(qreal treshold);
    void interaction_menu_highlight_on();
    void interaction_menu_highlight_off();
    void interaction_menu_edit_toggle();
    void interaction_menu_edit_move1(QGraphicsSceneMouseEvent* e);
    void interaction_menu_edit_move2(QGraphicsSceneMouseEvent* e);
    void interaction_menu_edit_move3(QGraphicsSceneMouseEvent* e);
    void interaction_menu_edit_press1(QGraphicsSceneMouseEvent* e);
    void interaction_menu_edit_press2(QGraphicsSceneMouseEvent* e);
    void interaction_menu_edit_press3(QGraphicsSceneMouseEvent* e);
    void interaction_menu_edit_release1(QGraphicsSceneMouseEvent* e);
    void interaction_menu_edit_release2(QGraphicsSceneMouseEvent* e);
    void interaction_menu_edit_release3(QGraphicsSceneMouseEvent* e);
    void interaction_menu_toggle_preset_1(QGraphicsSceneMouseEvent* e);
    void interaction_menu_toggle_preset_2(QGraphicsSceneMouseEvent* e);
    void interaction_menu_toggle_preset_3(QGraphicsSceneMouseEvent* e);
    void interaction_menu_toggle_color_preset_1(QGraphicsSceneMouseEvent* e);
    void interaction_menu_toggle_color_preset_2(QGraphicsSceneMouseEvent* e);
    void interaction_menu_toggle_color_preset_3(QGraphicsSceneMouseEvent* e);
    void interaction_menu_open_file_pressed(QGraphicsSceneMouseEvent* e);
    void interaction_menu_fullscreen_pressed(QGraphicsSceneMouseEvent* e);
    void interaction_menu_play_pressed(QGraphicsSceneMouseEvent* e);
    void interaction_menu_stop_pressed(QGraphicsSceneMouseEvent* e);

    // Added after the menu's slots, which keep their places in the meta-object.
    // Each does what its on-scene button or key does, with the same status
    // messages, marks and engine calls, whether the menu is open or not.
    void open_and_play(const QByteArray& path);
    void toggle_play();
    void stop_song();
    void open_song();
    void seek_by(qint64 delta_ms);
    void seek_to(qint64 position_ms);
    // 0 to 1; unmutes.
    void set_volume(double v);
    void change_volume(int delta_percent);
    void toggle_mute();
    void toggle_fullscreen();
    void leave_fullscreen();
    // "" for songs, else a capture device's name: the Input box's choice.
    void choose_input(const QString& device);
    // The L key: songs to the last device listened to (else the first one),
    // or back to songs.
    void toggle_listen();
    // One option of the Look group, by its index in look_settings.
    void set_look_option(int index, int value);

    // Files, folders and playlists, expanded off the GUI thread, replace the
    // queue; with `play`, its first song plays. One plain file takes the open
    // button's path at once. A build still under way is cancelled; the
    // status counts the songs found meanwhile.
    void open_queue(const SongPaths& inputs, bool play = true);
    // The same inputs added at the end of the queue (add_to_queue()): what
    // plays goes on; with nothing playing, the first song added plays.
    void enqueue(const SongPaths& inputs);
    // N and P: the next or previous song in the queue; P more than 3 s into
    // a song starts it over. The place moves at once; the song starts with
    // the next frame, so a burst of moves starts only the last.
    void next_song();
    void previous_song();
    // R: off, all, one; and shuffle on or off. Each says its new mode in the
    // status bar for two seconds.
    void cycle_repeat();
    void set_repeat(SongQueue::Repeat repeat);
    void toggle_shuffle();
    void set_shuffle(bool on);
    // Ctrl+=, Ctrl+- and the settings window: a new picture offset, said
    // over the picture.
    void set_picture_offset(int ms);
    void change_picture_offset(int delta_ms);

signals:
    // Playing, paused, stopped or finished changed.
    void playback_changed();
    // A new stream was opened: length, title and artist may differ.
    void song_changed();
    void volume_changed();
    void seeked(qint64 position_ms);
    void input_changed();
    // The queue, its place or its modes changed: next and previous, repeat
    // and shuffle may differ.
    void queue_changed();
    void fullscreen_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The queue build under way, if any; `build_watch` follows it.
    std::shared_ptr<struct QueueBuildTask> building;
    bool build_plays = true;
    // Builds whose songs join the queue rather than replace it, in the
    // order asked: each before `row` (-1: at the end).
    struct PendingAdd {
        std::shared_ptr<struct QueueBuildTask> task;
        int row = -1;
        bool play = false;
    };
    QList<PendingAdd> adding;
    void watch_adds();
    QTimer* build_watch = nullptr;
    void start_build_watch();
    // Shows the count found so far, takes the finished build, and hands the
    // tags read since to the queue.
    void watch_build();
    void cancel_build();
    void watch_builds();
    // The songs join the queue; see add_to_queue().
    void queue_added(const QueueBuild& build, int row, bool play);
    // Builds whose threads still read tags, and the queue id of the song
    // their next tags belong to.
    struct TagRead {
        std::shared_ptr<struct QueueBuildTask> task;
        quint64 next_id = 0;
    };
    QList<TagRead> tag_reads;
    void follow_tags(const std::shared_ptr<struct QueueBuildTask>& task, quint64 first_id);
    void take_tags();
    void cancel_tag_reads();
    // The songs replace the queue; their tags are read off the GUI thread.
    void replace_queue(const SongPaths& songs);
    // After rows moved, came or went: the song to follow is found again by
    // its id, and the title's place shown.
    void follow_queue_rows();
    quint64 next_song_id = 0;
    void connect_queue_list();
    // A move in the queue whose song starts with the next frame.
    QTimer* move_start = nullptr;
    void move_in_queue(int index);
    // Counts moves in the queue, so that the skip past a broken song is
    // dropped when the user moved meanwhile; and the broken songs in a row.
    quint64 queue_move = 0;
    int broken_in_row = 0;
    // The step after a song failed to open: the next one in two seconds, or
    // the end of the queue.
    void skip_broken_song();
    // "Finished": nothing more plays until the user starts it.
    void end_queue();
    // Play after "Finished" with several songs: the queue from its first song.
    void replay_queue();

    // Asks the sound server for the output's latency, where SDL plays
    // through one (app/framemoment.cpp).
    void follow_output_latency();
    std::unique_ptr<OutputLatency> output_latency;
    // The one place the picture offset's message is shown.
    void show_picture_offset();

    void start_listening();
    // A start's outcome, back on the GUI thread; `current`: not overtaken.
    void listening_started(FMOD_RESULT result, FMOD_CHANNEL* capture, bool current);
    // Ends a capture (running, paused or being opened); no status.
    void end_capture();
    // The capture device last listened to this session or stored.
    QString last_device;
    // Capture starts, one at a time; one overtaken by a later choice is undone.
    OffThreadCall listen_starts;

    // Clean full screen: the status bar shows for a while on a new status or
    // with the pointer at the bottom edge, then hides again.
    void show_status_bar_briefly();
    QTimer* status_bar_timer = nullptr;
    // A move of the pointer within 2 pixels of the view's bottom edge.
    bool pointer_at_bottom(QEvent* event) const;

    void install_keys();
    // Scene composition: view set-up, items and their overlays.
    void compose_scene();
    void build_ring(QList<QGraphicsEllipseItem*>& ring, int n, double radius);
    // The live window's frame asks its viewport to repaint scene area `changed`.
    void repaint_scene_area(const QRectF& changed);
    // Only a live window repaints: an offline one is drawn from other threads.
    bool repaints_view = false;
    void connect_overlays();
    // Wires the settings window's signals to the parameter slots.
    void connect_settings(Settings* window);
};

#endif
