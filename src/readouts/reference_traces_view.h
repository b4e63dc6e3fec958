// The reference traces in the diagram: drawn dashed in their own colours over the plot (on the
// screen by a layer over the diagram window, in pictures and printouts through its output
// hook), and their columns in the text export.
#pragma once

#include "readouts/reference_traces.h"

#include <QColor>
#include <QWidget>

#include <string>

class QPainter;
class TDiagramm;

// The colour of a place (0 .. 3).
QColor ReferenceColour(int slot);

// The visible traces over the diagram's plot with the diagram's present layout: curve 1 dashed,
// curve 2 dash-dotted, at most two points per pixel column.
void PaintReferenceTraces(QPainter& p, const TDiagramm& diagram, const ReferenceStore& store);

// The text export's rows (as the diagram writes them) with, for each visible trace, its curves
// at each row's frequency after the diagram's columns; an empty field where a trace has no
// point there.
std::string FormatRowsWithReferences(const TDiagramm& diagram, const ReferenceStore& store,
                                     const std::string& separator);

// The layer over the diagram window that draws the traces on the screen.
class TReferenceLayer : public QWidget {
public:
    TReferenceLayer(TDiagramm* diagram, const ReferenceStore& store);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    TDiagramm* diagram_;
    const ReferenceStore& store_;
};
