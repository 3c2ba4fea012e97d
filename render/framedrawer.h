#ifndef VELORA_RENDER_FRAMEDRAWER_H
#define VELORA_RENDER_FRAMEDRAWER_H

#include <QImage>
#include <QString>

#include <memory>

class MainWindow;
struct RenderJob;

// Draws frames of the live window's scene, without a window or engine:
// each frame from a spectrum, at the job's size and frame rate.
//
// Threads: made (and destroyed) on the thread that owns the application
// object, since its scene lives in widgets; then used by one thread at a
// time, which may be another: draw() touches only this drawer's own scene
// and posts nothing that has to run. Drawers on different threads share
// nothing.
class FrameDrawer
{
public:
    FrameDrawer(const RenderJob& job);
    ~FrameDrawer();

    // Why the job's settings could not be used; empty when they were.
    const QString& error() const { return error_; }

    // The spectrum array's length (the live window's).
    int spectrum_size() const;
    // Values of the short spectrum for kick onsets that follow the
    // spectrum's (0 unless the look detects onsets).
    int onset_values() const;
    // Whether frames must be drawn in order by one drawer: the look follows
    // the music over time (kick onsets, the release, the adaptive loudness).
    bool needs_frame_order() const;
    // The rate the spectra are taken at: the kick onsets' bands are in Hz.
    void set_sample_rate(int rate);
    // Draws the next frame from spectrum (spectrum_size() values, then
    // onset_values() more) into image, which must have the job's size and
    // QImage::Format_RGB32.
    void draw(const float* spectrum, QImage& image);

    MainWindow& window() { return *window_; }

private:
    std::unique_ptr<MainWindow> window_;
    int fps_;
    long long frames_drawn_ = 0;
    QString error_;
};

#endif
