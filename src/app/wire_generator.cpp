// Joins the looped output to the program: the main window's stop and playing-state entries and
// the audio layer's output hooks (playing state, stop at shutdown, the loop option).
#include "app/wiring.h"

#include "app/extensions.h"
#include "generator/output.h"

void WireGenerator()
{
    JoinOutputToAudioLayer();
    MainFormExtensions& e = Extensions();
    e.StopOutput = [] { StopOutput(); };
    e.IsOutputPlaying = [] { return IsOutputPlaying(); };
}
