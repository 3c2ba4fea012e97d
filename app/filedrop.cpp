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

namespace {

// Shift makes file managers propose a move, and a source told that the files
// moved may delete them; the files are only read here.
void accept_as_copy(QDropEvent* event)
{
    if (event->possibleActions().testFlag(Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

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
            accept_as_copy(drag);
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const SongPaths paths = local_files(drop->mimeData());
        if (paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        accept_as_copy(drop);
        emit files_dropped(paths, drop->modifiers().testFlag(Qt::ShiftModifier));
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
