// The mixer in the whole program on the virtual card's mixer: the source chosen at the first
// start, the input and output bars, the changes another mixer program makes, and what the
// program's end puts back.
#include "app/program_fixture.h"
#include "generator/generator_window.h"
#include "mixer/mixer_form.h"
#include "mixer/mixer_main_window.h"
#include "audio/sound_system.h"
#include "platform/second_sound_server.h"
#include "platform/virtual_card.h"
#include "test_files.h"
#include "mixer_activation.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>

#include <functional>
#include <map>
#include <memory>

// Starts the whole program against a simulated sound card and checks both directions between its
// interface and the card's mixer controls. The fixture resets the card, records its control
// values, writes a configuration, starts the program and then looks up the control numbers through
// the program's own mixer lines. Tests move bars and menu items, or change a control from outside,
// let messages run, and compare stored settings, widgets and raw card values. Order matters:
// snapshot and configuration come before the start, and the program must end before the card is
// reset.
TWavegen* Wavegen();

namespace {

// The controls of the virtual card's mixer, found by their lines as the program finds them.
struct CardControls {
    uint32_t master = 0, masterMute = 0, waveVolume = 0, waveMute = 0, cdVolume = 0, cdMute = 0;
    uint32_t mux = 0, micVolume = 0, lineVolume = 0;
};

// Returns the id of the line's first control of the given type. A null line or one without such a
// control gives 0, so callers can pass the result of a failed lookup straight in.
uint32_t ControlOf(const Tumixerline* line, uint32_t type)
{
    for (uint32_t i = 0; line && i < line->ControlCount(); ++i)
        if (line->Control(i) && line->Control(i)->Type() == type)
            return line->Control(i)->Id();
    return 0;
}

// Searches the application's top-level widgets, so null means that no such form exists. SetUp
// needs it to be there; the test of the program's end needs it to be gone.
Tmixu* TheMixerForm()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<Tmixu*>(w))
            return m;
    return nullptr;
}

// Walks the playback sources and the recording sources separately, because the microphone and line
// volumes wanted here are those of the recording side. A control that is not found keeps the id 0;
// SetUp insists on the mux and the master alone.
CardControls FindControls(const Tmixu& mixu)
{
    CardControls c;
    const Tumixerline* speakers = mixu.Mixer()->SpeakersLine();
    const Tumixerline* recording = mixu.Mixer()->RecordingLine();
    c.master = ControlOf(speakers, MIXERCONTROL_CONTROLTYPE_VOLUME);
    c.masterMute = ControlOf(speakers, MIXERCONTROL_CONTROLTYPE_MUTE);
    c.mux = ControlOf(recording, MIXERCONTROL_CONTROLTYPE_MUX);
    for (uint32_t i = 0; speakers && i < speakers->SourceCount(); ++i) {
        const Tumixerline* s = speakers->Source(i);
        if (s && s->ComponentType() == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) {
            c.waveVolume = ControlOf(s, MIXERCONTROL_CONTROLTYPE_VOLUME);
            c.waveMute = ControlOf(s, MIXERCONTROL_CONTROLTYPE_MUTE);
        } else if (s && s->ComponentType() == MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC) {
            c.cdVolume = ControlOf(s, MIXERCONTROL_CONTROLTYPE_VOLUME);
            c.cdMute = ControlOf(s, MIXERCONTROL_CONTROLTYPE_MUTE);
        }
    }
    for (uint32_t i = 0; recording && i < recording->SourceCount(); ++i) {
        const Tumixerline* s = recording->Source(i);
        if (s && s->ComponentType() == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE)
            c.micVolume = ControlOf(s, MIXERCONTROL_CONTROLTYPE_VOLUME);
        else if (s && s->ComponentType() == MIXERLINE_COMPONENTTYPE_SRC_LINE)
            c.lineVolume = ControlOf(s, MIXERCONTROL_CONTROLTYPE_VOLUME);
    }
    return c;
}

// Reads the first value only, which is enough for volumes and mutes. The mux holds one value per
// source, so tests compare its whole vector instead. A control without values gives 0xDEAD
// (57005), which no test here expects, so a missing control fails the comparison.
uint32_t Value(uint32_t id)
{
    const std::vector<uint32_t> v = VirtualMixerValues(id);
    return v.empty() ? 0xDEADu : v[0];
}

