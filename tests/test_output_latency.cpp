// The output's latency as a private PulseAudio server reports it, taken into
// the window's centring: the server's latency for this process's stream, less
// SDL's buffer, which the engine counts itself.
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "app/mainwindow.h"
#include "sound/outputlatency.h"
#include "support/audiofiles.h"
#include "support/pulse.h"

namespace {

// buffer_usec + sink_usec of this process's sink input as pactl reads them,
// in seconds; -1 when the server lists none of ours.
double server_stream_latency(const testpulse::Server& server)
{
    QProcess pactl;
    pactl.setProcessEnvironment(server.environment());
    pactl.start("pactl", {"list", "sink-inputs"});
    if (!pactl.waitForFinished(10000))
        return -1;
    const QString text = QString::fromUtf8(pactl.readAllStandardOutput());
    for (const QString& block : text.split("Sink Input #")) {
        if (!block.contains(QString("application.process.id = \"%1\"").arg(getpid())))
            continue;
        const QRegularExpressionMatch buffer = QRegularExpression("Buffer Latency: (\\d+) usec").match(block);
        const QRegularExpressionMatch sink = QRegularExpression("Sink Latency: (\\d+) usec").match(block);
        if (buffer.hasMatch() && sink.hasMatch())
            return (buffer.captured(1).toDouble() + sink.captured(1).toDouble()) / 1e6;
    }
    return -1;
}

}

class TestOutputLatency : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void window_takes_the_servers_latency()
    {
        testpulse::Server server({"Null output"});
        QVERIFY2(server.running(), qPrintable(server.error()));
        testpulse::SdlClient sdl(server);
        const QString song = dir.filePath("song.wav");
        QVERIFY(testaudio::write_wav_int16(song, testaudio::sine(440, 0.5, 48000, 20.0, 2), 48000, 2));

        MainWindow w;
        w.animation_timer->stop();
        QCOMPARE(w.result, FMOD_OK);
        w.play_file(song);
        QVERIFY(w.playing);

        // The window asks twice a second. The null sink plays in blocks of
        // up to 2 s, and its latency falls as fast as time passes between
        // them: read the server right after the window took a new answer,
        // the two differ by the time pactl took, unless a block began
        // meanwhile (then the latency rose, and the next answer is taken).
        QTRY_VERIFY_WITH_TIMEOUT(w.read_output_latency() > 0, 10000);
        const double sdl_buffer = double(w.output_buffer_frames) / w.output_rate;
        bool compared = false;
        for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
            const double before = w.read_output_latency();
            QElapsedTimer waited;
            waited.start();
            while (w.read_output_latency() == before && waited.elapsed() < 2000)
                QTest::qWait(2);
            QElapsedTimer asked;
            asked.start();
            const double window_takes = w.read_output_latency();
            const double server_says = server_stream_latency(server);
            const double apart = double(asked.elapsed()) / 1000.0;
            QVERIFY(server_says > 0);
            const double fall = window_takes + sdl_buffer - server_says;
            if (fall < -0.5)
                continue;
            QVERIFY2(fall > -0.005 && fall < apart + 0.020,
                     qPrintable(QString("window %1 s, server %2 s, SDL's buffer %3 s, %4 s apart")
                                    .arg(window_takes)
                                    .arg(server_says)
                                    .arg(sdl_buffer)
                                    .arg(apart)));
            compared = true;
        }
        QVERIFY(compared);
        FMOD_System_Release(w.system);
    }

    // With no stream of ours on the server, the default sink's latency
    // stands in; without a server there is none.
    void sink_without_a_stream_and_none_without_a_server()
    {
        testpulse::Server server({"Null output"});
        QVERIFY2(server.running(), qPrintable(server.error()));
        testpulse::SdlClient client(server);
        OutputLatency latency;
        QVERIFY(latency.start());
        QTRY_COMPARE_WITH_TIMEOUT(latency.source(), OutputLatency::Source::sink, 10000);
        server.kill();
        QTRY_COMPARE_WITH_TIMEOUT(latency.source(), OutputLatency::Source::none, 10000);
        QCOMPARE(latency.beyond(0.01), 0.0);
    }
};

QTEST_MAIN(TestOutputLatency)
#include "test_output_latency.moc"
