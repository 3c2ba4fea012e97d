#ifndef VELORA_RENDER_QUALITY_H
#define VELORA_RENDER_QUALITY_H

#include <QSize>
#include <QString>

// `--quality low|normal|high`: a constant quality (libx264's CRF) with a
// rate cap (x264's VBV maximum rate and buffer), so that busy passages never
// run past the cap.
enum class Quality { low, normal, high };

struct QualitySettings {
    int crf = 0;
    long long max_rate = 0; // bits per second
    long long buffer = 0;   // bits
};

// The CRF and cap for a video of `size` at `fps`.
QualitySettings quality_settings(Quality quality, QSize size, int fps);

// "low", "normal" or "high"; false for anything else.
bool quality_from_name(const QString& name, Quality& quality);

#endif
