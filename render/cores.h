#ifndef VELORA_RENDER_CORES_H
#define VELORA_RENDER_CORES_H

// How many threads each part of a render gets, from the cores this process
// may run on. Thread: any.

// The cores this process may run on (taskset, containers), as libx264 counts them.
int usable_cores();

// Drawing threads when the job leaves it to us.
int default_draw_threads();

// Threads for the conversion of one picture, with `workers` drawing threads.
int conversion_threads(int workers);

// AAC encoders for a transcoded song's audio when the job leaves it to us.
int default_audio_threads();

// How libx264 spreads its work over its threads for pictures of `pixels`.
struct EncoderThreads {
    int threads = 0;     // 0: as many as libx264 sees fit for the cores
    bool sliced = false; // the threads share each picture instead of taking one each
};

// A picture per thread, as many as libx264 would take but no more than fit
// a budget (each holds pictures of its own); where fewer than a few fit,
// slices of one picture, which hold far less but encode more slowly.
EncoderThreads encoder_threads(long long pixels);

#endif
