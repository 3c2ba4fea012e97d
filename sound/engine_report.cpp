/*
 * Logs each failing engine call, adds its code to the operation's sum and, when the report has an
 * action, shows that sum with the first failure's reason.
 */
#include "sound/engine_report.h"

#include <QDebug>

#include "app/mainwindow.h"

bool EngineReport::ok(FMOD_RESULT result, EngineCall call_code, const char* where)
{
    if (result == FMOD_OK)
        return true;
    qDebug("FMOD error %d%s! (%d) %s\n", call_code, where, int(result), FMOD_ErrorString(result));
    if (code == 0)
        first = result;
    code += call_code;
    if (action) {
        window.show_engine_error(code, action);
        window.show_reason(FMOD_ErrorReason(first));
    }
    return false;
}
