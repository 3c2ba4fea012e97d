#ifndef VELORA_SETTINGS_SETTINGS_H
#define VELORA_SETTINGS_SETTINGS_H

#include <QComboBox>
#include <QWidget>

class QGridLayout;
class QSpinBox;
class SettingsForm;
struct LookOptions;

// The Input box: says when its list is about to open, so that the list can
// be brought up to date first.
class InputBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void opening();
};

// The settings window: relays every change of one of its spin boxes as a
// signal carrying the new value. It stores, converts and checks nothing; the
// receiver decides what a value means. GUI thread only.
class Settings : public QWidget
{
    Q_OBJECT

public:
    explicit Settings(QWidget* parent = nullptr);
    ~Settings() override;

    // Fits the given window on its screen, then places this one beside it
    // (place_settings in settings/placement.h), the given window's view being
    // what should stay visible, and shows it.
    void show_beside(QWidget* window);
    // The same, once a window manager has given the window its frame (or
    // after a second without one); emits placed() when done.
    void show_beside_when_placed(QWidget* window);

    // Shows value in the box of the live setting `parameter` (clamped to the
    // box's range) without relaying it. False for a name without a box.
    bool show_value(const char* parameter, double value);

    // Whether show_beside() has placed the window yet.
    bool placed_beside = false;

    // Fills the Input box with "Songs" and the devices, in that order, and
    // shows `current` ("" for Songs) as chosen, without relaying it.
    void show_inputs(const QStringList& devices, const QString& current);
    InputBox* input_box = nullptr;

    // Shows the options in the Look group's boxes, relaying nothing.
    void show_look(const LookOptions& look);
    // Shows the picture offset in its box (in the Input group), relaying nothing.
    void show_picture_offset(int ms);
    QSpinBox* picture_offset_box = nullptr;

    // Owned; its widgets belong to this window's object tree.
    SettingsForm* ui;

signals:
    void set_bass_circle_radius_signal(qreal circle_radius);
    void set_bass_segments_radius_min_signal(qreal segments_radius_min);
    void set_bass_segments_radius_amplifier_signal(qreal segments_radius_amplifier);
    void set_kick_segment_signal(int segment);
    void set_kick_circle_radius_signal(qreal circle_radius);
    void set_bass_amplifier_signal(qreal amplifier);
    void set_kick_amplifier_signal(qreal amplifier);
    void set_bass_treshold_signal(qreal treshold);
    void set_kick_treshold_signal(qreal treshold);
    void set_guitar_circle_radius_signal(qreal circle_radius);
    void set_guitar_segments_radius_min_signal(qreal segments_radius_min);
    void set_guitar_segments_radius_amplifier_signal(qreal segments_radius_amplifier);
    void set_guitar_amplifier_signal(qreal amplifier);
    void set_guitar_treshold_signal(qreal treshold);

    // Added after the relayed changes, which keep their places in the
    // meta-object.
    // show_beside_when_placed() is done.
    void placed();
    // The "Restore defaults" button.
    void restore_defaults_requested();
    // The user chose in the Input box: "" for Songs, else a device's name.
    void input_chosen(const QString& device);
    // The Input box is about to list its choices.
    void inputs_wanted();
    // The user changed an option of the Look group: its index in
    // look_settings (visual/look.h) and its new value.
    void look_option_chosen(int index, int value);
    // The user changed the picture offset's box: milliseconds.
    void picture_offset_chosen(int ms);

public slots:
    void set_bass_circle_radius_slot(double circle_radius);
    void set_bass_segments_radius_min_slot(double segments_radius_min);
    void set_bass_segments_radius_amplifier_slot(double segments_radius_amplifier);
    void set_kick_segment_slot(int segment);
    // No spin box feeds this slot, so its signal never carries a value.
    void set_kick_circle_radius_slot(double circle_radius);
    void set_bass_amplifier_slot(double amplifier);
    void set_kick_amplifier_slot(double amplifier);
    void set_bass_treshold_slot(double treshold);
    void set_kick_treshold_slot(double treshold);
    void set_guitar_circle_radius_slot(double circle_radius);
    void set_guitar_segments_radius_min_slot(double segments_radius_min);
    void set_guitar_segments_radius_amplifier_slot(double segments_radius_amplifier);
    void set_guitar_amplifier_slot(double amplifier);
    void set_guitar_treshold_slot(double treshold);

private:
    void add_look_group();
    void add_picture_offset(QWidget* group, QGridLayout* grid);
};

#endif
