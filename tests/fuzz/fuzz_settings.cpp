// Stored settings of any bytes: the reader falls back to the defaults for
// what is bad, and every value it keeps lies within its range.
#include <QApplication>
#include <QFile>
#include <QSettings>

#include <cstdint>
#include <cstdlib>

#include <unistd.h>

#include "app/mainwindow.h"
#include "app/storedsettings.h"
#include "settings/livesettings.h"
#include "visual/parameters.h"

namespace {

// Builds the application and window once per process on the first call, so every input loads over
// whatever earlier inputs left in the same window.
MainWindow& window()
{
    static MainWindow* w = [] {
        // Set before the QApplication exists, as Qt picks its platform when the application is
        // constructed; offscreen needs no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "fuzz_settings";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        // Quiet: each bad value is one warning line.
        qSetMessagePattern("%{if-critical}%{message}%{endif}");
        return new MainWindow(nullptr, MainWindow::Start::offline);
    }();
    return *w;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MainWindow& w = window();
    const char* tmp = getenv("TMPDIR");
    const QString path =
        QString("%1/velora-fuzz-settings-%2.ini").arg(tmp ? tmp : "/tmp").arg(QCoreApplication::applicationPid());
    {
        // The file closes at the end of this block, so every byte is on disk before QSettings
        // reads the path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    QSettings file(path, QSettings::IniFormat);
    StoredSettings stored;
    stored.load(w, file);
    // Each live setting that maps to a visual parameter must read back within its own minimum and
    // maximum; the negated comparison also traps on NaN.
    for (const LiveSetting& setting : live_settings) {
        const VisualParameter* parameter = find_visual_parameter(setting.parameter);
        if (!parameter)
            continue;
        const double value = parameter->get(w);
        if (!(value >= setting.minimum && value <= setting.maximum))
            __builtin_trap();
    }
    // Volume is checked on its own, in 0..1, again catching NaN.
    if (!(w.volume >= 0.0 && w.volume <= 1.0))
        __builtin_trap();
    (void)read_visual_settings(w, path);
    unlink(QFile::encodeName(path).constData());
    return 0;
}
