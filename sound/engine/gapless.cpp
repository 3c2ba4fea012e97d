// Where an MP4's music begins and ends: FFmpeg starts it where the edit list
// says, and the sample table ends it; or iTunes' iTunSMPB tag gives both
// where no edit list took out the encoder's delay.
#include "sound/engine/gapless.h"

#include "sound/engine/demuxer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velora::sound {

namespace {

// How far the sample table's end may lie from the edit list's for the edit
// list to be taken as ending the music there too: a coarse movie timescale
// (QuickTime's 600) rounds by under 2 ms. An edit list that cuts more cuts
// the music itself.
constexpr AVRational rounding_bound{1, 50};

bool is_mp4(const AVFormatContext& format)
{
    return format.iformat && std::strncmp(format.iformat->name, "mov,", 4) == 0;
}

struct Smpb {
    int64_t delay = 0;
    int64_t padding = 0;
    int64_t samples = 0;
};

// iTunSMPB: " 00000000 DDDDDDDD PPPPPPPP SSSSSSSSSSSSSSSS ...", the encoder's
// delay, its padding and the music's samples, in hexadecimal.
bool read_smpb(const AVDictionary* metadata, Smpb& smpb)
{
    const AVDictionaryEntry* e = av_dict_get(metadata, "iTunSMPB", nullptr, 0);
    if (!e)
        return false;
    unsigned delay = 0, padding = 0;
    uint64_t samples = 0;
    if (std::sscanf(e->value, " %*x %x %x %" SCNx64, &delay, &padding, &samples) != 3 || samples == 0
        || samples > uint64_t(INT32_MAX))
        return false;
    smpb = {int64_t(delay), int64_t(padding), int64_t(samples)};
    return true;
}

}

PlayedSpan played_span(const AVFormatContext& format, int stream, int64_t table_end)
{
    PlayedSpan span;
    if (!is_mp4(format))
        return span;
    const AVStream* st = format.streams[stream];
    const int rate = st->codecpar->sample_rate;
    if (rate <= 0 || st->duration == AV_NOPTS_VALUE)
        return span;
    const int64_t origin = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const AVRational samples{1, rate};
    Smpb smpb;
    const bool tagged = read_smpb(format.metadata, smpb) || read_smpb(st->metadata, smpb);
    // Without an edit list the track's duration counts the encoder's delay
    // too; with one, the music alone.
    if (tagged && av_rescale_q(st->duration, st->time_base, samples) >= smpb.samples + smpb.delay / 2) {
        span.begin = origin + av_rescale_q(smpb.delay, samples, st->time_base);
        span.end = span.begin + av_rescale_q(smpb.samples, samples, st->time_base);
        return span;
    }
    const int64_t edit_end = origin + st->duration;
    if (table_end != INT64_MAX && std::llabs(table_end - edit_end) <= av_rescale_q(1, rounding_bound, st->time_base))
        span.end = table_end;
    return span;
}

int64_t sample_table_end(const SourceFile& file, const Demuxer& edited, int64_t first_pts)
{
    if (!is_mp4(*edited.format) || first_pts == AV_NOPTS_VALUE)
        return INT64_MAX;
    AVDictionary* options = nullptr;
    if (av_dict_set(&options, "ignore_editlist", "1", 0) < 0)
        return INT64_MAX;
    Demuxer whole;
    const FMOD_RESULT r = whole.open_container(file, nullptr, &options);
    av_dict_free(&options);
    if (r != FMOD_OK || unsigned(edited.stream) >= whole.format->nb_streams)
        return INT64_MAX;
    const AVStream* table = whole.format->streams[edited.stream];
    if (table->duration <= 0 || table->duration == AV_NOPTS_VALUE)
        return INT64_MAX;
    return first_pts
           + av_rescale_q(table->duration, table->time_base, edited.format->streams[edited.stream]->time_base);
}

}
