#ifndef VELORA_APP_FILEDROP_H
#define VELORA_APP_FILEDROP_H

#include <QObject>
#include <QString>

class QMimeData;

// Event filter for a window that takes dropped songs: it accepts a drag that
// carries at least one local file and announces the first one when dropped.
// A drag with none (text, a web address) is refused, so the pointer shows
// the no-drop cursor and nothing changes. The window needs acceptDrops.
class FileDropFilter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The first local file the data names, or "".
    static QString first_local_file(const QMimeData* data);

signals:
    void file_dropped(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

#endif
