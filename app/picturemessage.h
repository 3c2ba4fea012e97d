#ifndef VELORA_APP_PICTUREMESSAGE_H
#define VELORA_APP_PICTUREMESSAGE_H

#include <QLabel>
#include <QTimer>

// A short message over the picture, such as "Volume 70 %" or "Repeat: all":
// centred near the top of the view it is given, shown for two seconds, in
// the window and in clean full screen alike. A new message replaces the one
// shown and starts the two seconds again. GUI thread.
class PictureMessage : public QLabel
{
    Q_OBJECT

public:
    static constexpr int shown_ms = 2000;

    // A child of view (the graphics view's viewport), following its size.
    explicit PictureMessage(QWidget* view);

    // Shown for shown_ms, or for ms when a message needs longer in sight.
    void show_text(const QString& text, int ms = shown_ms);
    // The message in view, "" once it has gone.
    QString shown_text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QTimer timer_;
};

#endif
