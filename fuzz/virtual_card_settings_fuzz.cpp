// The virtual card's settings on arbitrary section bodies: reading never fails, the values it
// keeps stay in their ranges, and a model made from them runs and yields finite samples.
#include "fuzz_support.h"
#include "platform/profile.h"
#include "platform/virtual_card.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

// Puts the input under a section header, reads it back as card settings and checks them, then
// drives a model built from them at three sample rates. A failed check aborts the process; a
// normal return means the input passed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string file = fuzz::ScratchFile("zvt14a.cfg");
    fuzz::WriteWhole(file, "[VIRTUALCARD]\n" + body);
    // Every run in the process rewrites the same path, so settings cached from the previous input
    // must be dropped before reading.
    ForgetCachedProfiles();

    const VirtualCardSettings s = ReadVirtualCardSettings(file);
    fuzz::Check(std::isfinite(s.gainDb) && std::isfinite(s.harmonic2Db) && std::isfinite(s.harmonic3Db) &&
                    std::isfinite(s.noiseFloorDb) && std::isfinite(s.humDb),
                "a level setting is not finite");
    fuzz::Check(s.delayFrames >= 0 && s.delayFrames <= 4800, "delay out of range");
    // The results are ignored: these calls only have to return on whatever the body holds.
    for (const char* key : {"FailOpen", "FailStart", "FailOutWrite"})
        ReadVirtualCardFailure(file, key);

    for (int32_t rate : {8000, 44100, 96000}) {
        WaveFormat format{};
        format.wFormatTag = 1;
        format.nChannels = 2;
        format.nSamplesPerSec = static_cast<uint32_t>(rate);
        format.wBitsPerSample = 16;
        // Two channels of 2 bytes make 4 bytes per frame, hence 176400 bytes per second at 44100
        // Hz.
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = 4u * static_cast<uint32_t>(rate);
        VirtualCardAccepts(s, format);

        VirtualCardModel model(s, rate);
        for (int i = 0; i < 64; ++i) {
            double left = std::sin(i * 0.1), right = left;
            model.Process(left, right);
            fuzz::Check(std::isfinite(left) && std::isfinite(right), "model output not finite");
        }
        // The last frequency is half the sample rate, the upper edge of the band: 4000 Hz at a
        // rate of 8000.
        for (double f : {20.0, 1000.0, rate / 2.0}) {
            fuzz::Check(std::isfinite(model.Magnitude(f)), "magnitude not finite");
            fuzz::Check(std::isfinite(model.Phase(f)), "phase not finite");
        }
    }
    return 0;
}
