// Text handed out to the caller's buffers.
#include "sound/engine/internal.h"

#include <cstring>

namespace velora::sound {

void copy_text(const std::string& text, char* out, int size)
{
    size_t n = std::min(text.size(), size_t(size - 1));
    // Never cut a UTF-8 sequence: back off over its continuation bytes.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}
