/*
 * Builds the settings window's widgets in code: a top grid holding six titled groups, each with
 * its own grid of labels in column 0 and spin boxes in column 1. The helpers parent every widget
 * to its group or to the window, so the window's object tree owns them and the form keeps only
 * pointers. setupUi must run once on the window before any form field is read, and it ends by
 * calling retranslateUi, which sets every visible text; calling retranslateUi again only resets
 * those texts.
 */
#include "settings/settingsform.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QWidget>

namespace {
// The grid is made with the group as parent, which installs it as the group's layout; it is handed
// back through the reference so the caller's form field is filled in.
QGroupBox* make_group(QWidget* window, const char* name, QGridLayout*& grid, const char* grid_name)
{
    auto* group = new QGroupBox(window);
    group->setObjectName(name);
    grid = new QGridLayout(group);
    grid->setObjectName(grid_name);
    return group;
}

QLabel* make_label(QGroupBox* group, QGridLayout* grid, const char* name, int row)
{
    // Created with an empty text: retranslateUi gives every label its words once the whole tree
    // exists.
    auto* label = new QLabel(group);
    label->setObjectName(name);
    grid->addWidget(label, row, 0, 1, 1);
    return label;
}

// Decimals go first: the box rounds its range and value to them.
QDoubleSpinBox* make_double_box(QGroupBox* group, QGridLayout* grid, const char* name, int row, int decimals,
                                double minimum, double maximum, double step, double value)
{
    auto* box = new QDoubleSpinBox(group);
    box->setObjectName(name);
    box->setDecimals(decimals);
    // The value is set after the range so the box clamps it into that range; for example,
    // guitar_treshold gets 4 decimals, range 0 to 1, step 0.0001 and starts at 0.
    box->setMinimum(minimum);
    box->setMaximum(maximum);
    box->setSingleStep(step);
    box->setValue(value);
    grid->addWidget(box, row, 1, 1, 1);
    return box;
}

QSpinBox* make_int_box(QGroupBox* group, QGridLayout* grid, const char* name, int row, bool enabled, int maximum,
                       int value)
{
    // Only the maximum is set, so the minimum stays at the QSpinBox default of 0; kick_segment,
    // for example, runs from 0 to 99 and starts at 17.
    auto* box = new QSpinBox(group);
    box->setObjectName(name);
    box->setEnabled(enabled);
    box->setMaximum(maximum);
    box->setValue(value);
    grid->addWidget(box, row, 1, 1, 1);
    return box;
}
}

