#ifndef VELORA_SOUND_ENGINE_REPORT_H
#define VELORA_SOUND_ENGINE_REPORT_H

#include "sound/engine/engine.h"

class MainWindow;

// The code each engine call site adds to its operation's error code: a power
// of two, so that the sum shown names the calls. Two sites share a value only
// where they never report in the same operation.
enum EngineCall : int {
    CreateSystemCall = 1,           // init_sound_engine: FMOD_System_Create
    InitSystemCall = 2,             // init_sound_engine: FMOD_System_Init
    CreateStreamCall = 4,           // play_file: FMOD_System_CreateStream
    PlaySoundCall = 8,              // play_file: FMOD_System_PlaySound
    GetPausedCall = 16,             // toggle_play: FMOD_Channel_GetPaused
    ResumeCall = 32,                // toggle_play: FMOD_Channel_SetPaused(0)
    PauseCall = 64,                 // toggle_play: FMOD_Channel_SetPaused(1)
    StopCall = 128,                 // stop_song: FMOD_Channel_Stop
    StopBeforeOpenCall = 128,       // begin_open: FMOD_Channel_Stop
    StopForCaptureCall = 128,       // choose_input: FMOD_Channel_Stop of the song
    StopCaptureCall = 128,          // end_capture: FMOD_System_RecordStop
    IsPlayingBeforeOpenCall = 256,  // begin_open: FMOD_Channel_IsPlaying
    IsPlayingInFrameCall = 256,     // draw_animation: FMOD_Channel_IsPlaying
    SeekCall = 512,                 // seek_to: FMOD_Channel_SetPosition
    SetVolumeCall = 1024,           // apply_volume: FMOD_Channel_SetVolume
    CountCaptureDevicesCall = 2048, // toggle_listen: FMOD_System_GetRecordNumDrivers
    StartCaptureCall = 2048,        // listening_started: FMOD_System_RecordStart's outcome
    CaptureLostCall = 4096,         // capture_ended: the capture device disconnected
};

// Reports the failing engine calls of one operation. Each failing call writes
// its debug line "FMOD error <code><where>! (<result>) <engine's text>" and
// adds its code to the operation's; the window's status then shows the red
// "Error <sum> <action>", so two failing calls of codes 4 and 8 read
// "Error 12". Each code is a power of two, so the sum names the calls.
class EngineReport
{
public:
    // action follows the code in the status ("during play..."); null for an
    // operation that reports its failures in debug lines only.
    EngineReport(MainWindow& window, const char* action) : window(window), action(action) {}

    // True when result is FMOD_OK; otherwise reports the call as above.
    // where, if given, names the operation in the debug line (" in openfile()").
    bool ok(FMOD_RESULT result, EngineCall code, const char* where = "");

    bool failed() const { return code != 0; }
    // The first failing call's reason in plain words.
    const char* reason() const { return FMOD_ErrorReason(first); }

private:
    MainWindow& window;
    const char* action;
    int code = 0;
    // The first failing call's result: the reason shown beside the status.
    FMOD_RESULT first = FMOD_OK;
};

#endif
