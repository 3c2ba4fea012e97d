#ifndef VELORA_RENDER_OFFLINESOUND_H
#define VELORA_RENDER_OFFLINESOUND_H

#include <QByteArray>

#include "sound/engine/engine.h"

// The engine instance and stream a render's spectra come from, with no
// output device; released with this object.
// Thread: open() and the destructor on one thread; the stream is then read
// by one thread at a time.
struct OfflineSound {
    FMOD_SYSTEM* system = nullptr;
    FMOD_SOUND* sound = nullptr;
    int rate = 0;

    OfflineSound() = default;
    OfflineSound(const OfflineSound&) = delete;
    OfflineSound& operator=(const OfflineSound&) = delete;
    ~OfflineSound();

    // `path`: the file system's bytes.
    FMOD_RESULT open(const QByteArray& path);
};

#endif