void SettingsForm::setupUi(QWidget* window)
{
    // A name already given by the caller is kept.
    if (window->objectName().isEmpty())
        window->setObjectName("Settings");
    // Starting size only; the layouts may grow the window to fit its contents.
    window->resize(513, 410);

    // Made with the window as parent, so it becomes the window's own layout, holding the six
    // groups.
    gridLayout = new QGridLayout(window);
    gridLayout->setObjectName("gridLayout");

    // Widgets are created in the order the Tab key should visit them.
    groupBox = make_group(window, "groupBox", gridLayout_2, "gridLayout_2");
    guitar_radius = make_double_box(groupBox, gridLayout_2, "guitar_radius", 0, 2, 0, 300, 1, 99);
    label = make_label(groupBox, gridLayout_2, "label", 0);
    label_2 = make_label(groupBox, gridLayout_2, "label_2", 3);
    label_3 = make_label(groupBox, gridLayout_2, "label_3", 4);
    // The row argument, not creation order, decides placement: label_4 sits in row 1 beside
    // guitar_amplifier though it is made after the labels for rows 3 and 4.
    label_4 = make_label(groupBox, gridLayout_2, "label_4", 1);
    label_5 = make_label(groupBox, gridLayout_2, "label_5", 2);
    guitar_amplifier = make_double_box(groupBox, gridLayout_2, "guitar_amplifier", 1, 2, -99990000, 99.99, 1, 15);
    guitar_treshold = make_double_box(groupBox, gridLayout_2, "guitar_treshold", 2, 4, 0, 1, 0.0001, 0);
    guitar_segment_radius = make_double_box(groupBox, gridLayout_2, "guitar_segment_radius", 3, 2, 0, 99.99, 1, 0.5);
    // Six decimals, range -1000 to 1000, step 1, starting at 400; the bass box below starts at 16.
    guitar_segment_radius_amplifier =
        make_double_box(groupBox, gridLayout_2, "guitar_segment_radius_amplifier", 4, 6, -1000, 1000, 1, 400);
    // Groups fill the top grid two per row: guitar and bass, then kick and snare, then hi-hat and
    // the global group.
    gridLayout->addWidget(groupBox, 0, 0, 1, 1);

    groupBox_2 = make_group(window, "groupBox_2", gridLayout_3, "gridLayout_3");
    bass_radius = make_double_box(groupBox_2, gridLayout_3, "bass_radius", 0, 2, 0, 300, 1, 60);
    label_6 = make_label(groupBox_2, gridLayout_3, "label_6", 0);
    label_7 = make_label(groupBox_2, gridLayout_3, "label_7", 1);
    label_8 = make_label(groupBox_2, gridLayout_3, "label_8", 2);
    label_9 = make_label(groupBox_2, gridLayout_3, "label_9", 3);
    label_10 = make_label(groupBox_2, gridLayout_3, "label_10", 4);
    bass_amplifier = make_double_box(groupBox_2, gridLayout_3, "bass_amplifier", 1, 2, -99.99, 99.99, 1, 6);
    bass_treshold = make_double_box(groupBox_2, gridLayout_3, "bass_treshold", 2, 4, 0, 1, 0.0001, 0);
    bass_segment_radius = make_double_box(groupBox_2, gridLayout_3, "bass_segment_radius", 3, 2, 0, 99.99, 1, 2);
    bass_segment_radius_amplifier =
        make_double_box(groupBox_2, gridLayout_3, "bass_segment_radius_amplifier", 4, 6, -1000, 1000, 1, 16);
    gridLayout->addWidget(groupBox_2, 0, 1, 1, 1);

    groupBox_3 = make_group(window, "groupBox_3", gridLayout_4, "gridLayout_4");
    // Made before kick_segment, so it is visited first by Tab, yet it sits in row 1 below it.
    kick_amplifier = make_double_box(groupBox_3, gridLayout_4, "kick_amplifier", 1, 2, -99.99, 99.99, 1, 5);
    kick_segment = make_int_box(groupBox_3, gridLayout_4, "kick_segment", 0, true, 99, 17);
    label_11 = make_label(groupBox_3, gridLayout_4, "label_11", 0);
    label_12 = make_label(groupBox_3, gridLayout_4, "label_12", 1);
    label_13 = make_label(groupBox_3, gridLayout_4, "label_13", 2);
    // Two decimals and step 0.01 with a range up to 99.99, where the guitar and bass thresholds
    // use four decimals within 0 to 1.
    kick_treshold = make_double_box(groupBox_3, gridLayout_4, "kick_treshold", 2, 2, 0, 99.99, 0.01, 0.06);
    gridLayout->addWidget(groupBox_3, 1, 0, 1, 1);

    // Snare and hi-hat detection do not exist yet: their groups are placeholders.
    groupBox_4 = make_group(window, "groupBox_4", gridLayout_5, "gridLayout_5");
    label_14 = make_label(groupBox_4, gridLayout_5, "label_14", 1);
    gridLayout->addWidget(groupBox_4, 1, 1, 1, 1);

    groupBox_5 = make_group(window, "groupBox_5", gridLayout_6, "gridLayout_6");
    label_15 = make_label(groupBox_5, gridLayout_6, "label_15", 0);
    gridLayout->addWidget(groupBox_5, 2, 0, 1, 1);

    // The segment counts are fixed when the rings are built, so these only show them.
    groupBox_6 = make_group(window, "groupBox_6", gridLayout_7, "gridLayout_7");
    label_16 = make_label(groupBox_6, gridLayout_7, "label_16", 0);
    label_17 = make_label(groupBox_6, gridLayout_7, "label_17", 1);
    // Disabled and set to their maximum, so they show 100 and 160 and cannot be edited.
    global_bass_segments = make_int_box(groupBox_6, gridLayout_7, "global_bass_segments", 0, false, 100, 100);
    globa_guitar_segments = make_int_box(groupBox_6, gridLayout_7, "globa_guitar_segments", 1, false, 160, 160);
    gridLayout->addWidget(groupBox_6, 2, 1, 1, 1);

    // Comes last because it writes to every group and label field, which must all exist by now.
    retranslateUi(window);
}

void SettingsForm::retranslateUi(QWidget* window)
{
    // The context is always "Settings", whatever the window's object name, so translations are
    // looked up by these exact source strings; changing a string's wording loses its existing
    // translation.
    auto tr = [](const char* text) { return QCoreApplication::translate("Settings", text); };
    window->setWindowTitle(tr("Settings"));
    groupBox->setTitle(tr("Guitar:"));
    label->setText(tr("Radius:"));
    label_2->setText(tr("Segment radius:"));
    label_3->setText(tr("Segment radius amplifier:"));
    label_4->setText(tr("Amplifier:"));
    label_5->setText(tr("Treshold:"));
    groupBox_2->setTitle(tr("Bass:"));
    label_6->setText(tr("Radius:"));
    label_7->setText(tr("Amplifier:"));
    label_8->setText(tr("Treshold:"));
    label_9->setText(tr("Segment radius:"));
    label_10->setText(tr("Segment radius amplifier:"));
    groupBox_3->setTitle(tr("Kick:"));
    label_11->setText(tr("Segment:"));
    label_12->setText(tr("Amplifier:"));
    label_13->setText(tr("Treshold:"));
    groupBox_4->setTitle(tr("Snare:"));
    label_14->setText(tr("TODO"));
    groupBox_5->setTitle(tr("Hi-hat:"));
    label_15->setText(tr("TODO"));
    groupBox_6->setTitle(tr("Global:"));
    label_16->setText(tr("Bass segments:"));
    label_17->setText(tr("Guitar segments:"));
}
