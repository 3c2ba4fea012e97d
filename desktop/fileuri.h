#ifndef VELORA_DESKTOP_FILEURI_H
#define VELORA_DESKTOP_FILEURI_H

#include <QByteArray>
#include <QString>

#include "app/result.h"

// Addresses longer than this are refused before they are parsed: a local
// path is at most 4096 bytes (PATH_MAX), 12 kB once percent-encoded.
constexpr int max_file_uri_length = 64 * 1024;

// The local file that a file: address names, as the file system's bytes
// (%-escapes decoded byte for byte, so a Latin-1 name survives). Fails, with
// a message for the sender, for an address that is too long, not file:, on
// another host, relative (file:songs/x.mp3) or holding %00. Tolerant of characters left unencoded, as some senders leave
// spaces. Addresses from other programs (MPRIS OpenUri, a second Velora) and
// playlists' entries alike.
Result<QByteArray> local_file_from_uri(const QByteArray& uri);
Result<QByteArray> local_file_from_uri(const QString& uri);

// The file: address of a local path, every byte that needs it %-escaped.
QString file_uri_of_path(const QByteArray& path);

#endif
