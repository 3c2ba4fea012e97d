#ifndef VELORA_APP_FILEDROP_H
#define VELORA_APP_FILEDROP_H

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/songpath.h"

class QMimeData;

// Event filter for a window that takes dropped songs: it accepts a drag that
// carries at least one local file (or folder) and announces them all when
// dropped.
// A drag with none (text, a web address) is refused, so the pointer shows
// the no-drop cursor and nothing changes. With Shift held at the drop, the
// files are to be added rather than replace. The window needs acceptDrops.
class FileDropFilter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The local files the data names, in its order, as the file system's
    // bytes (a name that is not UTF-8 comes %-escaped); addresses of other
    // schemes or hosts are left out.
    static SongPaths local_files(const QMimeData* data);

signals:
    void files_dropped(const SongPaths& paths, bool add);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

#endif
