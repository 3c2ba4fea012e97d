#ifndef VELORA_SOUND_ENGINE_H
#define VELORA_SOUND_ENGINE_H

// Velora's sound engine: a flat C-style interface over FFmpeg (decoding),
// SDL2 (output) and FFTW3 (spectrum).
//
// Handles are opaque tokens, checked on every call and never dereferenced by
// the caller: a null, forged, released, stopped or reused handle yields a
// failure result and changes nothing.
//
// Threads: every call below is made from one controlling thread (the GUI
// thread), unless its own contract names other threads. The engine decodes on
// threads of its own and mixes in SDL's audio callback; neither ever calls
// back into the caller, and no call waits for a decoder.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FMOD_SYSTEM FMOD_SYSTEM;
typedef struct FMOD_SOUND FMOD_SOUND;
typedef struct FMOD_CHANNEL FMOD_CHANNEL;
typedef struct FMOD_CREATESOUNDEXINFO FMOD_CREATESOUNDEXINFO;

typedef int FMOD_BOOL;
typedef unsigned int FMOD_MODE;
typedef unsigned int FMOD_INITFLAGS;
typedef int FMOD_CHANNELINDEX;

// Result codes. 0 is success; every failure is a code of our own in 1..95.
typedef enum {
    FMOD_OK = 0,
    FMOD_ERR_INVALID_HANDLE = 1,      // null, stale, released or forged handle
    FMOD_ERR_INVALID_PARAM = 2,       // an argument out of its range
    FMOD_ERR_UNINITIALIZED = 3,       // the system has not been initialised
    FMOD_ERR_INITIALIZED = 4,         // the system was initialised already
    FMOD_ERR_MEMORY = 5,              // out of memory
    FMOD_ERR_OUTPUT_INIT = 6,         // no audio output device could be opened
    FMOD_ERR_FILE_NOTFOUND = 7,       // the file does not exist
    FMOD_ERR_FILE_ACCESS = 8,         // the file exists but cannot be read
    FMOD_ERR_FILE_EMPTY = 9,          // the file holds no data
    FMOD_ERR_FILE_NOT_REGULAR = 10,   // the path names a directory or device
    FMOD_ERR_FORMAT = 11,             // not an audio file we can decode
    FMOD_ERR_NO_AUDIO_STREAM = 12,    // a media file without an audio stream
    FMOD_ERR_DECODER = 13,            // the decoder could not be set up
    FMOD_ERR_CHANNEL_ALLOC = 14,      // all channels are in use
    FMOD_ERR_UNSUPPORTED = 15,        // mode or extra info we do not support
    FMOD_ERR_THREAD = 16,             // an engine thread could not be started
    FMOD_ERR_FILE_EOF = 17,           // a read found the end of the stream
    FMOD_ERR_CHANNEL_BUSY = 18,       // the stream is playing on a channel
    FMOD_ERR_TAGNOTFOUND = 19,        // the stream carries no such tag
    FMOD_ERR_RECORD = 20,             // the capture device could not be opened
    FMOD_ERR_RECORD_NODRIVERS = 21,   // there is no capture device at all
    FMOD_ERR_RECORD_BUSY = 22,        // a capture runs already on this system
    FMOD_ERR_RECORD_DISCONNECTED = 23 // the captured device went away
} FMOD_RESULT;

// Units of a channel position.
typedef enum {
    FMOD_TIMEUNIT_MS = 1, // milliseconds
    FMOD_TIMEUNIT_PCM = 2 // frames at the output rate
} FMOD_TIMEUNIT;

// What moves a system's positions on.
typedef enum {
    FMOD_CLOCK_DEVICE = 0, // the output device, in real time
    FMOD_CLOCK_MANUAL = 1  // FMOD_System_Mix only; the device plays silence
} FMOD_CLOCKSOURCE;

