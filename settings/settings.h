#ifndef VELORA_SETTINGS_SETTINGS_H
#define VELORA_SETTINGS_SETTINGS_H

#include <QWidget>

// The settings window (placeholder until its form is built).
class Settings : public QWidget
{
    Q_OBJECT

public:
    explicit Settings(QWidget* parent = nullptr);
};

#endif
