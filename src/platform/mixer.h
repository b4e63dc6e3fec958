// The program's mixer calls: one mixer device with destination lines (speakers, recording), their
// source lines and the controls of each line (volumes, mutes, source selectors), over two
// backends behind one interface: ALSA's simple mixer of a card (for the "default" device the
// sound server's mixer) and the virtual card's own mixer. Changes made by another program are
// posted as MM_MIXM_CONTROL_CHANGE to the callback window given to mixerOpen, from the
// interface's event loop.
//
// The records keep the field names and sizes the program's mixer classes rely on: MIXERLINEA
// 168 bytes, MIXERCONTROLA 148 bytes, MIXERCONTROLDETAILS_LISTTEXTA 72 bytes, MIXERCAPSA 48 bytes.
// The two records that carry a pointer (MIXERLINECONTROLSA, MIXERCONTROLDETAILS) are larger than
// 24 bytes on a 64-bit system; their cbStruct is checked against sizeof.
#pragma once

#include "platform/wave_driver.h"  // MMRESULT, the MMSYSERR_ codes, CALLBACK_WINDOW

#include <cstdint>

class QObject;

struct MixerDevice;
using HMIXER = MixerDevice*;

constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
constexpr MMRESULT MIXERR_INVALVALUE = 1026;

// Window messages posted to the callback window; wParam the handle, lParam the line or control ID.
constexpr uint32_t MM_MIXM_LINE_CHANGE = 0x3D0;
constexpr uint32_t MM_MIXM_CONTROL_CHANGE = 0x3D1;

constexpr uint32_t MIXER_OBJECTF_HMIXER = 0x80000000;

constexpr uint32_t MIXER_GETLINEINFOF_DESTINATION = 0;
constexpr uint32_t MIXER_GETLINEINFOF_SOURCE = 1;
constexpr uint32_t MIXER_GETLINEINFOF_LINEID = 2;
constexpr uint32_t MIXER_GETLINEINFOF_COMPONENTTYPE = 3;

constexpr uint32_t MIXER_GETLINECONTROLSF_ALL = 0;
constexpr uint32_t MIXER_GETLINECONTROLSF_ONEBYID = 1;
constexpr uint32_t MIXER_GETLINECONTROLSF_ONEBYTYPE = 2;

constexpr uint32_t MIXER_GETCONTROLDETAILSF_VALUE = 0;
constexpr uint32_t MIXER_GETCONTROLDETAILSF_LISTTEXT = 1;
constexpr uint32_t MIXER_SETCONTROLDETAILSF_VALUE = 0;

constexpr uint32_t MIXERLINE_LINEF_ACTIVE = 0x00000001;
constexpr uint32_t MIXERLINE_LINEF_SOURCE = 0x80000000;

constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100A;

constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_FADER = 0x50030000;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_BASS = 0x50030002;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_TREBLE = 0x50030003;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_EQUALIZER = 0x50030004;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MIXER = 0x71010001;

constexpr uint32_t MIXERCONTROL_CONTROLF_UNIFORM = 0x00000001;
constexpr uint32_t MIXERCONTROL_CONTROLF_MULTIPLE = 0x00000002;

struct MIXERCAPSA {
    uint16_t wMid;
    uint16_t wPid;
    uint32_t vDriverVersion;
    char szPname[32];
    uint32_t fdwSupport;
    uint32_t cDestinations;
};

struct MIXERLINEA {
    uint32_t cbStruct;
    uint32_t dwDestination;
    uint32_t dwSource;
    uint32_t dwLineID;
    uint32_t fdwLine;
    uint32_t dwUser;
    uint32_t dwComponentType;
    uint32_t cChannels;
    uint32_t cConnections;
    uint32_t cControls;
    char szShortName[16];
    char szName[64];
    struct {
        uint32_t dwType;
        uint32_t dwDeviceID;
        uint16_t wMid;
        uint16_t wPid;
        uint32_t vDriverVersion;
        char szPname[32];
    } Target;
};

struct MIXERCONTROLA {
    uint32_t cbStruct;
    uint32_t dwControlID;
    uint32_t dwControlType;
    uint32_t fdwControl;
    uint32_t cMultipleItems;
    char szShortName[16];
    char szName[64];
    union {
        struct {
            int32_t lMinimum;
            int32_t lMaximum;
        };
        struct {
            uint32_t dwMinimum;
            uint32_t dwMaximum;
        };
        uint32_t dwReserved[6];
    } Bounds;
    union {
        uint32_t cSteps;
        uint32_t cbCustomData;
        uint32_t dwReserved[6];
    } Metrics;
};

