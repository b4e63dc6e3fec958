// The diagram window's peak markers: one on each curve, put at the highest point near the mouse
// (middle button) or at each curve's maximum over the shown range (Ctrl+M), each showing its
// frequency between the bins and its level, with their difference; Ctrl+Shift+M takes them away.
// A layer over the diagram that lets every mouse event through to it, so the designed cursor
// works as before. F1 in the diagram window shows the markers' help.
#pragma once

#include "readouts/peak_marker.h"

#include <QString>
#include <QWidget>

#include <functional>

class TDiagramm;

inline constexpr const char* kPeakMarkerHelpTopic = "PeakMarker";

class TPeakMarkers : public QWidget {
    Q_OBJECT
public:
    // Pixels to each side of the mouse in which the highest point is looked for.
    static constexpr int kSnapPixels = 8;
    // Points to each side of a marker's point in which it follows its peak as the curve changes.
    static constexpr int kFollowPoints = 2;

    explicit TPeakMarkers(TDiagramm* diagram);

    // What the curves' points are: a spectrum's bins (with its window) or not.
    std::function<SpectrumShape()> shapeOf;

    void PlaceNear(int x);
    void PlaceAtMaxima();
    void Clear();
    bool Placed() const { return placed_; }
    // Curve 1 or 2 as the marker reads it now (invalid when the curve has no point there).
    PeakReading Marker(int curve) const;
    QString ReadoutText() const;
    void SetLanguage(char letter);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    const float* CurveValues(int curve) const;

    TDiagramm* diagram_;
    bool placed_ = false;
    int index_[2] = {-1, -1};
    char language_ = 'D';
};
