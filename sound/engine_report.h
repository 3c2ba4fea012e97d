#ifndef VELORA_SOUND_ENGINE_REPORT_H
#define VELORA_SOUND_ENGINE_REPORT_H

#include "sound/engine.h"

class MainWindow;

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
    bool ok(FMOD_RESULT result, int code, const char* where = "");

    bool failed() const { return code != 0; }

private:
    MainWindow& window;
    const char* action;
    int code = 0;
    // The first failing call's result: the reason shown beside the status.
    FMOD_RESULT first = FMOD_OK;
};

#endif
