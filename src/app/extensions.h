// The main window's extension points: one named operation per call the main window makes into a
// measurement or tool that lives in another folder. The folder that builds the operation fills its
// entry at start-up (program.cpp wires them); an entry still empty does nothing and returns its
// default, and EmptyExtensionPoints() names those, so anyone can see what is not built yet.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

// Declares a table of callable slots through which the main window reaches operations built
// elsewhere. One macro list is expanded into the members of a struct, so a row's signature fixes
// the type of its slot and a mismatched call fails to compile. A call goes through Extensions() to
// the member, which forwards the arguments to the stored function or, while it is empty, falls
// back to a default or does nothing. Callers can therefore call a slot without a check, and test
// it first where an empty slot must be told apart from a real answer. Slots have to be filled
// before the main window is constructed, because its constructor already calls them.
class QMenu;
class TMainForm;

// The result of taking over a calibration.
struct CalibrationResult {
    // Starts false, so an AcceptCalibration entry that is still empty yields a refused result and
    // HandleCalibrated leaves the stored calibration alone.
    bool accepted = false;
    // HandleCalibrated writes this one value to both full-scale settings, so input and output
    // cannot differ after a calibration.
    float voltage = 0.0f;  // millivolts at full scale, input and output
    // Converts a natural logarithm to decibels. For an amplitude ratio x, 20*log10(x) equals about
    // 8.686*ln(x); for a power ratio the number is half of that, about 4.343.
    float factor = 0.0f;   // the spectrum's dB per unit of natural logarithm
    float offset = 0.0f;   // the spectrum's level offset, dB
};

// X(name, signature, default result)
#define ZV_MAIN_EXTENSIONS(X)                                                                  \
    /* audio device layer */                                                                   \
    X(SurveyDevices, void(), )                                                                 \
    X(ResurveyDevices, bool(), false)                                                          \
    X(ReachDevice, int(char kind, const std::string& name), -1)                                \
    X(StartSoundSystem, int(), 0)                                                              \
    X(StopSoundSystem, void(), )                                                               \
    X(SoundErrorText, std::string(int), std::string())                                         \
    X(FillDeviceMenus, void(TMainForm&), )                                                     \
    X(SelectDeviceMenuItems, void(TMainForm&, int inDevice, int outDevice), )                  \
    X(InputDevice, int(), 0)                                                                   \
    X(OutputDevice, int(), 0)                                                                  \
    X(DeviceName, std::string(char kind, int number), std::string())                           \
    X(AudioInParameter1Click, void(TMainForm&), )                                              \
    X(AudioOutParameter1Click, void(TMainForm&), )                                             \
    X(DCOffset1Click, void(TMainForm&), )                                                      \
    X(ShowFeaturelist1Click, void(TMainForm&), )                                               \
    /* spectrum analyzer (first tab) */                                                        \
    X(MarkSpectrumBuffersAbsent, void(), )                                                     \
    X(SpectrumTabEnter, void(), )                                                              \
    X(SpectrumTabLeave, void(), )                                                              \
    X(StopButtonClick, void(), )                                                               \
    X(SetFftSizeItems, void(TMainForm&), )                                                     \
    X(SpectrumNext, void(), )                                                                  \
    X(RefreshCalibrationLabel, void(TMainForm&), )                                             \
    X(LevelUnitClick, void(TMainForm&, int unit), )                                            \
    /* sweep and generator (second tab) */                                                     \
    X(EnterSweepTab, void(), )                                                                 \
    X(LeaveSweepTab, void(), )                                                                 \
    X(STOPbutClick, void(), )                                                                  \
    X(GstopClick, void(), )                                                                    \
    X(SweepNext, void(), )                                                                     \
    X(StopOutput, void(), )                                                                    \
    X(IsOutputPlaying, bool(), false)                                                          \
    X(FollowDockPosition, void(QPoint screenPosition, bool force), )                           \
    /* oscilloscope (third tab) */                                                             \
    X(ScopeTabEnter, void(), )                                                                 \
    X(ScopeTabLeave, void(), )                                                                 \
    X(StopOrun, void(), )                                                                      \
    X(StartOrun, void(), )                                                                     \
    X(ScopeNext, void(), )                                                                     \
    /* mixer */                                                                                \
    X(ConnectMixer, void(TMainForm&), )                                                        \
    X(PreparePlaybackMixer, void(int volume), )                                                \
    X(makeInChannelRadio, void(QMenu*), )                                                      \
    X(FindLineInSource, int(), -1)                                                             \
    X(SelectInputChannel, void(int channel), )                                                 \
    X(ReopenMixer, void(TMainForm&), )                                                         \
    /* correction curves */                                                                    \
    X(ShowStartWarnings, void(TMainForm&), )                                                   \
    /* calibration */                                                                          \
    X(Eichen1Click, void(TMainForm&), )                                                        \
    X(AcceptCalibration, CalibrationResult(), CalibrationResult())                             \
    /* level and THD+N analysis */                                                             \
    X(THDN1Click, void(TMainForm&), )                                                          \
    X(Noise1Click, void(TMainForm&), )                                                         \
    X(Parameter1Click, void(TMainForm&), )                                                     \
    X(DeviceTest1Click, void(TMainForm&), )                                                    \
    /* correction curves */                                                                    \
    X(LoadCorrectionFiles, void(TMainForm&), )                                                 \
    X(SaveCorrectionState, void(TMainForm&), )                                                 \
    X(CorrectionActive, bool(), false)                                                         \
    X(ClearCorrectionCurves, void(), )                                                         \
    X(LadeEingangskorrekturdatei1Click, void(TMainForm&), )                                    \
    X(Eingangskorrekturaktiv1Click, void(TMainForm&), )                                        \
    X(EditEingangskorrekturdatei1Click, void(TMainForm&), )                                    \
    X(LadeAusgangskorrekturdatei1Click, void(TMainForm&), )                                    \
    X(Ausgangskorrekturaktiv1Click, void(TMainForm&), )                                        \
    X(EditAusgangskorrekturdatei1Click, void(TMainForm&), )                                    \
    X(Testekorrekturdatei1Click, void(TMainForm&), )                                           \
    /* diagram window */                                                                       \
    X(ApplyDiagramGeometry, void(int width, int height, int left, int top), )                  \
    X(DiagramLineColours, void(unsigned& colLine1, unsigned& colLine2), )                      \
    X(CurrentDiagramGeometry, bool(int& width, int& height, int& left, int& top), false)       \
    X(ClearCursor, void(bool), )                                                               \
    X(SpeichernalsText1Click, void(TMainForm&), )                                              \
    X(FilePrintItemClick, void(TMainForm&), )                                                  \
    X(FilePrintSetupItemClick, void(TMainForm&), )                                             \
    X(EditCopyItemClick, void(TMainForm&), )                                                   \
    X(Kommentar1Click, void(TMainForm&), )                                                     \
    /* picture export (File menu) */                                                           \
    X(ExportPicture1Click, void(TMainForm&), )

