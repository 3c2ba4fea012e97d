// OffThreadCall: blocking calls run off the GUI thread, their results handed
// back on it, overtaken ones marked so, and none left running at the end.
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>

#include "app/offthreadcall.h"

namespace {

struct Back {
    int value = 0;
    bool current = false;
    QThread* thread = nullptr;
};

}

class OffThreadCallTest : public QObject
{
    Q_OBJECT
private slots:
    // The result comes back on the owner's thread, after the call ran on
    // another; running() covers the whole way.
    void hands_the_result_back()
    {
        OffThreadCall calls;
        QThread* call_thread = nullptr;
        QList<Back> backs;
        calls.run(
            [&call_thread]() {
                call_thread = QThread::currentThread();
                return 42;
            },
            [&backs](int value, bool current) {
                backs << Back{value, current, QThread::currentThread()};
            });
        QVERIFY(calls.running());
        QTRY_COMPARE(backs.size(), 1);
        QCOMPARE(backs[0].value, 42);
        QVERIFY(backs[0].current);
        QCOMPARE(backs[0].thread, QThread::currentThread());
        QVERIFY(call_thread && call_thread != QThread::currentThread());
        QVERIFY(!calls.running());
    }

    // A call overtaken while it blocks still comes back, marked, so that its
    // caller can undo it; the one that overtook it is current, whichever
    // returns first.
    void marks_overtaken_calls_data()
    {
        QTest::addColumn<bool>("first_returns_first");
        QTest::newRow("in order") << true;
        QTest::newRow("overtaken returns last") << false;
    }
    void marks_overtaken_calls()
    {
        QFETCH(bool, first_returns_first);
        OffThreadCall calls;
        QSemaphore first_gate, second_gate;
        QList<Back> backs;
        auto back = [&backs](int value, bool current) { backs << Back{value, current, nullptr}; };
        calls.run(
            [&first_gate]() {
                first_gate.acquire();
                return 1;
            },
            back);
        calls.overtake();
        calls.run(
            [&second_gate]() {
                second_gate.acquire();
                return 2;
            },
            back);
        (first_returns_first ? first_gate : second_gate).release();
        QTRY_COMPARE(backs.size(), 1);
        (first_returns_first ? second_gate : first_gate).release();
        QTRY_COMPARE(backs.size(), 2);
        for (const Back& b : backs)
            QCOMPARE(b.current, b.value == 2);
    }

    // Going away waits for the calls still running, and hands nothing back.
    void waits_for_running_calls()
    {
        QSemaphore gate;
        std::atomic<bool> returned{false};
        int backs = 0;
        {
            OffThreadCall calls;
            calls.run(
                [&gate, &returned]() {
                    gate.acquire();
                    returned = true;
                    return 0;
                },
                [&backs](int, bool) { ++backs; });
            gate.release();
        }
        QVERIFY(returned);
        QCoreApplication::processEvents();
        QCOMPARE(backs, 0);
    }
};

QTEST_MAIN(OffThreadCallTest)
#include "test_offthreadcall.moc"
