#ifndef VELORA_APP_SEEKBAR_H
#define VELORA_APP_SEEKBAR_H

#include <QWidget>

// A thin bar under the picture showing the place in the song; a click or a
// drag asks to seek there. Empty and deaf while the length is unknown. GUI
// thread.
class SeekBar : public QWidget
{
    Q_OBJECT

public:
    explicit SeekBar(QWidget* parent = nullptr);

    // Length below 1 ms: nothing to show or seek in.
    void show_place(qint64 position_ms, qint64 length_ms);
    qint64 position() const { return position_; }
    qint64 length() const { return length_; }
    // The place in the song at x pixels from the bar's left edge.
    qint64 place_at(int x) const;

    QSize sizeHint() const override;

signals:
    void seek_requested(qint64 position_ms);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void seek_to_pointer(QMouseEvent* event);
    qint64 position_ = 0;
    qint64 length_ = -1;
};

#endif
