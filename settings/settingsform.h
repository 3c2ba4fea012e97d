#ifndef VELORA_SETTINGS_SETTINGSFORM_H
#define VELORA_SETTINGS_SETTINGSFORM_H

class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QSpinBox;
class QWidget;

// The settings window's form: six groups of labelled spin boxes. The form
// holds pointers only; the window's object tree owns the widgets. Fields are
// declared in creation order, which is also the keyboard focus order.
class SettingsForm
{
public:
    QGridLayout* gridLayout = nullptr;

    QGroupBox* groupBox = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QDoubleSpinBox* guitar_radius = nullptr;
    QLabel* label = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* label_3 = nullptr;
    QLabel* label_4 = nullptr;
    QLabel* label_5 = nullptr;
    QDoubleSpinBox* guitar_amplifier = nullptr;
    QDoubleSpinBox* guitar_treshold = nullptr;
    QDoubleSpinBox* guitar_segment_radius = nullptr;
    QDoubleSpinBox* guitar_segment_radius_amplifier = nullptr;

    QGroupBox* groupBox_2 = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QDoubleSpinBox* bass_radius = nullptr;
    QLabel* label_6 = nullptr;
    QLabel* label_7 = nullptr;
    QLabel* label_8 = nullptr;
    QLabel* label_9 = nullptr;
    QLabel* label_10 = nullptr;
    QDoubleSpinBox* bass_amplifier = nullptr;
    QDoubleSpinBox* bass_treshold = nullptr;
    QDoubleSpinBox* bass_segment_radius = nullptr;
    QDoubleSpinBox* bass_segment_radius_amplifier = nullptr;

    QGroupBox* groupBox_3 = nullptr;
    QGridLayout* gridLayout_4 = nullptr;
    QDoubleSpinBox* kick_amplifier = nullptr;
    QSpinBox* kick_segment = nullptr;
    QLabel* label_11 = nullptr;
    QLabel* label_12 = nullptr;
    QLabel* label_13 = nullptr;
    QDoubleSpinBox* kick_treshold = nullptr;

    QGroupBox* groupBox_4 = nullptr;
    QGridLayout* gridLayout_5 = nullptr;
    QLabel* label_14 = nullptr;

    QGroupBox* groupBox_5 = nullptr;
    QGridLayout* gridLayout_6 = nullptr;
    QLabel* label_15 = nullptr;

    QGroupBox* groupBox_6 = nullptr;
    QGridLayout* gridLayout_7 = nullptr;
    QLabel* label_16 = nullptr;
    QLabel* label_17 = nullptr;
    QSpinBox* global_bass_segments = nullptr;
    QSpinBox* globa_guitar_segments = nullptr;

    // Builds the whole tree on the window and sets its texts.
    void setupUi(QWidget* window);
    // Window title, group titles and label texts, through the translator.
    void retranslateUi(QWidget* window);
};

#endif
