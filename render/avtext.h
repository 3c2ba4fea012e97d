#ifndef VELORA_RENDER_AVTEXT_H
#define VELORA_RENDER_AVTEXT_H

#include <QString>

// FFmpeg's words for one of its error codes.
QString av_text(int code);

#endif