// Handles window messages until done() holds or 2 s have passed.
bool WaitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    // Asks once more, so a condition met by the last round of messages still counts after the time
    // is up.
    return done();
}

// Lets the change messages of the program's own writes arrive.
void Settle()
{
    // A fixed wait, for places with no condition to wait for: after the program's own writes, or
    // where a test must show that a change had no effect.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class MixerProgramTest : public StartedProgramTest {
protected:
    // Settings before the start; the devices are the virtual card's.
    std::string stored = "FGVOLUME=30\nFGINVOLUME=80\n";
    Tmixu* mixu = nullptr;
    // Plain control numbers, read from the card without the program, so they stay usable after the
    // program has ended.
    CardControls ids;
    std::map<uint32_t, std::vector<uint32_t>> atStart;  // every control's values before the start

    void SetUp() override
    {
        // The reset comes before the snapshot, so that atStart holds the card's initial values and
        // not what an earlier test left behind.
        ResetVirtualMixer();
        // Probes the ids 0 to 63 and keeps those that have values. A control with a higher id
        // would not be compared at the end.
        for (uint32_t id = 0; id < 64; ++id)
            if (std::vector<uint32_t> v = VirtualMixerValues(id); !v.empty())
                atStart[id] = v;
        // Written before the base class starts the program. The stored lines come last so that
        // they fall into the [VOLUME] section; whatever is added to them belongs to that section
        // too.
        WriteAll(file, "[MAIN]\nINDEVNAME=Zorvatone virtual loopback In\nOUTDEVNAME=Zorvatone virtual loopback Out\n"
                       "[VOLUME]\n" + stored);
        StartedProgramTest::SetUp();
        mixu = TheMixerForm();
        ASSERT_NE(mixu, nullptr);
        ids = FindControls(*mixu);
        // A failed assertion here ends SetUp and keeps the test body from running, so the tests
        // can use these two ids unchecked.
        ASSERT_NE(ids.mux, 0u);
        ASSERT_NE(ids.master, 0u);
        ActivateOnce(*form);
        Settle();
    }
    void TearDown() override
    {
        // The program ends first, because its end writes to the mixer; a reset before that would
        // be overwritten.
        StartedProgramTest::TearDown();
        ResetVirtualMixer();
    }
    TMainSettings& Settings() { return form->Settings(); }
    QScrollBar* Bar(int tab, const char* name) const
    {
        // Searches within one tab because object names repeat: a ScrollBar2 exists on tab 2 and in
        // the generator window too. An unknown name gives null, which the tests do not check.
        return form->TabSheet(tab)->findChild<QScrollBar*>(QString::fromLatin1(name));
    }
    QLabel* Label(int tab, const char* name) const
    {
        return form->TabSheet(tab)->findChild<QLabel*>(QString::fromLatin1(name));
    }
    QString GroupCaption() const
    {
        return form->TabSheet(1)->findChild<QGroupBox*>(QStringLiteral("GroupBox1"))->title();
    }
};