#define FMOD_INIT_NORMAL 0x00000000u
// Init opens no audio device: streams decode at 48000 Hz for FMOD_Sound_ReadData
// and FMOD_Sound_GetSpectrumAt, and cannot be played (FMOD_ERR_UNSUPPORTED).
#define FMOD_INIT_NO_OUTPUT 0x00010000u
#define FMOD_SOFTWARE 0x00000040u
#define FMOD_CHANNEL_FREE (-1)

typedef enum {
    FMOD_DSP_FFT_WINDOW_RECT = 0,
    FMOD_DSP_FFT_WINDOW_TRIANGLE = 1,
    FMOD_DSP_FFT_WINDOW_HAMMING = 2,
    FMOD_DSP_FFT_WINDOW_HANNING = 3,
    FMOD_DSP_FFT_WINDOW_BLACKMAN = 4,
    FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS = 5
} FMOD_DSP_FFT_WINDOW;

// A fixed English text for every code; "Unknown error." outside 0..95.
// Any thread; pure.
const char* FMOD_ErrorString(FMOD_RESULT result);

// The same code's reason in plain words for the window and --render, e.g.
// "file not found" (lower case, no full stop); "an unknown engine error"
// outside the codes above. Any thread; pure.
const char* FMOD_ErrorReason(FMOD_RESULT result);

// Creates an engine instance (not yet playing anything). Controlling thread.
FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM** system);

// Opens the default audio output (SDL2) with up to maxchannels channels.
// Fails with FMOD_ERR_OUTPUT_INIT when no device can be opened. Once no
// channel has been playing unpaused for 2 s, the engine closes the device, so
// that nothing wakes for silence, and opens it again in the same format, on a
// thread of its own, when a channel is to be heard; until it is open, that
// channel's position stands still. No call waits for that open. Controlling
// thread; waits for its own open, up to 1 s for a device that a release is
// still closing, and for a release's hand-back of SDL's audio under way.
FMOD_RESULT FMOD_System_Init(FMOD_SYSTEM* system, int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata);

// Stops every channel, frees every stream and closes the device; the handle is
// stale afterwards. Decoders still busy are told to quit and end on their own,
// and a device being opened again is closed once open. Controlling thread;
// waits at most for one audio callback.
FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* system);

// Opens and probes a file (zero-terminated UTF-8 path) as a stream that is
// decoded while it plays. The file stays open: every play reads the file
// checked here. A path that is not a regular file is refused without being
// opened for reading (FMOD_ERR_FILE_NOT_REGULAR); a rate outside 1 Hz..768 kHz
// or more than 255 channels is FMOD_ERR_FORMAT. Any thread; blocks on file I/O
// for the probe, without holding the engine's lock, so that a worker can open
// the next song while the controlling thread's calls go on.
FMOD_RESULT FMOD_System_CreateStream(FMOD_SYSTEM* system, const char* name_or_data, FMOD_MODE mode,
                                     FMOD_CREATESOUNDEXINFO* exinfo, FMOD_SOUND** sound);

// Plays a stream from its beginning on a free channel. If its path names a
// FIFO, device or directory by now, the channel ends at once. Controlling
// thread; never waits for a decoder or for the device to open.
FMOD_RESULT FMOD_System_PlaySound(FMOD_SYSTEM* system, FMOD_CHANNELINDEX channelid, FMOD_SOUND* sound, FMOD_BOOL paused,
                                  FMOD_CHANNEL** channel);

// The output device's sample rate, speaker channels and buffer length in
// frames; any pointer may be null. Controlling thread.
FMOD_RESULT FMOD_System_GetOutputFormat(FMOD_SYSTEM* system, int* rate, int* channels, int* buffer_frames);

// The name of SDL's audio driver that the output plays through ("pulseaudio",
// "pipewire", "alsa", "dummy", ...) as zero-terminated text cut to namelen
// bytes; "" without an output. Controlling thread.
FMOD_RESULT FMOD_System_GetOutputDriver(FMOD_SYSTEM* system, char* name, int namelen);

