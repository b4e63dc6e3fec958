// What the oscilloscope's acquisition hands its traces to: the oscilloscope window, or a test's
// recorder. Values are in divisions counted upward from the bottom edge (0 .. 8), x in seconds
// since the trace start (or the X-Y deflection).
#pragma once

#include <QRect>
#include <QSize>

#include <string>

class QPainter;

class ScopeDisplay {
public:
    virtual ~ScopeDisplay() = default;

    // New trace storage of pointCount entries, all 0, over xMin .. xMax; 0, or 1 after a fault.
    virtual int InitScope(const std::string& title, int pointCount, float xMin, float xMax) = 0;
    // Stores one point and keeps the context for the readout and the export; 0, or 1 after a
    // fault (an index at or past the point count stores nothing).
    virtual int SetScopePoint(int index, bool triggerOnCh1, float value1, float value2, float x,
                              float voltsDiv1, float voltsDiv2, float position1, float position2) = 0;
    // Draws the stored traces (after each block).
    virtual void RepaintScope() = 0;

    virtual void ShowScope() = 0;
    virtual void HideScope() = 0;
    // The window's frame rectangle on the screen, and placing it there (left, top, width, height
    // of the frame).
    virtual QRect ScopeFrameGeometry() const = 0;
    virtual void PlaceScope(int left, int top, int width, int height) = 0;

    // Writes the traces as text: 0, an I/O error code, or 1000 when there are no traces.
    virtual int SaveScopeText(const std::string& file, const std::string& separator) = 0;
    // The current picture (grid and traces, as drawn in the window) painted at size, for the
    // clipboard and the picture export.
    virtual void PaintPicture(QPainter& painter, QSize size) = 0;
    // The size of the window's picture in device-independent pixels.
    virtual QSize PictureSize() const = 0;
};

// The program's oscilloscope window once it is made (null before and after).
inline ScopeDisplay*& ScopeDisplaySlot()
{
    static ScopeDisplay* display = nullptr;
    return display;
}
inline ScopeDisplay* TheScopeDisplay() { return ScopeDisplaySlot(); }
inline void SetScopeDisplay(ScopeDisplay* display) { ScopeDisplaySlot() = display; }
