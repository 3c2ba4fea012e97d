#ifndef VELORA_TESTS_ASUSER_H
#define VELORA_TESTS_ASUSER_H

#include <QString>

// Root reads and writes any file, so a test row about a file or folder kept
// from its user tests nothing when run as root. Such a row runs again, whole,
// in a new process of the test program as the user nobody.
namespace testuser {

// True when file permissions hold nothing back from this process.
bool privileged();

struct Run {
    bool passed = false;
    QString output;
};

// Runs the current test function's current row again as nobody (setpriv),
// with a home, configuration and runtime folder of its own, and waits for it.
Run current_row_as_nobody();

}

// In a data-driven test function: as root, runs the row as nobody, reports its
// outcome as this row's and returns.
#define RUN_ROW_AS_NOBODY_IF_PRIVILEGED()                                                                              \
    do {                                                                                                               \
        if (testuser::privileged()) {                                                                                  \
            const testuser::Run run_as_nobody = testuser::current_row_as_nobody();                                     \
            QVERIFY2(run_as_nobody.passed, qPrintable(run_as_nobody.output));                                          \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

#endif