struct MIXERLINECONTROLSA {
    uint32_t cbStruct;
    uint32_t dwLineID;
    union {
        uint32_t dwControlID;
        uint32_t dwControlType;
    };
    uint32_t cControls;
    uint32_t cbmxctrl;
    MIXERCONTROLA* pamxctrl;
};

struct MIXERCONTROLDETAILS {
    uint32_t cbStruct;
    uint32_t dwControlID;
    uint32_t cChannels;
    uint32_t cMultipleItems;
    uint32_t cbDetails;
    void* paDetails;
};

struct MIXERCONTROLDETAILS_LISTTEXTA {
    uint32_t dwParam1;
    uint32_t dwParam2;
    char szName[64];
};

struct MIXERCONTROLDETAILS_UNSIGNED {
    uint32_t dwValue;
};

struct MIXERCONTROLDETAILS_BOOLEAN {
    int32_t fValue;
};

static_assert(sizeof(MIXERCAPSA) == 48);
static_assert(sizeof(MIXERLINEA) == 168);
static_assert(sizeof(MIXERCONTROLA) == 148);
static_assert(sizeof(MIXERCONTROLDETAILS_LISTTEXTA) == 72);

// The wave devices (numbers of the wave driver) whose card's mixer mixer device 0 is: the virtual
// card's own mixer, an ALSA card's simple mixer, or for the "default" device the sound server's
// mixer through ALSA's "default" control. Takes effect at the next mixerOpen.
void SetMixerWaveDevices(uint32_t waveInId, uint32_t waveOutId);

// Codes (0 on success): MMSYSERR_INVALHANDLE for a null or closed handle; MMSYSERR_INVALPARAM
// for a null record or pointer, a cbStruct smaller than the record, cChannels 0, or an item
// count that does not fit the control (0 for a single-value control, 1 .. cMultipleItems for a
// selector: a caller that keeps fewer items gets the first ones); MMSYSERR_INVALFLAG for an
// unknown query; MIXERR_INVALLINE / MIXERR_INVALCONTROL for an unknown line or control;
// MIXERR_INVALVALUE for a volume beyond its bounds or a MUX without exactly one selected item;
// MMSYSERR_NODRIVER when the card or its sound server went away or did not answer within about
// a second (no call waits longer). All controls are uniform: a value counts for every channel.
// A set call with the value the control already has writes nothing and brings no message.

// Number of mixer devices (0 or 1: the mixer of the chosen devices).
uint32_t mixerGetNumDevs();
// Opens mixer device id. With CALLBACK_WINDOW in flags, callback is the QObject* that receives
// the change messages (postMessage, see messages.h); it must outlive the handle. Codes besides
// the common ones: MMSYSERR_BADDEVICEID (id not 0, or the chosen devices have no mixer),
// MMSYSERR_INVALFLAG (a callback other than a window), MMSYSERR_NODRIVER (the card's mixer
// cannot be opened or has nothing to steer). Whatever the program changed through a handle is
// also set back when the application quits or the process exits with the handle still open.
MMRESULT mixerOpen(HMIXER* mixer, uint32_t id, QObject* callback, uintptr_t instance, uint32_t flags);
// Closes the handle; every control the program changed through it that no other program has
// changed since is set back to the value it had when this program first touched it.
MMRESULT mixerClose(HMIXER mixer);
// id: a device number, or a handle cast to uintptr_t with MIXER_OBJECTF_HMIXER in flags.
MMRESULT mixerGetDevCapsA(uintptr_t id, MIXERCAPSA* caps, uint32_t size);
MMRESULT mixerGetLineInfoA(HMIXER mixer, MIXERLINEA* line, uint32_t flags);
MMRESULT mixerGetLineControlsA(HMIXER mixer, MIXERLINECONTROLSA* controls, uint32_t flags);
MMRESULT mixerGetControlDetailsA(HMIXER mixer, MIXERCONTROLDETAILS* details, uint32_t flags);
MMRESULT mixerSetControlDetails(HMIXER mixer, const MIXERCONTROLDETAILS* details, uint32_t flags);
