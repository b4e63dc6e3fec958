// The oscilloscope's link to the program's audio layer.
#include "scope/scope_adapters.h"

#include "audio/sound_system.h"

bool SoundSystemScopeLink::InputUsable() { return InputFormats() != 0; }

bool SoundSystemScopeLink::RateSupported(int32_t rate) { return FormatSupported(rate, 16, true); }

void SoundSystemScopeLink::SetInputRate(int32_t rate)
{
    // A rate of 0 leaves the record's rate as it is.
    if (rate > 0)
        SetRates(rate, 0);
}

int SoundSystemScopeLink::StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler)
{
    return ::StartCapture(frames, userValue, std::move(handler));
}

const float* SoundSystemScopeLink::FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue)
{
    return ::FetchBlock(sampleCount, overloads, userValue);
}