// Times the device asked for audio of a playing channel that was not decoded
// yet, since Init. Controlling thread; wait-free.
FMOD_RESULT FMOD_System_GetUnderruns(FMOD_SYSTEM* system, unsigned int* underruns);

// Time the audio callback has spent mixing, and the audio it has produced,
// both in seconds since Init (neither grows while the device is closed).
// Controlling thread.
FMOD_RESULT FMOD_System_GetCallbackLoad(FMOD_SYSTEM* system, double* busy_seconds, double* audio_seconds);

// The stream's length, from its container's duration (0 when the container
// does not say); FMOD_TIMEUNIT_PCM counts frames at the output rate.
// Controlling thread; wait-free with respect to the audio callback.
FMOD_RESULT FMOD_Sound_GetLength(FMOD_SOUND* sound, unsigned int* length, FMOD_TIMEUNIT lengthtype);

// Copies the stream's tag `name` ("title", "artist", ... as FFmpeg names the
// container's or the audio stream's metadata, case-insensitive) as
// zero-terminated UTF-8, cut at a character boundary to fit valuelen bytes.
// FMOD_ERR_TAGNOTFOUND (and an empty value) when it has none. Controlling
// thread; wait-free with respect to the audio callback.
FMOD_RESULT FMOD_Sound_GetTag(FMOD_SOUND* sound, const char* name, char* value, int valuelen);

// Chooses the system's clock. On FMOD_CLOCK_MANUAL the device is paused (and
// closed as idle) and the mixer runs only when FMOD_System_Mix is called, so a
// test can step playback frame by frame; FMOD_CLOCK_DEVICE (the default)
// resumes the device.
// FMOD_ERR_CHANNEL_BUSY while any channel is in use. Controlling thread; waits
// at most for one audio callback.
FMOD_RESULT FMOD_System_SetClockSource(FMOD_SYSTEM* system, FMOD_CLOCKSOURCE source);

// On the manual clock: mixes the next `frames` (1..16384) frames as the device
// callback would, into buffer (interleaved floats in the device's format; null
// to discard them), then moves the clock on by as many frames: a channel's
// position then counts every frame it has had mixed. First waits, up to 10 s,
// until each channel's stream has ended or has that much decoded and the
// largest spectrum window's reach (8192 frames) beyond.
// FMOD_ERR_UNSUPPORTED on the device clock. Controlling thread; waits for the
// decoders.
FMOD_RESULT FMOD_System_Mix(FMOD_SYSTEM* system, float* buffer, int frames);

// Number of streams created and not yet released. Controlling thread.
FMOD_RESULT FMOD_System_GetStreamCount(FMOD_SYSTEM* system, int* count);

// Stops the stream's channel, if any, and frees the stream. Controlling
// thread; waits at most for one audio callback, never for its decoder.
FMOD_RESULT FMOD_Sound_Release(FMOD_SOUND* sound);

// Reads the stream's decoded audio without playing it: interleaved floats at
// the output rate in the stream's own channels, from its beginning on the
// first read. FMOD_ERR_FILE_EOF with *read 0 at the end; FMOD_ERR_CHANNEL_BUSY
// while the stream plays. Any thread but the GUI's, as it waits (woken by the
// decoder as it writes) until the decoder has the audio, which can take as
// long as decoding does.
// It holds the engine's lock only to copy, so other calls go on meanwhile; if
// the stream is played, stopped or released during the wait, it returns what
// it has read.
FMOD_RESULT FMOD_Sound_ReadData(FMOD_SOUND* sound, void* buffer, unsigned int lenbytes, unsigned int* read);

// Amplitude spectrum of the stream around frame `position` (at the output
// rate, from its beginning) without playing it: the same transform, scale and
// windows as FMOD_Channel_GetSpectrum, whose window is centred on the frame
// being heard; frames before the start or past the end count as silence.
// Reads the stream as FMOD_Sound_ReadData does, so positions that only grow
// are cheapest; one more than about 0.3 s back decodes again from the
// beginning. FMOD_ERR_CHANNEL_BUSY while the stream plays. Any thread but the
// GUI's (one at a time per engine): it waits for the decoder, without holding
// the engine's lock.
FMOD_RESULT FMOD_Sound_GetSpectrumAt(FMOD_SOUND* sound, unsigned int position, float* spectrumarray, int numvalues,
                                     int channeloffset, FMOD_DSP_FFT_WINDOW windowtype);

