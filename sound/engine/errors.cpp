/*
 * Turns engine result codes into text, through two switches over the same set of codes.
 * FMOD_ErrorString gives a full technical sentence for each code. FMOD_ErrorReason gives a short
 * lower-case phrase with no final period. Both return string literals, which have static storage,
 * so a caller may keep the pointer and never frees it. Codes with no case fall through to a
 * generic answer; only FMOD_ErrorString separates the range 0 to 95 from other values.
 */
#include "sound/engine/engine.h"

const char* FMOD_ErrorString(FMOD_RESULT result)
{
    // There is no default, so a value with no case leaves the switch and reaches the range check
    // below.
    switch (result) {
    case FMOD_OK:
        return "No errors.";
    case FMOD_ERR_INVALID_HANDLE:
        return "Invalid handle: null, stale, released or unknown.";
    case FMOD_ERR_INVALID_PARAM:
        return "An invalid parameter was passed.";
    case FMOD_ERR_UNINITIALIZED:
        return "The sound system has not been initialized.";
    case FMOD_ERR_INITIALIZED:
        return "The sound system has already been initialized.";
    case FMOD_ERR_MEMORY:
        return "Not enough memory.";
    case FMOD_ERR_OUTPUT_INIT:
        return "No audio output device could be opened.";
    case FMOD_ERR_FILE_NOTFOUND:
        return "File not found.";
    case FMOD_ERR_FILE_ACCESS:
        return "The file could not be read (permission denied or read error).";
    case FMOD_ERR_FILE_EMPTY:
        return "The file is empty.";
    case FMOD_ERR_FILE_NOT_REGULAR:
        return "The path is not a regular file.";
    case FMOD_ERR_FORMAT:
        return "Unsupported or unrecognised audio format.";
    case FMOD_ERR_NO_AUDIO_STREAM:
        return "The file contains no audio stream.";
    case FMOD_ERR_DECODER:
        return "The audio decoder could not be started.";
    case FMOD_ERR_CHANNEL_ALLOC:
        return "All channels are in use.";
    case FMOD_ERR_UNSUPPORTED:
        return "Unsupported mode or option.";
    case FMOD_ERR_THREAD:
        return "An engine thread could not be started.";
    case FMOD_ERR_FILE_EOF:
        return "The end of the stream was reached.";
    case FMOD_ERR_CHANNEL_BUSY:
        return "The stream is playing on a channel.";
    case FMOD_ERR_TAGNOTFOUND:
        return "The stream has no such tag.";
    case FMOD_ERR_RECORD:
        return "The capture device could not be opened.";
    case FMOD_ERR_RECORD_NODRIVERS:
        return "No capture device is available.";
    case FMOD_ERR_RECORD_BUSY:
        return "A capture is already running.";
    case FMOD_ERR_RECORD_DISCONNECTED:
        return "The capture device was disconnected.";
    }
    // An unlisted value from 0 through 95 is reported as reserved. A negative value, or one above
    // 95, is reported as unknown.
    if (result >= 0 && result <= 95)
        return "Reserved error code.";
    return "Unknown error.";
}

// Each listed code gets a phrase in lower case with no final period, unlike FMOD_ErrorString's
// sentences.
const char* FMOD_ErrorReason(FMOD_RESULT result)
{
    switch (result) {
    case FMOD_OK:
        return "no error";
    case FMOD_ERR_INVALID_HANDLE:
        return "nothing is open or playing";
    case FMOD_ERR_INVALID_PARAM:
        return "a value out of range (a fault in Velora)";
    case FMOD_ERR_UNINITIALIZED:
        return "the sound system did not start";
    case FMOD_ERR_INITIALIZED:
        return "the sound system was started twice (a fault in Velora)";
    case FMOD_ERR_MEMORY:
        return "not enough memory";
    case FMOD_ERR_OUTPUT_INIT:
        return "no sound output: no audio device could be opened";
    case FMOD_ERR_FILE_NOTFOUND:
        return "file not found";
    case FMOD_ERR_FILE_ACCESS:
        return "permission denied";
    case FMOD_ERR_FILE_EMPTY:
        return "an empty file, not a song";
    case FMOD_ERR_FILE_NOT_REGULAR:
        return "not a regular file: a folder, a FIFO, a device or a socket";
    case FMOD_ERR_FORMAT:
        return "not an audio file, or a format Velora cannot play";
    case FMOD_ERR_NO_AUDIO_STREAM:
        return "the file holds no sound";
    case FMOD_ERR_DECODER:
        return "the song's sound could not be decoded";
    case FMOD_ERR_CHANNEL_ALLOC:
        return "too many sounds at once";
    case FMOD_ERR_UNSUPPORTED:
        return "not possible for this input";
    case FMOD_ERR_THREAD:
        return "the system refused to start a sound thread";
    case FMOD_ERR_FILE_EOF:
        return "the end of the song";
    case FMOD_ERR_CHANNEL_BUSY:
        return "the song is in use";
    case FMOD_ERR_TAGNOTFOUND:
        return "the song has no such tag";
    case FMOD_ERR_RECORD:
        return "the device could not be opened";
    case FMOD_ERR_RECORD_NODRIVERS:
        return "no device to listen to: no microphone or monitor found";
    case FMOD_ERR_RECORD_BUSY:
        return "already listening to a device";
    case FMOD_ERR_RECORD_DISCONNECTED:
        return "the device was unplugged, or the sound server stopped";
    }
    // Every unlisted value ends here, including those that FMOD_ErrorString calls reserved.
    return "an unknown engine error";
}
