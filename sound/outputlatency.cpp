/*
 * Measures how late the sound server plays this process's output, on libpulse's threaded main
 * loop, and publishes the answer through two atomics that any thread reads. start() launches the
 * loop and schedules first_tick, which creates a timer. Every half second tick() asks a ready
 * context, reconnects a failed one every fourth tick, and publishes none while the context is not
 * good. ask() chains up to three queries: this process's sink inputs; if none is ours, the
 * server's default sink name; then that sink's latency. asking_ keeps one round in flight at a
 * time.
 */
#include "sound/outputlatency.h"

#include <pulse/pulseaudio.h>

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr pa_usec_t ask_every = 500 * PA_USEC_PER_MSEC;
// A server that is not there is looked for again every this many asks.
constexpr int reconnect_every = 4;
// Longer than any output plays late; more is a server's garbage.
constexpr uint64_t longest_usec = 2 * PA_USEC_PER_SEC;

bool ours(const pa_proplist* properties)
{
    static const std::string pid = std::to_string(getpid());
    const char* value = properties ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    return value && pid == value;
}

}

OutputLatency::~OutputLatency()
{
    if (!loop_)
        return;
    // Stops and joins the loop's thread first, so no callback runs while the context and timer are
    // released.
    pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (timer_)
        pa_threaded_mainloop_get_api(loop_)->time_free(timer_);
    pa_threaded_mainloop_free(loop_);
}

bool OutputLatency::start()
{
    if (loop_)
        return true;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return false;
    pa_threaded_mainloop_set_name(loop_, "velora-latency");
    // The first connection is made on libpulse's thread too: finding the
    // server may read files and sockets.
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(loop_), &OutputLatency::first_tick, this);
    // On failure the loop is freed and loop_ cleared, so a later start() tries again.
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        return false;
    }
    return true;
}

double OutputLatency::beyond(double counted) const
{
    const double seconds = double(usec_.load(std::memory_order_relaxed)) / double(PA_USEC_PER_SEC);
    switch (source()) {
    case Source::stream:
        // The stream's figure already holds SDL's buffer: 0.12 s reported with 0.04 s counted
        // gives 0.08 s, and a counted buffer larger than the report gives 0, not a negative delay.
        return std::max(seconds - counted, 0.0);
    case Source::sink:
        return seconds;
    case Source::none:
        break;
    }
    return 0.0;
}

void OutputLatency::first_tick(pa_mainloop_api* api, void* self)
{
    auto* latency = static_cast<OutputLatency*>(self);
    struct timeval now {};
    // The timer is due now, so the first tick, and with it the first connect, runs at once.
    latency->timer_ = api->time_new(api, pa_gettimeofday(&now), &OutputLatency::tick, self);
}

void OutputLatency::tick(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self)
{
    auto* latency = static_cast<OutputLatency*>(self);
    // No context counts as failed; on tick 0, 0 % 4 is 0, so the first tick connects, and later
    // ones retry at ticks 4, 8 and so on, every 2 s.
    const pa_context_state_t state = latency->context_ ? pa_context_get_state(latency->context_) : PA_CONTEXT_FAILED;
    if (state == PA_CONTEXT_READY)
        latency->ask();
    else if (!PA_CONTEXT_IS_GOOD(state) && latency->ticks_ % reconnect_every == 0)
        latency->connect();
    // The state is the one read before any connect above, so a tick that reconnects still
    // publishes none; a context still connecting counts as good and keeps the last answer.
    if (!PA_CONTEXT_IS_GOOD(state))
        latency->publish(Source::none, 0);
    ++latency->ticks_;
    struct timeval next {};
    // Reschedules from now rather than from the due time, so a slow tick pushes the next one back.
    api->time_restart(event, pa_timeval_add(pa_gettimeofday(&next), ask_every));
}

void OutputLatency::connect()
{
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    // A round asked on the old context cannot finish on the new one, so the flag is cleared to let
    // the new context be asked.
    asking_ = false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Velora");
    if (!context_)
        return;
    // Never start a server of our own just to ask it.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

void OutputLatency::ask()
{
    // A server slower than the asks gets one question at a time.
    if (asking_)
        return;
    // Each round starts empty; several sink inputs of ours give their largest buffer_usec +
    // sink_usec, e.g. 40000 + 25000 and 30000 + 50000 give 80000.
    stream_found_ = false;
    stream_usec_ = 0;
    auto on_stream = [](pa_context* context, const pa_sink_input_info* info, int eol, void* self) {
        auto* latency = static_cast<OutputLatency*>(self);
        // A failed listing ends the round without publishing, so the last answer stays.
        if (eol < 0) {
            latency->asking_ = false;
            return;
        }
        if (info && ours(info->proplist)) {
            latency->stream_found_ = true;
            latency->stream_usec_ = std::max<uint64_t>(latency->stream_usec_, info->buffer_usec + info->sink_usec);
        }
        if (!eol)
            return;
        if (latency->stream_found_) {
            latency->publish(Source::stream, latency->stream_usec_);
            latency->asking_ = false;
            return;
        }
        // No stream of ours (the device closed while idle, or a capture):
        // the default sink's own latency.
        auto on_server = [](pa_context* context, const pa_server_info* server, void* self) {
            auto* latency = static_cast<OutputLatency*>(self);
            auto on_sink = [](pa_context*, const pa_sink_info* sink, int eol, void* self) {
                auto* latency = static_cast<OutputLatency*>(self);
                if (sink)
                    latency->publish(Source::sink, sink->latency);
                if (eol)
                    latency->asking_ = false;
            };
            pa_operation* sink =
                server && server->default_sink_name
                    ? pa_context_get_sink_info_by_name(context, server->default_sink_name, on_sink, self)
                    : nullptr;
            // The query goes on without our reference; when it cannot start, the round ends here.
            if (sink)
                pa_operation_unref(sink);
            else
                latency->asking_ = false;
        };
        if (pa_operation* server = pa_context_get_server_info(context, on_server, self))
            pa_operation_unref(server);
        else
            latency->asking_ = false;
    };
    if (pa_operation* streams = pa_context_get_sink_input_info_list(context_, on_stream, this)) {
        // asking_ is set only once the listing has started, so a failed start lets the next tick
        // try again.
        asking_ = true;
        pa_operation_unref(streams);
    }
}

void OutputLatency::publish(Source source, uint64_t usec)
{
    // Capped at longest_usec: a reported 5 s is published as 2 s.
    usec_.store(std::min(usec, longest_usec), std::memory_order_relaxed);
    // Stored after usec_ with release, so a reader that loads source_ with acquire and then usec_
    // sees a value at least this new.
    source_.store(int(source), std::memory_order_release);
}
