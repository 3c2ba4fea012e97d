/*
 * Swaps Qt's message handler for one that, while a MessageLog lives, appends debug messages to its
 * lines and passes every other message to the handler installed before.
 */
#include "support/messagelog.h"

#include <QtGlobal>

namespace {
MessageLog* active = nullptr;
QtMessageHandler previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (active && type == QtDebugMsg)
        active->lines << message;
    else if (previous)
        previous(type, context, message);
}
}

MessageLog::MessageLog()
{
    active = this;
    previous = qInstallMessageHandler(collect);
}

MessageLog::~MessageLog()
{
    // The previous handler goes back before active is cleared.
    qInstallMessageHandler(previous);
    active = nullptr;
}