// Declared without a body on purpose of the type check: the specializations below match function
// signatures, and a row whose second column is anything else does not compile.
template <typename Signature>
struct ExtensionPoint;

// Splits a signature such as int(char, const std::string&) into its result R and its arguments A.
// R must be default constructible and copyable, because the fallback is held by value and copied
// out on every call to an empty slot.
template <typename R, typename... A>
struct ExtensionPoint<R(A...)> {
    std::function<R(A...)> fn;
    // Starts as the zero value of R: 0, false or an empty string. A table default that differs,
    // such as the -1 of ReachDevice, has to be assigned to this member separately, since the
    // declaration macro does not pass it on.
    R fallback{};

    // Tells whether the slot is filled, without calling it. "if (ext.InputDevice)" asks about the
    // wiring, while "ext.InputDevice()" runs the operation; explicit keeps a slot from turning
    // silently into a number when the parentheses are forgotten.
    explicit operator bool() const { return static_cast<bool>(fn); }
    // Replaces the stored function and leaves the fallback untouched, so assigning an empty
    // function puts the slot back to its default answer.
    ExtensionPoint& operator=(std::function<R(A...)> f)
    {
        fn = std::move(f);
        return *this;
    }
    // The parameters have exactly the types of the signature, so a reference stays a reference.
    // CurrentDiagramGeometry relies on this: its int& arguments let the called function write into
    // the caller's variables.
    R operator()(A... args) const
    {
        // Calling an empty std::function throws std::bad_function_call, so this test is what makes
        // an unfilled slot harmless.
        if (fn)
            return fn(std::forward<A>(args)...);
        return fallback;
    }
};

// A separate form for operations without a result, because a member of type void cannot exist and
// there is no fallback to return.
template <typename... A>
struct ExtensionPoint<void(A...)> {
    std::function<void(A...)> fn;

    explicit operator bool() const { return static_cast<bool>(fn); }
    ExtensionPoint& operator=(std::function<void(A...)> f)
    {
        fn = std::move(f);
        return *this;
    }
    void operator()(A... args) const
    {
        // With an empty slot, reference arguments keep what the caller put in them. FormShow uses
        // this: it presets two line colours and they stand if DiagramLineColours is not filled.
        if (fn)
            fn(std::forward<A>(args)...);
    }
};

// Holds one member per table row, in table order. Adding a row is enough to create the slot, and
// the row name becomes the member name that callers and the menu's member pointers use.
struct MainFormExtensions {
// The third column is accepted but not used here. Commas inside a signature do no harm, because
// its parentheses keep the whole signature in one macro argument.
#define ZV_DECLARE_EXTENSION(name, signature, fallback) ExtensionPoint<signature> name;
    // The row X(IsOutputPlaying, bool(), false), for example, becomes "ExtensionPoint<bool()>
    // IsOutputPlaying;".
    ZV_MAIN_EXTENSIONS(ZV_DECLARE_EXTENSION)
#undef ZV_DECLARE_EXTENSION

    MainFormExtensions();
};

// The one table of the program run.
MainFormExtensions& Extensions();

// Names of the entries that no folder has filled yet.
QStringList EmptyExtensionPoints();