// True from the play call until the stream's last frame has been heard, paused
// or not; a channel that ran out stays valid and answers false.
// FMOD_ERR_OUTPUT_INIT, *isplaying true, while the unpaused channel waits for
// the device and the engine's last try to open it again failed (it tries every
// 2 s, and at once after a play, pause, resume or seek).
// Controlling thread; wait-free with respect to the audio callback.
FMOD_RESULT FMOD_Channel_IsPlaying(FMOD_CHANNEL* channel, FMOD_BOOL* isplaying);
// Controlling thread; wait-free with respect to the audio callback.
FMOD_RESULT FMOD_Channel_GetPaused(FMOD_CHANNEL* channel, FMOD_BOOL* paused);
// Pauses or resumes where it stands, fading over a few milliseconds.
// Controlling thread; wait-free with respect to the audio callback, and never
// waits for the device to open.
FMOD_RESULT FMOD_Channel_SetPaused(FMOD_CHANNEL* channel, FMOD_BOOL paused);
// Silences the channel at once; its handle is stale afterwards. Controlling
// thread; waits at most for one audio callback, never for the decoder.
FMOD_RESULT FMOD_Channel_Stop(FMOD_CHANNEL* channel);

// Moves the channel to position from the stream's beginning, paused or not
// (it stays as it was); what is heard and the spectrum come from there within
// one device buffer, fading in over a few milliseconds. A position at or past
// the end (by the container's duration) ends the channel there. Controlling
// thread; waits at most for one audio callback, never for the decoder, and
// decodes the new position on the decoder's thread.
// FMOD_ERR_UNSUPPORTED on a capture channel; FMOD_ERR_THREAD when no decoder
// thread could start, and the channel has stopped (its handle is stale).
FMOD_RESULT FMOD_Channel_SetPosition(FMOD_CHANNEL* channel, unsigned int position, FMOD_TIMEUNIT postype);

// Channel gain, 0.0 to 1.0 (1.0 on a new channel), applied after the spectrum
// is taken; the mixer ramps to it at most 1/512 of full scale per frame, so a
// change does not click. Controlling thread; wait-free with respect to the
// audio callback.
FMOD_RESULT FMOD_Channel_SetVolume(FMOD_CHANNEL* channel, float volume);
// The volume last set. Controlling thread; wait-free with respect to the audio
// callback.
FMOD_RESULT FMOD_Channel_GetVolume(FMOD_CHANNEL* channel, float* volume);

// The frame being heard now by the device clock (the callback's time plus the
// device's buffering), from the stream's beginning. Controlling thread;
// wait-free with respect to the audio callback.
FMOD_RESULT FMOD_Channel_GetPosition(FMOD_CHANNEL* channel, unsigned int* position, FMOD_TIMEUNIT postype);

// Queues `sound` to follow the channel's stream without a gap: it starts
// decoding now, and its first frame is mixed on the frame after the
// channel's last one, resampled to the device rate like any stream, pause,
// volume and spectrum carrying on across the join (the spectrum's window
// reads both streams). From the join on, the channel plays `sound`: its
// position counts from `sound`'s beginning once the join is heard, and
// IsPlaying stays true. A null sound takes the queued one off; queueing
// replaces it. A stream queued elsewhere moves here. FMOD_ERR_CHANNEL_BUSY
// for a stream that plays; FMOD_ERR_UNSUPPORTED on a capture channel.
// Controlling thread; waits at most for one audio callback, never for a decoder.
FMOD_RESULT FMOD_Channel_QueueSound(FMOD_CHANNEL* channel, FMOD_SOUND* sound);

