#ifndef VELORA_SOUND_MIXMATRIX_H
#define VELORA_SOUND_MIXMATRIX_H

// How a stream's channels reach the device's: the matrix the mixer applies,
// and the fold onto a front pair that both it and the decoder use.

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace velora::sound {

// A stream carries at most 7.1 of its own; more is folded down while decoding.
constexpr int max_stream_channels = 8;
constexpr int max_device_channels = 8;

// Mix of a stream's channels into the device's: mix[out][in].
using MixMatrix = float[max_device_channels][max_stream_channels];

// The weights of each of the layout's channels on a front pair: sides and
// backs at -3 dB on their own side, centres on both, the LFE left out,
// unlabelled channels alternately left and right; scaled so that no sum of
// full-scale inputs clips. `left` and `right` hold layout.nb_channels values.
void fold_to_pair(const AVChannelLayout& layout, double* left, double* right);

// The matrix for a stream of `layout` (at most max_stream_channels) on a
// device of `device_channels`.
void build_mix(const AVChannelLayout& layout, int device_channels, MixMatrix& mix);

}

#endif
