#ifndef VELORA_APP_FILEDROP_H
#define VELORA_APP_FILEDROP_H

#include <QObject>
#include <QString>
#include <QStringList>

class QMimeData;

// Event filter for a window that takes dropped songs: it accepts a drag that
// carries at least one local file (or folder) and announces them all when
// dropped.
// A drag with none (text, a web address) is refused, so the pointer shows
// the no-drop cursor and nothing changes. The window needs acceptDrops.
class FileDropFilter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The local files the data names, in its order; addresses of other
    // schemes are left out.
    static QStringList local_files(const QMimeData* data);

signals:
    void files_dropped(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

#endif
