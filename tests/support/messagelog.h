#ifndef VELORA_TESTS_MESSAGELOG_H
#define VELORA_TESTS_MESSAGELOG_H

#include <QStringList>

// Collects qDebug output while it lives.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    QStringList lines;
};

#endif
