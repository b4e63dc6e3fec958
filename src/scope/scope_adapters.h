// The oscilloscope's link to the program's audio layer (sound_system.h).
#pragma once

#include "scope/scope_interfaces.h"

class SoundSystemScopeLink : public ScopeAudio {
public:
    bool InputUsable() override;
    bool RateSupported(int32_t rate) override;
    void SetInputRate(int32_t rate) override;
    int StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler) override;
    const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue) override;
};
