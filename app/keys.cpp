/*
 * Builds the main window's key table once and derives from it everything that shows keys: their
 * readable names, a lookup from an on-scene button to its binding, button tooltips and the aligned
 * key map. make_bindings pairs each key with its help line, a lambda calling the MainWindow slot,
 * and optionally the button as a pointer-to-member. key_bindings keeps that list in a
 * function-local static, so every caller shares one list. The lookups scan it in order and take
 * the first binding naming a button, and key_map_text follows the same order line by line.
 */
#include "app/keys.h"

#include "app/mainwindow.h"
#include "menu/qgraphicsitemtouch.h"
#include "settings/settings.h"
#include "sound/spectrumtiming.h"

namespace {

QKeySequence key(QKeyCombination combination)
{
    return QKeySequence(combination);
}

// Each key calls the slot its on-scene button calls, so the status messages,
// marks and engine calls are the button's own; Ctrl+O alone does more than
// its button: it plays what it opens and leaves the song alone on Cancel.
QList<KeyBinding> make_bindings()
{
    using W = MainWindow;
    // The order here is the order of the lines in key_map_text. A binding's button member is what
    // key_binding_of matches, so the first binding that names a button supplies that button's
    // tooltip.
    return {
        {{key(Qt::Key_Space)}, "Play, pause or resume", [](W& w) { w.toggle_play(); }, &W::play_button},
        {{key(Qt::Key_S)}, "Stop", [](W& w) { w.stop_song(); }, &W::stop_button},
        {{key(Qt::CTRL | Qt::Key_O)},
         "Open songs and play them",
         [](W& w) { w.choose_and_play(); },
         &W::open_button,
         "Open a song"},
        {{key(Qt::Key_F11), key(Qt::Key_F)},
         "Full screen on or off",
         [](W& w) { w.toggle_fullscreen(); },
         &W::fullscreen_button},
        {{key(Qt::Key_Escape)}, "Hide the queue, else leave full screen", [](W& w) { w.step_back(); }},
        {{key(Qt::Key_Left)}, "Back 5 s", [](W& w) { w.seek_by(-5000); }},
        {{key(Qt::Key_Right)}, "Forward 5 s", [](W& w) { w.seek_by(5000); }},
        {{key(Qt::SHIFT | Qt::Key_Left)}, "Back 30 s", [](W& w) { w.seek_by(-30000); }},
        {{key(Qt::SHIFT | Qt::Key_Right)}, "Forward 30 s", [](W& w) { w.seek_by(30000); }},
        {{key(Qt::Key_Up)}, "Volume up 5 %", [](W& w) { w.change_volume(5); }},
        {{key(Qt::Key_Down)}, "Volume down 5 %", [](W& w) { w.change_volume(-5); }},
        {{key(Qt::Key_M)}, "Mute or unmute", [](W& w) { w.toggle_mute(); }},
        {{key(Qt::CTRL | Qt::Key_Equal), key(Qt::KeypadModifier | Qt::Key_Plus)},
         "Picture 10 ms later (older sound), for a late output",
         [](W& w) { w.change_picture_offset(velora::picture_offset_step_ms); }},
        {{key(Qt::CTRL | Qt::Key_Minus), key(Qt::KeypadModifier | Qt::Key_Minus)},
         "Picture 10 ms earlier",
         [](W& w) { w.change_picture_offset(-velora::picture_offset_step_ms); }},
        {{key(Qt::Key_N), key(Qt::Key_MediaNext)}, "Next song", [](W& w) { w.next_song(); }},
        {{key(Qt::Key_P), key(Qt::Key_MediaPrevious)},
         "Previous song (after 3 s: the song from its start)",
         [](W& w) { w.previous_song(); }},
        {{key(Qt::Key_R)}, "Repeat: off, all songs, one song", [](W& w) { w.cycle_repeat(); }},
        {{key(Qt::Key_H)}, "Shuffle on or off", [](W& w) { w.toggle_shuffle(); }},
        {{key(Qt::Key_Q)},
         "Show or hide the queue (Up, Down: choose; Enter: play; Delete: remove; Ctrl+Up, Ctrl+Down: move)",
         [](W& w) { w.toggle_queue_list(); }},
        {{key(Qt::Key_L)},
         "Listen to the desktop's sound (or a microphone), or back to songs",
         [](W& w) { w.toggle_listen(); }},
        {{key(Qt::Key_1)},
         "Parameter preset 1",
         [](W& w) { w.interaction_menu_toggle_preset_1(nullptr); },
         &W::preset_button_1},
        {{key(Qt::Key_2)},
         "Parameter preset 2",
         [](W& w) { w.interaction_menu_toggle_preset_2(nullptr); },
         &W::preset_button_2},
        {{key(Qt::Key_3)},
         "Parameter preset 3",
         [](W& w) { w.interaction_menu_toggle_preset_3(nullptr); },
         &W::preset_button_3},
        {{key(Qt::SHIFT | Qt::Key_1)},
         "Colour preset 1",
         [](W& w) { w.interaction_menu_toggle_color_preset_1(nullptr); },
         &W::color_preset_button_1},
        {{key(Qt::SHIFT | Qt::Key_2)},
         "Colour preset 2",
         [](W& w) { w.interaction_menu_toggle_color_preset_2(nullptr); },
         &W::color_preset_button_2},
        {{key(Qt::SHIFT | Qt::Key_3)},
         "Colour preset 3",
         [](W& w) { w.interaction_menu_toggle_color_preset_3(nullptr); },
         &W::color_preset_button_3},
        {{key(Qt::Key_E)},
         "Open or close the menu",
         [](W& w) {
             w.interaction_menu_edit_toggle();
             // The square dims as the pointer leaves it; a key closing the
             // menu with the pointer elsewhere dims it at once.
             if (!w.edit_button_touch->isUnderMouse())
                 w.interaction_menu_highlight_off();
         },
         &W::edit_button},
        {{key(Qt::CTRL | Qt::Key_Comma)}, "Settings window", [](W& w) { w.show_settings_window(); }},
        {{key(Qt::CTRL | Qt::Key_Q)}, "Quit", [](W& w) { w.close(); }},
    };
}

}

