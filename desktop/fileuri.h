#ifndef VELORA_DESKTOP_FILEURI_H
#define VELORA_DESKTOP_FILEURI_H

#include <QString>

// Addresses longer than this are refused before they are parsed: a local
// path is at most 4096 bytes (PATH_MAX), 12 kB once percent-encoded.
constexpr int max_file_uri_length = 64 * 1024;

// The local file that a file:// address names, for addresses that come from
// other programs (MPRIS OpenUri, a second Velora). Returns false, with a
// message for the sender in `error`, for an address that is too long, not
// file://, on another host, relative (file:songs/x.mp3) or holding %00.
// Tolerant of characters left unencoded, as some senders leave spaces.
bool local_file_from_uri(const QString& uri, QString& path, QString& error);

#endif
