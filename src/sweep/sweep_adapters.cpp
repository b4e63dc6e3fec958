// The sweep's links to the program's diagram window, audio layer and looped output.
#include "sweep/sweep_adapters.h"

#include "audio/sound_system.h"
#include "diagram/diagram_window.h"
#include "generator/output.h"
#include "platform/wave_driver.h"

// Passes the sweep engine's diagram and audio calls on to the program's own window and global
// audio functions. The diagram half asks Diagramm() afresh on each call and keeps no pointer, so
// without a window a call does nothing or gives a neutral result. The audio half is mostly plain
// forwarding, but it also maps 32 bits to 24 and sets up the tone. Neither class holds state of
// its own.
bool DiagramWindowSweepLink::InitDiagram(const QString& comment, int n, float& yMax, float& yMin, int xMax, int xMin)
{
    TDiagramm* d = Diagramm();
    return d ? d->InitDiagram(comment, n, yMax, yMin, xMax, xMin) : true;
}

// Without a window the answer is 1, the failure code, so SweepBlock skips its Repaint but still
// posts the next step.
int DiagramWindowSweepLink::SetPoint(const float values[2], int mode, float x, int index)
{
    TDiagramm* d = Diagramm();
    return d ? d->SetPoint(values, mode, x, index) : 1;
}

// The macro brings its own null test and semicolon, so the bodies below need none. Without a
// window, reference arguments stay untouched: GetYRange in LeaveSweepTab then leaves levelMin and
// levelMax as they were.
#define ZV_DIAGRAM_CALL(call) \
    if (TDiagramm* d = Diagramm()) \
        d->call;

void DiagramWindowSweepLink::ShowCurves(bool show1, bool show2) { ZV_DIAGRAM_CALL(ShowCurves(show1, show2)) }
void DiagramWindowSweepLink::ShowAxes(bool left, bool right) { ZV_DIAGRAM_CALL(ShowAxes(left, right)) }
void DiagramWindowSweepLink::GetYRange(float& ymin, float& ymax) { ZV_DIAGRAM_CALL(GetYRange(ymin, ymax)) }
void DiagramWindowSweepLink::SetYRange(float ymin, float ymax) { ZV_DIAGRAM_CALL(SetYRange(ymin, ymax)) }
void DiagramWindowSweepLink::SetY2Range(float ymin, float ymax) { ZV_DIAGRAM_CALL(SetY2Range(ymin, ymax)) }
void DiagramWindowSweepLink::SetXRange(int32_t xmin, int32_t xmax) { ZV_DIAGRAM_CALL(SetXRange(xmin, xmax)) }
void DiagramWindowSweepLink::ResetRanges() { ZV_DIAGRAM_CALL(ResetRanges()) }
void DiagramWindowSweepLink::ClearCurves() { ZV_DIAGRAM_CALL(ClearCurves()) }
void DiagramWindowSweepLink::SetStatusText(const QString& text) { ZV_DIAGRAM_CALL(SetStatusText(text)) }
void DiagramWindowSweepLink::SetLeftCaption(const QString& text) { ZV_DIAGRAM_CALL(SetLeftCaption(text)) }
void DiagramWindowSweepLink::SetRightCaption(const QString& text) { ZV_DIAGRAM_CALL(SetRightCaption(text)) }
void DiagramWindowSweepLink::SetXCaption(const QString& text) { ZV_DIAGRAM_CALL(SetXCaption(text)) }
void DiagramWindowSweepLink::Repaint() { ZV_DIAGRAM_CALL(Redraw()) }
void DiagramWindowSweepLink::Show() { ZV_DIAGRAM_CALL(show()) }
void DiagramWindowSweepLink::Hide() { ZV_DIAGRAM_CALL(hide()) }

#undef ZV_DIAGRAM_CALL

QString DiagramWindowSweepLink::GetComment()
{
    TDiagramm* d = Diagramm();
    return d ? d->GetComment() : QString();
}

bool SoundSystemSweepLink::InputUsable() { return InputFormats() != 0; }
// The leading :: picks the global function; without it the name would find this member, which
// would call itself without end.
void SoundSystemSweepLink::GetRates(int32_t& in, int32_t& out) { ::GetRates(in, out); }

void SoundSystemSweepLink::GetBits(int32_t& in, int32_t& out)
{
    ::GetBits(in, out);
    // SweepStep divides the input width by 8, so a 32-bit input counts as 3 bytes per sample in
    // SweepBlockMs, not 4.
    if (in == 32)
        in = 24;
    if (out == 32)
        out = 24;
}

int SoundSystemSweepLink::StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler)
{
    // Every step waits for its block's last frame after the tone changed: the input is read in
    // short stretches, so that wait is short (the stream is opened so while the sweep captures).
    SetQuickCapture(true);
    const int code = ::StartCapture(frames, userValue, std::move(handler));
    SetQuickCapture(false);
    return code;
}

const float* SoundSystemSweepLink::FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue)
{
    return ::FetchBlock(sampleCount, overloads, userValue);
}

std::string SoundSystemSweepLink::SoundErrorText(int code) { return ::SoundErrorText(code); }

int SoundSystemSweepLink::StartTone(float frequency, int32_t levelDb)
{
    TGeneratorParams& p = GeneratorParams();
    p.LevelL = p.LevelR = levelDb;
    p.PhaseL = p.PhaseR = 0;
    p.Waveform = 0;
    // A playing output keeps its tone through StartOutput; without the loop switch the previous
    // step's tone still sounds here and must give way to the new frequency (on the same device).
    if (::IsOutputPlaying())
        ::HoldOutput();
    return ::StartOutput(p, frequency);
}

void SoundSystemSweepLink::StopOutput() { ::StopOutput(); }
void SoundSystemSweepLink::HoldOutput() { ::HoldOutput(); }
bool SoundSystemSweepLink::IsOutputPlaying() { return ::IsOutputPlaying(); }
bool SoundSystemSweepLink::LoopMode() { return ::LoopMode(); }
