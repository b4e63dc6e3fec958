// Proportional layout of a form: design-time bounds of every control, scaled by the ratio of the
// current client size to the design client size, never below the design size.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

struct LayoutEntry {
    QPointer<QWidget> control;  // becomes null when the control is destroyed
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

struct FormLayout {
    QRect DesignClientRect;
    std::vector<LayoutEntry> LayoutTable;
    int LayoutCount = 0;
};

// The controls the program placed on form, in creation order: the form's child widgets and,
// inside group boxes, frames, plain widgets and on the pages of tab widgets, theirs. Inner widgets
// of Qt's own controls (a tab widget's bar, scroll buttons and page stack, its pages themselves)
// are placed by their owner and are not the program's.
std::vector<QWidget*> FormControls(QWidget& form);

// Stores the design client rectangle and the bounds of every control of form.
void CaptureLayout(FormLayout& layout, QWidget& form);
// Scales every captured control; nothing happens below the design size or without a table.
// Controls the program added since the capture join the table first with the bounds they were
// given, which are design bounds, as every control is placed in design coordinates.
void ApplyLayout(FormLayout& layout, QWidget& form);
void ReleaseLayout(FormLayout& layout);

// The scaled coordinate, computed in single precision and rounded half to even.
int ScaleLayoutValue(int value, int current, int design);
