// The mix matrix and the fold onto a front pair. (libswresample's own matrix
// builder is not usable here: it overruns its stack in the FFmpeg we build
// against.)
#include "sound/engine/mixmatrix.h"

#include <algorithm>
#include <cmath>

namespace velora::sound {

namespace {

// Where a channel of a layout goes when folded onto a front pair: its weight
// on the left and on the right before scaling.
void fold_weights(const AVChannelLayout& layout, int index, double& left, double& right)
{
    left = right = 0.0;
    switch (av_channel_layout_channel_from_index(&layout, unsigned(index))) {
    case AV_CHAN_FRONT_LEFT:
        left = 1.0;
        break;
    case AV_CHAN_FRONT_RIGHT:
        right = 1.0;
        break;
    case AV_CHAN_LOW_FREQUENCY:
    case AV_CHAN_LOW_FREQUENCY_2:
        break;
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_FRONT_LEFT_OF_CENTER:
    case AV_CHAN_WIDE_LEFT:
    case AV_CHAN_TOP_FRONT_LEFT:
    case AV_CHAN_TOP_BACK_LEFT:
        left = M_SQRT1_2;
        break;
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_FRONT_RIGHT_OF_CENTER:
    case AV_CHAN_WIDE_RIGHT:
    case AV_CHAN_TOP_FRONT_RIGHT:
    case AV_CHAN_TOP_BACK_RIGHT:
        right = M_SQRT1_2;
        break;
    case AV_CHAN_NONE:
    case AV_CHAN_UNUSED:
    case AV_CHAN_UNKNOWN:
        if (index % 2 == 0)
            left = 1.0;
        else
            right = 1.0;
        break;
    default:
        left = right = M_SQRT1_2;
        break;
    }
}

}

void fold_to_pair(const AVChannelLayout& layout, double* left, double* right)
{
    const int channels = layout.nb_channels;
    double sum_left = 0.0, sum_right = 0.0;
    for (int c = 0; c < channels; ++c) {
        fold_weights(layout, c, left[c], right[c]);
        sum_left += left[c];
        sum_right += right[c];
    }
    const double scale = 1.0 / std::max(1.0, std::max(sum_left, sum_right));
    for (int c = 0; c < channels; ++c) {
        left[c] *= scale;
        right[c] *= scale;
    }
}

void build_mix(const AVChannelLayout& layout, int device_channels, MixMatrix& mix)
{
    const int in = layout.nb_channels;
    const int out = std::min(device_channels, max_device_channels);
    for (auto& row : mix)
        for (float& v : row)
            v = 0.0f;
    if (in == out) {
        for (int c = 0; c < in; ++c)
            mix[c][c] = 1.0f;
        return;
    }
    if (in == 1) {
        // Mono sounds at full level on the front pair (or the one speaker).
        mix[0][0] = 1.0f;
        if (out > 1)
            mix[1][0] = 1.0f;
        return;
    }
    // Everything else folds down onto the front pair.
    double left[max_stream_channels] = {};
    double right[max_stream_channels] = {};
    fold_to_pair(layout, left, right);
    for (int i = 0; i < in; ++i) {
        if (out == 1) {
            mix[0][i] = float(0.5 * (left[i] + right[i]));
        } else {
            mix[0][i] = float(left[i]);
            mix[1][i] = float(right[i]);
        }
    }
}

}
