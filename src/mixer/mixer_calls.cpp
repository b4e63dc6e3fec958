// The table of the platform's mixer calls.
#include "mixer/mixer_calls.h"

// Filled once, on the first call, and shared afterwards; the entries are positional, so their
// order must match MixerCalls' fields.
const MixerCalls& PlatformMixerCalls()
{
    static const MixerCalls calls{mixerOpen,          mixerClose,
                                  mixerGetDevCapsA,   mixerGetLineInfoA,
                                  mixerGetLineControlsA, mixerGetControlDetailsA,
                                  mixerSetControlDetails};
    return calls;
}
