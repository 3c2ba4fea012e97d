// Build-time helper: copies a template, putting the MIME types of the audio
// format table where it says. The desktop entry and the metainfo are made
// from this, so they list exactly what the open dialog offers, and the
// playlists Velora reads (app/playlist.h). Not inode/directory, though Velora
// plays folders: some desktops would then open every folder with it.
//
//   fill_mime_types IN OUT
//   @VELORA_MIME_TYPES@  -> "audio/mpeg;audio/ogg;..." (desktop entry MimeType=)
//   @VELORA_MEDIATYPES@  -> one <mediatype> element a line (AppStream <provides>)

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sound/formats.h"

namespace {

std::vector<std::string> mime_types()
{
    // .m3u and .m3u8 (two names for one type), and .pls.
    std::vector<std::string> types{"audio/x-mpegurl", "audio/mpegurl", "audio/x-scpls"};
    for (const auto& format : velora::audio_formats) {
        const std::string type = format.mime_type;
        bool seen = false;
        for (const auto& t : types)
            seen = seen || t == type;
        if (!seen)
            types.push_back(type);
    }
    return types;
}

void replace_all(std::string& text, const std::string& key, const std::string& value)
{
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: fill_mime_types IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "fill_mime_types: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();

    std::string list;
    std::string elements;
    for (const auto& type : mime_types()) {
        list += type + ";";
        elements += "    <mediatype>" + type + "</mediatype>\n";
    }
    replace_all(text, "@VELORA_MIME_TYPES@", list);
    replace_all(text, "@VELORA_MEDIATYPES@\n", elements);

    std::ofstream out(argv[2]);
    out << text;
    if (!out) {
        std::cerr << "fill_mime_types: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
