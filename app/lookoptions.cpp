// The Look group's options in the window: the dark background and the clean
// full screen. The kick and motion options act in the frame (app/frame.cpp).
#include "app/mainwindow.h"

#include <QEvent>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QStatusBar>
#include <QTimer>

#include "app/mainwindowform.h"
#include "app/seekbar.h"
#include "menu/buttonmarks.h"
#include "settings/settings.h"

namespace {

// The form's margins around the view, restored when full screen ends.
constexpr int view_margin = 11;
// How long a status shows in a clean full screen.
constexpr int status_bar_ms = 3000;

// The windows' colours on the dark look: greys a step above the picture's
// background, so the status bar reads as apart from the picture.
QPalette dark_palette()
{
    QPalette palette;
    const QColor window(40, 40, 44), base(28, 28, 31), text(230, 230, 230), disabled(130, 130, 130);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Highlight, QColor(70, 110, 190));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, QColor(70, 70, 76));
    palette.setColor(QPalette::Midlight, QColor(55, 55, 60));
    palette.setColor(QPalette::Mid, QColor(34, 34, 38));
    palette.setColor(QPalette::Dark, QColor(20, 20, 22));
    palette.setColor(QPalette::Shadow, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

}

void MainWindow::set_look_option(int index, int value)
{
    if (index < 0 || index >= int(look_settings.size()))
        return;
    const LookSetting& setting = look_settings[size_t(index)];
    if (value < setting.minimum || value > setting.maximum)
        return;
    look.*setting.member = value;
    apply_look();
}

void MainWindow::apply_look()
{
    const bool dark = look.dark();
    scene->setBackgroundBrush(QBrush(look_background(look)));
    // The whole window and the settings window; the light look keeps the
    // desktop's own colours.
    const QPalette palette = dark ? dark_palette() : QPalette();
    setPalette(palette);
    // A render's window has no settings window.
    if (settings)
        settings->setPalette(palette);
    fps_text->setDefaultTextColor(dark ? QColor(255, 255, 255, 155) : QColor(0, 0, 0, 155));
    // The grey buttons' and the menu square's fills are black on the light
    // background: they turn white on the dark one. The coloured ones show on both.
    const QColor grey_fill = dark ? QColor(255, 255, 255, 55) : QColor(0, 0, 0, 55);
    for (QGraphicsRectItem* button : {edit_button, preset_button_1, preset_button_2, preset_button_3})
        button->setBrush(grey_fill);
    // Marks take the background's colour when set; those set before follow it now.
    for (QGraphicsRectItem* button :
         {edit_button, preset_button_1, preset_button_2, preset_button_3, color_preset_button_1, color_preset_button_2,
          color_preset_button_3, fullscreen_button, open_button, play_button, stop_button})
        remark_button(button);
    // The margins the render draws come from the scene's background; the
    // window's shows around the view.
    ui->graphicsView->viewport()->update();

    const bool clean = fullscreen && look.clean_full_screen();
    ui->graphicsView->setFrameShape(clean ? QFrame::NoFrame : QFrame::StyledPanel);
    const int margin = clean ? 0 : view_margin;
    ui->gridLayout->setContentsMargins(margin, margin, margin, margin);
    if (clean) {
        ui->statusBar->hide();
        seek_bar->hide();
        // The pointer at the bottom edge is seen without a button held.
        ui->graphicsView->viewport()->setMouseTracking(true);
    } else {
        if (status_bar_timer)
            status_bar_timer->stop();
        ui->statusBar->show();
        seek_bar->show();
    }
}

void MainWindow::show_status_bar_briefly()
{
    if (!fullscreen || !look.clean_full_screen())
        return;
    if (!status_bar_timer) {
        status_bar_timer = new QTimer(this);
        status_bar_timer->setSingleShot(true);
        status_bar_timer->setInterval(status_bar_ms);
        connect(status_bar_timer, &QTimer::timeout, this, [this] {
            if (fullscreen && look.clean_full_screen()) {
                ui->statusBar->hide();
                seek_bar->hide();
            }
        });
    }
    ui->statusBar->show();
    seek_bar->show();
    status_bar_timer->start();
}

bool MainWindow::pointer_at_bottom(QEvent* event) const
{
    if (event->type() != QEvent::MouseMove)
        return false;
    const auto* move = static_cast<QMouseEvent*>(event);
    return move->position().y() >= ui->graphicsView->viewport()->height() - 2;
}
