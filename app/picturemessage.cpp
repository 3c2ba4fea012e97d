#include "app/picturemessage.h"

#include <QEvent>
#include <QFont>

namespace {

// From the view's top edge, clear of the menu square in the corner.
constexpr int top_margin = 24;

}

PictureMessage::PictureMessage(QWidget* view) : QLabel(view)
{
    setObjectName("picture_message");
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    // Readable over both looks' backgrounds and over the rings.
    setStyleSheet("QLabel { color: white; background: rgba(0, 0, 0, 160); border-radius: 8px; padding: 6px 16px; }");
    QFont big = font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    setFont(big);
    // The pointer's clicks and the wheel go to the picture underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    timer_.setSingleShot(true);
    timer_.setInterval(shown_ms);
    connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
    view->installEventFilter(this);
}

void PictureMessage::show_text(const QString& text, int ms)
{
    setText(text);
    place();
    show();
    raise();
    timer_.start(ms);
}

QString PictureMessage::shown_text() const
{
    return isHidden() ? QString() : text();
}

bool PictureMessage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

void PictureMessage::place()
{
    adjustSize();
    const QWidget* view = parentWidget();
    move((view->width() - width()) / 2, top_margin);
}