// The stream being heard on the channel now: the one queued with
// FMOD_Channel_QueueSound once its first frame is heard, the one before until
// then (its handle stale if it was released). Controlling thread; wait-free
// with respect to the audio callback.
FMOD_RESULT FMOD_Channel_GetCurrentSound(FMOD_CHANNEL* channel, FMOD_SOUND** sound);

// Capture. Devices are SDL2's capture devices, PulseAudio and PipeWire
// monitors ("Monitor of ...") included; id 0 is the default output's monitor
// when the sound server names one. Ids are places in the current list, which
// follows devices plugged in or removed.

// Number of capture devices now (while a capture or the output device opens,
// as listed before it). Controlling thread; does not wait on the sound server
// (SDL keeps the list).
FMOD_RESULT FMOD_System_GetRecordNumDrivers(FMOD_SYSTEM* system, int* numdrivers);

// Device id's name as zero-terminated UTF-8, cut to namelen bytes on a
// character boundary. Controlling thread; does not wait on the sound server.
FMOD_RESULT FMOD_System_GetRecordDriverInfo(FMOD_SYSTEM* system, int id, char* name, int namelen);

// Starts capturing from device id onto a free channel and returns it: its
// spectrum is that of the captured sound (the newest frames), its position
// the frames captured while not paused; pause stops taking in sound, stop
// ends the capture. Nothing captured is played. A device that goes away ends
// the channel (IsPlaying false; FMOD_ERR_RECORD_DISCONNECTED names that).
// One capture per system: FMOD_ERR_RECORD_BUSY while one runs, lost or not,
// or is being opened.
// Any one thread at a time (a worker, so that the controlling thread need not
// wait): waits for the sound server to open the device, holding up no other
// call meanwhile; FMOD_System_Release waits for the open to finish, and
// FMOD_System_RecordStop made meanwhile has nothing to stop yet.
FMOD_RESULT FMOD_System_RecordStart(FMOD_SYSTEM* system, int id, FMOD_CHANNEL** channel);

// Ends the running capture, if any (FMOD_OK when none runs); its channel
// handle is stale afterwards. Controlling thread; waits at most for one
// capture buffer while SDL closes the device.
FMOD_RESULT FMOD_System_RecordStop(FMOD_SYSTEM* system);

// The running capture's rate, channels and buffer length in frames; any
// pointer may be null. FMOD_ERR_RECORD when no capture runs. Controlling
// thread; wait-free.
FMOD_RESULT FMOD_System_GetRecordFormat(FMOD_SYSTEM* system, int* rate, int* channels, int* buffer_frames);

// Amplitude spectrum of the channel's own signal around the sample being heard
// now: numvalues (a power of two, 64..8192) bins from an FFT of 2 x numvalues
// samples of speaker channel channeloffset, bin k at k x rate / (2 x numvalues)
// Hz, a sine of peak amplitude a reading a in its bin. On a capture channel the
// window ends at the newest frame captured. The first call for a size
// plans its transform (a few milliseconds). Controlling thread.
FMOD_RESULT FMOD_Channel_GetSpectrum(FMOD_CHANNEL* channel, float* spectrumarray, int numvalues, int channeloffset,
                                     FMOD_DSP_FFT_WINDOW windowtype);

// The same spectrum with its window centred `offset` (frames at the output
// rate, or milliseconds) after the frame being heard now; a negative offset
// takes older sound. The window reads what the channel's ring holds: about
// 0.4 s behind the frame being heard and what is decoded ahead of it (up to
// about 0.8 s); frames beyond either count as silence. A capture takes
// negative offsets only. Controlling thread.
FMOD_RESULT FMOD_Channel_GetSpectrumOffset(FMOD_CHANNEL* channel, int offset, FMOD_TIMEUNIT offsettype,
                                           float* spectrumarray, int numvalues, int channeloffset,
                                           FMOD_DSP_FFT_WINDOW windowtype);

#ifdef __cplusplus
}
#endif

#endif
