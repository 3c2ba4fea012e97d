// `velora --render`: the live window's scene, drawn frame by frame from the
// engine's spectrum at each frame's time, encoded to MP4 beside the song.
#include "render/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/songpath.h"
#include "render/cores.h"
#include "render/cputime.h"
#include "render/framedrawer.h"
#include "render/offlinesound.h"
#include "render/output.h"
#include "render/pipeline.h"
#include "render/progress.h"

namespace {

using Clock = std::chrono::steady_clock;

void print_error(const QString& message)
{
    std::fprintf(stderr, "velora: %s\n", qPrintable(message));
}

// Opens the writer on `file` with the job's video settings; false with the
// reason printed.
bool open_writer(const RenderJob& job, const QByteArray& file, const QString& format, Mp4Writer& writer)
{
    Mp4Writer::Video video;
    video.width = job.size.width();
    video.height = job.size.height();
    video.fps = job.fps;
    video.encoder = job.encoder;
    const QualitySettings quality = quality_settings(job.quality, job.size, job.fps);
    video.crf = job.crf > 0 ? job.crf : quality.crf;
    video.max_rate = job.crf > 0 ? 0 : quality.max_rate;
    video.buffer = job.crf > 0 ? 0 : quality.buffer;
    if (job.bounded_memory) {
        const EncoderThreads threads = encoder_threads(static_cast<long long>(job.size.width()) * job.size.height());
        video.threads = threads.threads;
        video.sliced = threads.sliced;
    }
    if (!writer.open(file, format, job.song, video)) {
        print_error(writer.error());
        return false;
    }
    if (writer.song_duration() <= 0.0) {
        print_error(QString("cannot tell how long %1 is").arg(shown_path(job.song)));
        return false;
    }
    return true;
}

// Reports how a pipeline that did not finish ended, and drops its video.
int abandon(Mp4Writer& writer, const std::atomic<bool>& interrupted)
{
    writer.abandon();
    if (interrupted) {
        std::fprintf(stderr, "\n");
        print_error("interrupted; no file written");
        return render_interrupted;
    }
    if (!writer.error().isEmpty())
        print_error(writer.error());
    return render_failed;
}

}

int render(const RenderJob& job, const std::atomic<bool>& interrupted, RenderTimes* times, bool show_progress,
           const BatchPlace* batch)
{
    const auto start = Clock::now();
    const double process_start = process_cpu_seconds();
    const Result<OutputPath> checked = check_output(job.song, job.output, job.overwrite);
    if (!checked) {
        print_error(checked.error());
        return render_failed;
    }
    const OutputPath& output = *checked;
    // Written beside the target and renamed at the end, so that an
    // interrupted or failed render leaves nothing behind (the part file
    // removes itself) and an existing file is replaced whole or not at all.
    PartFile temporary;
    if (const Result<> created = temporary.create(path_folder(output.target)); !created) {
        print_error(created.error());
        return render_failed;
    }

    auto drawer = std::make_unique<FrameDrawer>(job);
    if (!drawer->error().isEmpty()) {
        print_error(drawer->error());
        return render_failed;
    }
    OfflineSound source;
    const FMOD_RESULT opened = source.open(job.song);
    if (opened != FMOD_OK) {
        print_error(QString("cannot open %1: %2").arg(shown_path(job.song), FMOD_ErrorReason(opened)));
        return render_failed;
    }
    Mp4Writer writer;
    if (!open_writer(job, temporary.path(), output.format, writer))
        return render_failed;
    // The last frame is the one showing the song's last moment.
    const long long frames = std::max<long long>(1, std::llround(std::ceil(writer.song_duration() * job.fps - 1e-6)));

    RenderPipeline pipeline(job, source, writer, frames, interrupted);
    if (!pipeline.set_up(std::move(drawer)))
        return render_failed;
    Progress progress(frames, writer.song_duration(), show_progress, batch);
    if (!pipeline.run(progress) || !writer.finish())
        return abandon(writer, interrupted);
    if (const Result<> replaced = replace_atomically(temporary.path(), output, job.output); !replaced) {
        print_error(replaced.error());
        return render_failed;
    }
    temporary.keep();

    if (times) {
        pipeline.report(*times);
        times->wall = std::chrono::duration<double>(Clock::now() - start).count();
        times->process = process_cpu_seconds() - process_start;
        times->audio = writer.audio_seconds();
        times->encode = times->process - times->spectrum - times->draw - times->convert - times->audio;
        times->frames = frames;
        times->song_seconds = writer.song_duration();
    }
    return 0;
}
