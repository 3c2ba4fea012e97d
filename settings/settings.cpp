#include "settings/settings.h"

Settings::Settings(QWidget* parent) : QWidget(parent) {}
