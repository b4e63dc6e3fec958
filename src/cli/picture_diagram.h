// The command line's diagrams: a measurement's diagram interface that keeps what it is given and
// draws it into the picture's diagram window too (none when no picture is asked for). The parts
// every measurement's diagram has in common are here; each measurement adds its points.
#pragma once

#include "diagram/diagram_window.h"
#include "sweep/sweep_interfaces.h"

#include <QString>

template <class Interface>
class PictureDiagram : public Interface {
public:
    explicit PictureDiagram(TDiagramm* picture) : picture_(picture) {}

    bool InitDiagram(const QString& text, int n, float& yMax, float& yMin, int xMax, int xMin) override
    {
        comment = text;  // the stored comment: what GetComment gives back without a picture
        return picture_ ? picture_->InitDiagram(text, n, yMax, yMin, xMax, xMin) : false;
    }
    void ShowCurves(bool show1, bool show2) override
    {
        if (picture_)
            picture_->ShowCurves(show1, show2);
    }
    void ShowAxes(bool left, bool right) override
    {
        if (picture_)
            picture_->ShowAxes(left, right);
    }
    void GetYRange(float& ymin, float& ymax) override
    {
        if (picture_)
            picture_->GetYRange(ymin, ymax);
    }
    void SetYRange(float ymin, float ymax) override
    {
        if (picture_)
            picture_->SetYRange(ymin, ymax);
    }
    void ResetRanges() override {}
    QString GetComment() override { return picture_ ? picture_->GetComment() : comment; }
    void SetStatusText(const QString& text) override
    {
        if (picture_)
            picture_->SetStatusText(text);
    }
    void SetLeftCaption(const QString& text) override
    {
        if (picture_)
            picture_->SetLeftCaption(text);
    }
    void SetXCaption(const QString& text) override
    {
        if (picture_)
            picture_->SetXCaption(text);
    }
    void Repaint() override
    {
        if (picture_)
            picture_->Redraw();
    }
    void Show() override {}
    void Hide() override {}

    QString comment;

protected:
    TDiagramm* picture_;
};

// A sweep's diagram (the stepped and the log sweep): its own calls go to the picture as well.
class PictureSweepDiagram : public PictureDiagram<SweepDiagram> {
public:
    using PictureDiagram::PictureDiagram;

    int SetPoint(const float values[2], int mode, float x, int index) override
    {
        return picture_ ? picture_->SetPoint(values, mode, x, index) : 0;
    }
    void SetY2Range(float ymin, float ymax) override
    {
        if (picture_)
            picture_->SetY2Range(ymin, ymax);
    }
    void SetXRange(int32_t xmin, int32_t xmax) override
    {
        if (picture_)
            picture_->SetXRange(xmin, xmax);
    }
    void ClearCurves() override
    {
        if (picture_)
            picture_->ClearCurves();
    }
    void SetRightCaption(const QString& text) override
    {
        if (picture_)
            picture_->SetRightCaption(text);
    }
};
