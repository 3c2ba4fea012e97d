#ifndef VELORA_APP_KEYS_H
#define VELORA_APP_KEYS_H

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class MainWindow;
class QGraphicsRectItem;

// One key of the main window: its key sequences, a line of help, what it
// does, and the on-scene button that does the same (if any). The window's
// actions, `--help`, the README's key list and the buttons' tooltips all come
// from key_bindings(); add a key there and nowhere else.
struct KeyBinding {
    QList<QKeySequence> keys;
    const char* help;
    std::function<void(MainWindow&)> act;
    QGraphicsRectItem* MainWindow::*button = nullptr;
    // What the button does where the key does more; null when they do the same.
    const char* button_help = nullptr;
};

const QList<KeyBinding>& key_bindings();

// "Ctrl+O", or "F11, F" for a binding of two keys.
QString key_names(const KeyBinding& binding);
// The binding of an on-scene button; null for a button no key has.
const KeyBinding* key_binding_of(QGraphicsRectItem* MainWindow::*button);
// The keys of an on-scene button ("Ctrl+O" for the open button); "" for none.
QString key_names_of(QGraphicsRectItem* MainWindow::*button);
// A button's tooltip: what it does, with its key: "Full screen on or off
// (F11, F)"; where the key does more, what the key does too.
QString key_tooltip(QGraphicsRectItem* MainWindow::*button);

// The key map as aligned lines of text, one per binding, for `--help`.
QString key_map_text();

#endif
