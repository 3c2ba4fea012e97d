#ifndef VELORA_APP_KEYS_H
#define VELORA_APP_KEYS_H

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class MainWindow;

// One key of the main window: its key sequences, a line of help, and what it
// does. The window's actions, `--help` and the README's key list all come
// from key_bindings(); add a key there and nowhere else.
struct KeyBinding {
    QList<QKeySequence> keys;
    const char* help;
    std::function<void(MainWindow&)> act;
};

const QList<KeyBinding>& key_bindings();

// The key map as aligned lines of text, one per binding, for `--help`.
QString key_map_text();

#endif