TEST_F(MixerProgramTest, FirstStartSelectsTheLineInputWithTheProgramsVolumeAndSilencesTheMicrophone)
{
    EXPECT_EQ(Settings().volumes.AUDIOINCHANNEL, 1);
    // One entry per source, 1 for the chosen one. The position matches AUDIOINCHANNEL: channel 1,
    // the line input, gives {0, 1}, and channel 0, the microphone, gives {1, 0}.
    EXPECT_EQ(VirtualMixerValues(ids.mux), (std::vector<uint32_t>{0, 1}));
    // Percent to raw value in whole numbers, with the fraction cut off: 80 % is 52428, and 30 % is
    // 19660 from 19660.5.
    EXPECT_EQ(Value(ids.lineVolume), 80u * 65535u / 100u);
    EXPECT_EQ(Value(ids.micVolume), 0u);
    EXPECT_EQ(Value(ids.master), 30u * 65535u / 100u);
    EXPECT_EQ(GroupCaption(), " Input: Line In ");
    QMenu* menu = form->Menu(QStringLiteral("WaveInChannel1"));
    QStringList shown;
    // Hidden entries stay in the menu's action list, so only the visible ones are compared.
    for (QAction* a : menu->actions())
        if (a->isVisible())
            shown << a->text();
    EXPECT_EQ(shown, (QStringList{"Microphone", "Line In"}));
    EXPECT_TRUE(form->MenuItem(QStringLiteral("Mix11"))->isChecked());
    EXPECT_EQ(Bar(1, "ScrollBar3")->value(), 80);
    // The bars of tab 2 run the other way round, position = 100 - percent: input 80 % stands at 20
    // and output 30 % at 70. ScrollBar3 on tab 1 shows the percent directly.
    EXPECT_EQ(Bar(2, "ScrollBar1")->value(), 20);
    EXPECT_EQ(Bar(2, "ScrollBar2")->value(), 70);
    EXPECT_EQ(Label(2, "Wobinptxt")->text(), "Line In");
    // The menu item chooses the source with the program's input volume.
    form->MenuItem(QStringLiteral("Mix01"))->trigger();
    EXPECT_EQ(VirtualMixerValues(ids.mux), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(Value(ids.micVolume), 80u * 65535u / 100u);
    EXPECT_EQ(Value(ids.lineVolume), 0u);
    EXPECT_EQ(GroupCaption(), " Input: Microphone ");
}

// Reset Soundsystem surveys the devices again; the same device chosen again by its name keeps
// the source the user chose on it (the line input is taken only for another device), also when
// a sink loaded meanwhile moved its number. On a sound server of the test's own.
class MixerResetTest : public MixerProgramTest {
protected:
    void SetUp() override
    {
        server = std::make_unique<wavetest::SecondSoundServer>();
        if (!server->Running() || !server->Answers())
            GTEST_SKIP() << "no sound server could be started (scripts/pulse-rig; is pulseaudio installed?)";
        // Set before the program starts, so that its survey of the devices already meets this
        // server. When the server is missing, the skip above leaves the program unstarted.
        environment = std::make_unique<wavetest::ServerEnvironment>(server->Address());
        MixerProgramTest::SetUp();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the program ends while its server still runs, then the environment
        // is put back, then the server goes.
        MixerProgramTest::TearDown();
        environment.reset();
        server.reset();
    }
    std::unique_ptr<wavetest::SecondSoundServer> server;
    std::unique_ptr<wavetest::ServerEnvironment> environment;
};

TEST_F(MixerResetTest, AResetKeepsTheSourceChosenOnTheSameDeviceWhereverItIsListed)
{
    // The microphone is not what a first start selects, so a reset that fell back to the line
    // input would show.
    form->MenuItem(QStringLiteral("Mix01"))->trigger();
    ASSERT_EQ(Settings().volumes.AUDIOINCHANNEL, 0);
    for (bool moved : {false, true}) {
        const int before = InputDevice();
        if (moved)  // its monitor comes before the virtual card
            ASSERT_FALSE(server->Load("null-sink", {"zvmoved", "Moved sink"}).isEmpty());
        form->MenuItem(QStringLiteral("Reset1"))->trigger();
        Settle();
        ASSERT_EQ(DeviceName('I', InputDevice()), "Zorvatone virtual loopback In");
        // Guards the set-up of each pass: the device number must stay in the first and change in
        // the second, otherwise the second pass would only repeat the first.
        EXPECT_EQ(InputDevice() != before, moved) << "the test proves nothing";
        EXPECT_EQ(Settings().volumes.AUDIOINCHANNEL, 0) << moved;
        EXPECT_EQ(VirtualMixerValues(ids.mux), (std::vector<uint32_t>{1, 0})) << moved;
        EXPECT_TRUE(form->MenuItem(QStringLiteral("Mix01"))->isChecked()) << moved;
        EXPECT_EQ(GroupCaption(), " Input: Microphone ") << moved;
        EXPECT_EQ(Value(ids.micVolume), 80u * 65535u / 100u) << moved;
        EXPECT_EQ(Value(ids.master), 30u * 65535u / 100u) << moved;
    }
}

TEST_F(MixerProgramTest, InputBarsSetTheChosenSourceAndTurnTheOthersDown)
{
    // position is what the bar is set to and percent the volume expected from it. They differ on
    // tab 2, where position 75 means 25 %, raw value 16383.
    struct Case {
        const char* bar;
        int tab;
        int position;
        int percent;
    } cases[] = {{"ScrollBar3", 1, 40, 40}, {"ScrollBar1", 2, 75, 25}, {"ScrollBar3", 1, 100, 100}};
    for (const Case& c : cases) {
        Bar(c.tab, c.bar)->setValue(c.position);
        Settle();
        EXPECT_EQ(Settings().volumes.FGINVOLUME, c.percent) << c.bar;
        EXPECT_EQ(Value(ids.lineVolume), static_cast<uint32_t>(c.percent) * 65535u / 100u) << c.bar;
        EXPECT_EQ(Value(ids.micVolume), 0u) << c.bar;
        EXPECT_EQ(Bar(1, "ScrollBar3")->value(), c.percent) << c.bar;
        EXPECT_EQ(Bar(2, "ScrollBar1")->value(), 100 - c.percent) << c.bar;
        EXPECT_EQ(Label(1, "Label3")->text(), QString::number(c.percent) + "%") << c.bar;
        EXPECT_EQ(Label(2, "Label1")->text(), QString::number(c.percent) + "%") << c.bar;
    }
    EXPECT_EQ(Value(ids.lineVolume), 65535u);
}

TEST_F(MixerProgramTest, OutputBarsOfTheTabAndOfTheGeneratorWindowSetTheMasterVolume)
{
    Bar(2, "ScrollBar2")->setValue(55);
    Settle();
    EXPECT_EQ(Settings().volumes.FGVOLUME, 45);
    EXPECT_EQ(Value(ids.master), 45u * 65535u / 100u);
    // Has the same object name as the output bar on tab 2 but is another widget. Each of the two
    // is moved in turn, and the other must follow.
    QScrollBar* generatorBar = Wavegen()->findChild<QScrollBar*>(QStringLiteral("ScrollBar2"));
    EXPECT_EQ(generatorBar->value(), 55);
    EXPECT_EQ(Wavegen()->findChild<QLabel*>(QStringLiteral("Label3"))->text(), "45%");

    generatorBar->setValue(10);
    Settle();
    EXPECT_EQ(Settings().volumes.FGVOLUME, 90);
    EXPECT_EQ(Value(ids.master), 90u * 65535u / 100u);
    EXPECT_EQ(Bar(2, "ScrollBar2")->value(), 10);
    EXPECT_EQ(Label(2, "Label8")->text(), "90%");
}

TEST_F(MixerProgramTest, ASourceChosenInAnotherProgramMovesTheMarkRenamesTheGroupAndTakesTheInputVolume)
{
    ASSERT_TRUE(ChangeVirtualMixerFromOutside(ids.mux, {1, 0}));
    // Waits for the menu mark alone. The checks after it do not wait, so they also require that
    // the settings, captions and volumes have been updated by the time the mark moves.
    EXPECT_TRUE(WaitUntil([&] { return form->MenuItem(QStringLiteral("Mix01"))->isChecked(); }));
    EXPECT_FALSE(form->MenuItem(QStringLiteral("Mix11"))->isChecked());
    EXPECT_EQ(Settings().volumes.AUDIOINCHANNEL, 0);
    EXPECT_EQ(GroupCaption(), " Input: Microphone ");
    EXPECT_EQ(Label(2, "Wobinptxt")->text(), "Microphone");
    EXPECT_EQ(Value(ids.micVolume), 80u * 65535u / 100u);
    EXPECT_EQ(Value(ids.lineVolume), 0u);

    // Its volume moved there is the program's input volume from then on.
    const uint32_t v = 19661;  // 30.0002 %
    ASSERT_TRUE(ChangeVirtualMixerFromOutside(ids.micVolume, {v}));
    EXPECT_TRUE(WaitUntil([&] { return Settings().volumes.FGINVOLUME == 30; }));
    EXPECT_EQ(Bar(1, "ScrollBar3")->value(), 30);
    EXPECT_EQ(Bar(2, "ScrollBar1")->value(), 70);
    // A source no longer chosen is not watched.
    ASSERT_TRUE(ChangeVirtualMixerFromOutside(ids.lineVolume, {65535}));
    // No change is expected, so there is nothing to wait for; the pause gives a wrongly handled
    // message time to arrive. Were it taken over, the input volume would become 100.
    Settle();
    EXPECT_EQ(Settings().volumes.FGINVOLUME, 30);
}

TEST_F(MixerProgramTest, AMasterChangeOfAnotherProgramMovesBothOutputBarsButKeepsTheProgramsVolume)
{
    const uint32_t v = 45875;  // 70.0004 %
    ASSERT_TRUE(ChangeVirtualMixerFromOutside(ids.master, {v}));
    QScrollBar* generatorBar = Wavegen()->findChild<QScrollBar*>(QStringLiteral("ScrollBar2"));
    EXPECT_TRUE(WaitUntil([&] { return Bar(2, "ScrollBar2")->value() == 30; }));
    EXPECT_EQ(generatorBar->value(), 30);
    EXPECT_EQ(Label(2, "Label8")->text(), "70%");
    EXPECT_EQ(Wavegen()->findChild<QLabel*>(QStringLiteral("Label3"))->text(), "70%");
    // This 30 is not the bar's 30. The bar at 30 shows the outside volume of 70 %, while the
    // setting still holds the program's own 30 %.
    EXPECT_EQ(Settings().volumes.FGVOLUME, 30);
    EXPECT_EQ(Value(ids.master), v);
    // The next activation applies the program's volume again.
    form->FormActivate();
    Settle();
    EXPECT_EQ(Value(ids.master), 30u * 65535u / 100u);
    EXPECT_EQ(Bar(2, "ScrollBar2")->value(), 70);
}

TEST_F(MixerProgramTest, TheEndUnmutesThePlaybackSourcesThatWereUnmutedAtStart)
{
    // After the activation only the wave output is heard.
    EXPECT_EQ(Value(ids.cdMute), 1u);
    EXPECT_EQ(Value(ids.cdVolume), 0u);
    EXPECT_EQ(Value(ids.waveMute), 0u);
    EXPECT_EQ(Value(ids.waveVolume), 65535u);
    form->close();
    EndProgram(std::move(form));
    EXPECT_EQ(TheMixerForm(), nullptr);
    // Makes sure the card began with the CD unmuted, so that the 0 below is a value put back. An
    // id missing from the map would yield an empty vector and fail here.
    ASSERT_EQ(atStart[ids.cdMute], (std::vector<uint32_t>{0}));
    EXPECT_EQ(Value(ids.cdMute), 0u);
    // Everything else the program changed is back too.
    for (const auto& [id, values] : atStart)
        EXPECT_EQ(VirtualMixerValues(id), values) << "control " << id;
}

// The calibration holds for the input volume it was made at (InLev4Cal = 80 here): the label
// follows a volume moved in another program, as the mixer reports it.
TEST_F(MixerProgramTest, TheCalibrationLabelFollowsTheInputVolumeTheMixerReports)
{
    // Set to the input volume in use, 80, so that the label starts out as calibrated once the menu
    // item below is triggered.
    form->Settings().calibration.InLev4Cal = 80;
    form->MenuItem(QStringLiteral("dbV1"))->trigger();
    QLabel* label = Label(1, "Label15");
    EXPECT_EQ(label->text(), "Pegel kalibriert");
    ASSERT_TRUE(ChangeVirtualMixerFromOutside(ids.lineVolume, {19661}));
    EXPECT_TRUE(WaitUntil([&] { return label->text() == "Pegel unkalibriert"; })) << label->text().toStdString();
    EXPECT_EQ(Settings().volumes.FGINVOLUME, 30);
    // 80 % of 65535 is exactly 52428, so the reported volume matches the calibration again without
    // any rounding.
    ASSERT_TRUE(ChangeVirtualMixerFromOutside(ids.lineVolume, {80u * 65535u / 100u}));
    EXPECT_TRUE(WaitUntil([&] { return label->text() == "Pegel kalibriert"; })) << label->text().toStdString();
}

}  // namespace
