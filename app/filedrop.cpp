#include "app/filedrop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "desktop/fileuri.h"

SongPaths FileDropFilter::local_files(const QMimeData* data)
{
    SongPaths paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        // Encoded, the address keeps a name's bytes that toLocalFile() would
        // replace.
        if (const Result<QByteArray> path = local_file_from_uri(url.toEncoded()))
            paths << *path;
    }
    return paths;
}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (local_files(drag->mimeData()).isEmpty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const SongPaths paths = local_files(drop->mimeData());
        if (paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        emit files_dropped(paths);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
