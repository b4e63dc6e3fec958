// The analyzer's links to the program's diagram window and to the audio layer.
#include "spectrum/analyzer_interfaces.h"

#include "audio/sound_system.h"
#include "diagram/diagram_window.h"

// Without a diagram window this reports failure (true) and leaves yMax and yMin as passed, so
// StartButtonClick shows its warning and returns before any capture begins.
bool DiagramWindowLink::InitDiagram(const QString& comment, int n, float& yMax, float& yMin, int xMax, int xMin)
{
    TDiagramm* d = Diagramm();
    return d ? d->InitDiagram(comment, n, yMax, yMin, xMax, xMin) : true;
}

// The -1 makes DrawSpectrum skip its point count comparison, which acts only on values from 0 up;
// for a 2048-point FFT it expects 1023 here.
int DiagramWindowLink::GetPointCount()
{
    TDiagramm* d = Diagramm();
    return d ? d->GetPointCount() : -1;
}

// Returning 1 without a window breaks DrawSpectrum's loop at the first bin, and SpectrumBlock then
// ends the run.
int DiagramWindowLink::SetPoint(const float values[2], int mode, float x, int index)
{
    TDiagramm* d = Diagramm();
    return d ? d->SetPoint(values, mode, x, index) : 1;
}

void DiagramWindowLink::ShowCurves(bool show1, bool show2)
{
    if (TDiagramm* d = Diagramm())
        d->ShowCurves(show1, show2);
}

void DiagramWindowLink::ShowAxes(bool left, bool right)
{
    if (TDiagramm* d = Diagramm())
        d->ShowAxes(left, right);
}

void DiagramWindowLink::GetXRange(int32_t& xmin, int32_t& xmax)
{
    if (TDiagramm* d = Diagramm()) {
        // The ints start from the caller's values and are copied back afterwards; with no window
        // the caller's range stays untouched, so SpectrumTabLeave keeps the stored x axis.
        int lo = xmin, hi = xmax;
        d->GetXRange(lo, hi);
        xmin = lo;
        xmax = hi;
    }
}

void DiagramWindowLink::GetYRange(float& ymin, float& ymax)
{
    if (TDiagramm* d = Diagramm())
        d->GetYRange(ymin, ymax);
}

void DiagramWindowLink::SetYRange(float ymin, float ymax)
{
    if (TDiagramm* d = Diagramm())
        d->SetYRange(ymin, ymax);
}

void DiagramWindowLink::ResetRanges()
{
    if (TDiagramm* d = Diagramm())
        d->ResetRanges();
}

void DiagramWindowLink::ClearCurves()
{
    if (TDiagramm* d = Diagramm())
        d->ClearCurves();
}

QString DiagramWindowLink::GetComment()
{
    TDiagramm* d = Diagramm();
    return d ? d->GetComment() : QString();
}

void DiagramWindowLink::SetStatusText(const QString& text)
{
    if (TDiagramm* d = Diagramm())
        d->SetStatusText(text);
}

void DiagramWindowLink::SetLeftCaption(const QString& text)
{
    if (TDiagramm* d = Diagramm())
        d->SetLeftCaption(text);
}

void DiagramWindowLink::SetXCaption(const QString& text)
{
    if (TDiagramm* d = Diagramm())
        d->SetXCaption(text);
}

void DiagramWindowLink::Repaint()
{
    if (TDiagramm* d = Diagramm())
        d->Redraw();
}

void DiagramWindowLink::Show()
{
    if (TDiagramm* d = Diagramm())
        d->show();
}

void DiagramWindowLink::Hide()
{
    if (TDiagramm* d = Diagramm())
        d->hide();
}

bool SoundSystemLink::InputUsable()
{
    // Any nonzero format value counts as usable; StartButtonClick asks this before it sets up the
    // diagram.
    return InputFormats() != 0;
}

int32_t SoundSystemLink::InputRate()
{
    // GetRates delivers both rates at once; the output rate is dropped.
    int32_t in = 0, out = 0;
    GetRates(in, out);
    return in;
}

int SoundSystemLink::StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler)
{
    // The leading :: is needed: without it the name would find this member again and recurse
    // without end. Moving the handler hands over its captures without a copy.
    return ::StartCapture(frames, userValue, std::move(handler));
}

const float* SoundSystemLink::FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue)
{
    // The result may be null, which SpectrumBlock tests together with SoundStatus before reading
    // samples.
    return ::FetchBlock(sampleCount, overloads, userValue);
}

int SoundSystemLink::SoundStatus()
{
    return ::SoundStatus();
}

std::string SoundSystemLink::SoundErrorText(int code)
{
    return ::SoundErrorText(code);
}
