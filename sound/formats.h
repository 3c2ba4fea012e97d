#ifndef VELORA_SOUND_FORMATS_H
#define VELORA_SOUND_FORMATS_H

// The audio files Velora offers to open: each file name extension (lower
// case, no dot) with a MIME type files of that extension carry, as the
// freedesktop.org shared MIME database names them. An extension appears once
// per MIME type it may be detected as (an .ogg file is audio/ogg, or
// audio/x-vorbis+ogg once its content is sniffed), so the open dialog takes
// each extension once and the desktop entry takes every MIME type.
//
// Every extension here has a row in the engine's format tests; the engine
// probes the content, so a file that is misnamed still opens.
//
// No Qt here: installation scripts and the engine's tests read it too.

namespace velora {

struct AudioFormat {
    const char* extension;
    const char* mime_type;
};

inline constexpr AudioFormat audio_formats[] = {
    {"mp3", "audio/mpeg"},         {"ogg", "audio/ogg"},         {"ogg", "audio/x-vorbis+ogg"}, {"oga", "audio/ogg"},
    {"oga", "audio/x-vorbis+ogg"}, {"opus", "audio/x-opus+ogg"}, {"opus", "audio/ogg"},         {"flac", "audio/flac"},
    {"wav", "audio/x-wav"},        {"wav", "audio/wav"},         {"aac", "audio/aac"},          {"m4a", "audio/mp4"},
};

}

#endif
