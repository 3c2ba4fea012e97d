#ifndef VELORA_SOUND_OUTPUTLATENCY_H
#define VELORA_SOUND_OUTPUTLATENCY_H

#include <atomic>
#include <cstdint>

struct pa_context;
struct pa_mainloop_api;
struct pa_threaded_mainloop;
struct pa_time_event;

// How late the sound server plays what the engine hands to SDL, as
// PulseAudio (or PipeWire's Pulse server) reports it: for this process's
// stream (the sink input whose application.process.id is ours), its
// buffer_usec plus sink_usec; without one, the default sink's latency.
//
// Kept out of the engine: SDL owns the stream, and only a Pulse server can
// say this, so the engine stays free of libpulse. Asked twice a second on
// libpulse's own thread; a server that goes away or comes back is followed.
class OutputLatency
{
public:
    enum class Source { none, stream, sink };

    OutputLatency() = default;
    ~OutputLatency();
    OutputLatency(const OutputLatency&) = delete;
    OutputLatency& operator=(const OutputLatency&) = delete;

    // Starts asking; never waits for the server. False when libpulse's thread
    // could not start. GUI thread.
    bool start();

    // Seconds the sound is heard later than the engine reckons, the engine
    // counting `counted` seconds (SDL's buffer) itself: the stream's latency
    // includes that buffer, the sink's does not; 0 without an answer. Any
    // thread; wait-free.
    double beyond(double counted) const;
    // What the last answer came from. Any thread; wait-free.
    Source source() const { return Source(source_.load(std::memory_order_acquire)); }

private:
    // libpulse's thread.
    static void first_tick(pa_mainloop_api* api, void* self);
    static void tick(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    void connect();
    void ask();
    void publish(Source source, uint64_t usec);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* timer_ = nullptr;
    int ticks_ = 0;
    bool asking_ = false;
    uint64_t stream_usec_ = 0;
    bool stream_found_ = false;

    std::atomic<int> source_{int(Source::none)};
    std::atomic<uint64_t> usec_{0};
};

#endif
