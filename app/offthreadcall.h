#ifndef VELORA_APP_OFFTHREADCALL_H
#define VELORA_APP_OFFTHREADCALL_H

#include <QList>
#include <QObject>
#include <QThread>

#include <memory>
#include <type_traits>
#include <utility>

// Blocking calls (a song's open, a capture's start, a folder's expansion) run
// off the GUI thread, each result handed back on this object's thread. A call
// overtaken by overtake() after it was made still comes back, marked so, for
// its caller to undo what the result holds. Each call has a thread of its
// own: one stuck on a sound server holds no other up.
//
// GUI thread only. wait() (and the destructor) waits for the calls running.
class OffThreadCall : public QObject
{
public:
    explicit OffThreadCall(QObject* parent = nullptr) : QObject(parent) {}
    ~OffThreadCall() override { wait(); }

    // call() runs on a thread of its own; back(result, current) then runs on
    // this object's thread, current false once the call was overtaken.
    template <typename Call, typename Back>
    void run(Call call, Back back)
    {
        using Result = std::invoke_result_t<Call&>;
        auto result = std::make_shared<Result>();
        QThread* thread = QThread::create([call = std::move(call), result]() mutable { *result = call(); });
        thread->setParent(this);
        running_threads << thread;
        const quint64 request = latest;
        connect(thread, &QThread::finished, this, [this, thread, result, request, back = std::move(back)]() mutable {
            running_threads.removeOne(thread);
            thread->deleteLater();
            back(std::move(*result), request == latest);
        });
        thread->start();
    }

    // Marks the calls made so far as overtaken.
    void overtake() { ++latest; }
    bool running() const { return !running_threads.isEmpty(); }
    void wait()
    {
        for (QThread* thread : std::as_const(running_threads))
            thread->wait();
    }

private:
    quint64 latest = 0;
    QList<QThread*> running_threads;
};

#endif