const QList<KeyBinding>& key_bindings()
{
    // Built on the first call and never rebuilt, so the addresses key_binding_of returns stay
    // valid for the rest of the program.
    static const QList<KeyBinding> bindings = make_bindings();
    return bindings;
}

QString key_names(const KeyBinding& binding)
{
    QStringList keys;
    // PortableText gives the platform-neutral English names, "Ctrl+O" rather than a localised or
    // symbol form, so the help text reads the same everywhere.
    for (const QKeySequence& sequence : binding.keys)
        keys << sequence.toString(QKeySequence::PortableText);
    return keys.join(", ");
}

const KeyBinding* key_binding_of(QGraphicsRectItem* MainWindow::*button)
{
    // A linear scan of a few dozen entries; it returns a pointer into the static list, not a copy.
    for (const KeyBinding& binding : key_bindings())
        if (binding.button == button)
            return &binding;
    return nullptr;
}

QString key_names_of(QGraphicsRectItem* MainWindow::*button)
{
    const KeyBinding* binding = key_binding_of(button);
    return binding ? key_names(*binding) : QString();
}

QString key_tooltip(QGraphicsRectItem* MainWindow::*button)
{
    const KeyBinding* binding = key_binding_of(button);
    if (!binding)
        return {};
    const QString help = QString::fromUtf8(binding->help);
    // Without button_help the tooltip is help plus keys, "Stop (S)". With it, the button's own
    // text leads and the key's help follows with its first letter lowered: "Open a song (Ctrl+O:
    // open songs and play them)".
    if (!binding->button_help)
        return QString("%1 (%2)").arg(help, key_names(*binding));
    return QString("%1 (%2: %3)")
        .arg(QString::fromUtf8(binding->button_help), key_names(*binding), help.left(1).toLower() + help.mid(1));
}

QString key_map_text()
{
    QStringList names;
    // width is the longest key name. Each name is padded to width + 2, so every help text starts
    // in the same column. For example, with a longest name of 6 characters, "S" gets 7 spaces
    // after it.
    int width = 0;
    for (const KeyBinding& binding : key_bindings()) {
        names << key_names(binding);
        width = qMax(width, int(names.last().size()));
    }
    QString text;
    // The index runs over names and key_bindings() together. This is only right because names was
    // filled from the same list in the same order.
    for (int i = 0; i < names.size(); ++i)
        text += "  " + names[i].leftJustified(width + 2) + key_bindings()[i].help + "\n";
    return text;
}
