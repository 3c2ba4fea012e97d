#include "render/avtext.h"

extern "C" {
#include <libavutil/error.h>
}

QString av_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}
