// Proportional layout of a form: design-time bounds of every control, scaled by the ratio of the
// current client size to the design client size, never below the design size.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

struct LayoutEntry {
    QPointer<QWidget> control;  // null for components that are not visual controls
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

struct FormLayout {
    QRect DesignClientRect;
    std::vector<LayoutEntry> LayoutTable;
    int LayoutCount = 0;
};

// Stores the design client rectangle and the bounds of every control below form (the widgets
// the form owns, in creation order).
void CaptureLayout(FormLayout& layout, QWidget& form);
// Scales every captured control; nothing happens below the design size or without a table.
void ApplyLayout(FormLayout& layout, QWidget& form);
void ReleaseLayout(FormLayout& layout);

// The scaled coordinate, computed in single precision and rounded half to even.
int ScaleLayoutValue(int value, int current, int design);
