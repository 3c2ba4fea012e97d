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

#endif
