// The main window's mixer operations on a scripted card, with the controls they drive: the
// source menu, the input and output bars and readouts, the group box caption, and the settings
// they keep. Cases a real card can hardly be brought into: no line input, a stored source the
// card does not have, a volume outside 0..100.
#include "mixer/mixer_form.h"
#include "mixer/mixer_main_window.h"
#include "scripted_mixer.h"

#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace card;

// The widgets, settings and callbacks that the mixer operations work on, without the real main
// window. The sheets are declared first because the widgets below take them as parents in their
// initialisers; as Qt parents they also delete those widgets.
struct Panel {
    QWidget sheet1, sheet2;
    QMenu menu;
    QGroupBox* GroupBox1 = new QGroupBox(QStringLiteral(" Measurement "), &sheet1);
    QScrollBar* ScrollBar3 = new QScrollBar(Qt::Horizontal, &sheet1);
    QLabel* Label3 = new QLabel(&sheet1);
    QGroupBox* Generator = new QGroupBox(QStringLiteral(" Generator "), &sheet2);
    // The volumes are percentages. An AUDIOINCHANNEL of -1 means that no source is stored, and
    // Activate then looks for the line input.
    int32_t FGVOLUME = 20, FGINVOLUME = 100, AUDIOINCHANNEL = -1;
    int calibrationRefreshes = 0;
    // -1 is no percentage, so it shows that ShowGeneratorVolume has not been called.
    int generatorPercent = -1;

    Panel()
    {
        // The links carry sheet2 but no pointer to this box; the object name makes it findable
        // from the sheet.
        Generator->setObjectName(QStringLiteral("Generator"));
        ScrollBar3->setRange(0, 100);
        // Sixteen entries match the sixteen sources the mixer takes at most. The fill renames the
        // ones it needs and hides the rest.
        for (int i = 0; i < 16; ++i)
            menu.addAction(QStringLiteral("Mix%1").arg(i));
    }
    // The links point into this Panel and the callbacks capture it, so it must outlive the
    // TMainWindowMixer built from them. Declaring the panel before the operations, as the tests
    // do, ensures that, since locals are destroyed in reverse order.
    MainWindowMixerLinks Links()
    {
        MainWindowMixerLinks l;
        l.FGVOLUME = &FGVOLUME;
        l.FGINVOLUME = &FGINVOLUME;
        l.AUDIOINCHANNEL = &AUDIOINCHANNEL;
        l.WaveInChannel1 = &menu;
        l.GroupBox1 = GroupBox1;
        l.ScrollBar3 = ScrollBar3;
        l.Label3 = Label3;
        l.generatorTab = &sheet2;
        l.RefreshCalibrationLabel = [this] { ++calibrationRefreshes; };
        l.ShowGeneratorVolume = [this](int p) { generatorPercent = p; };
        return l;
    }
    QStringList VisibleItems() const
    {
        QStringList names;
        // The visibility of a QAction is a flag of its own, so this works without the menu ever
        // being opened.
        for (QAction* a : menu.actions())
            if (a->isVisible())
                names << a->text();
        return names;
    }
    // Stops at the first check mark, so a second one would go unnoticed; -1 means that none is
    // set.
    int CheckedItem() const
    {
        const QList<QAction*> items = menu.actions();
        for (int i = 0; i < items.size(); ++i)
            if (items[i]->isChecked())
                return i;
        return -1;
    }
};

// The activation's mixer steps as the main window runs them.
void Activate(TMainWindowMixer& ops, Tmixu& mixu, Panel& p)
{
    // The order matters: the menu is filled before the selection is made, so its check mark shows
    // the source the card had until then.
    ops.ConnectMixer();
    mixu.PreparePlaybackMixer(PercentToMixerValue(p.FGVOLUME));
    ops.makeInChannelRadio(&p.menu, false);
    // Only -1 is replaced here, and the search may itself give -1; SelectInputChannel has to cope
    // with that and with a stored index the card lacks.
    if (p.AUDIOINCHANNEL == -1)
        p.AUDIOINCHANNEL = mixu.FindLineInSource();
    ops.SelectInputChannel(p.AUDIOINCHANNEL);
}

TEST(MainWindowMixer, PercentAndMixerValueConvertAsStated)
{
    struct Case {
        int32_t percent;
        uint32_t value;
    } toValue[] = {{0, 0}, {40, 26214}, {100, 65535}, {-5, 0}, {150, 65535}, {1, 655}};
    // Percentages outside the range are clamped: -5 gives 0 and 150 gives 65535. Otherwise the
    // fraction is dropped, so 1 percent, which is 655.35, becomes 655.
    for (const Case& c : toValue)
        EXPECT_EQ(PercentToMixerValue(c.percent), c.value) << c.percent;
    // round(v·100/65535), halves to even: 32767.5 would be 50 exactly; 26214 is 39.9997.
    struct Back {
        uint32_t value;
        int32_t percent;
    } toPercent[] = {{0, 0}, {26214, 40}, {65535, 100}, {327, 0}, {328, 1}, {32767, 50}};
    // The pair 327 and 328 marks the first rounding step: they are 0.499 and 0.5005 percent, so
    // one gives 0 and the other 1.
    for (const Back& c : toPercent)
        EXPECT_EQ(MixerValueToPercent(c.value), c.percent) << c.value;
}

TEST(MainWindowMixer, ActivationFillsTheMenuSelectsTheLineInputAndTurnsTheOthersDown)
{
    ScriptedMixer m;
    UsualCard(m);
    Tmixu mixu(ScriptedMixer::Calls());
    Panel p;
    p.FGINVOLUME = 70;
    TMainWindowMixer ops(mixu, p.Links());
    Activate(ops, mixu, p);
    EXPECT_EQ(p.VisibleItems(), (QStringList{"Microphone", "Line In"}));
    EXPECT_EQ(p.AUDIOINCHANNEL, 1);
    EXPECT_EQ(m.Find(Mux)->values, (std::vector<uint32_t>{0, 1}));
    // The expected value is cut like the program's: 70 percent is 45874.5 and becomes 45874.
    EXPECT_EQ(m.Find(LineVol)->values[0], 70u * 65535u / 100u);
    EXPECT_EQ(m.Find(MicVol)->values[0], 0u);
    EXPECT_EQ(p.GroupBox1->title(), " Input: Line In ");
    EXPECT_EQ(ops.Wobinptxt()->text(), "Line In");
    // The check mark shows what the mixer had selected when the menu was filled.
    EXPECT_EQ(p.CheckedItem(), 0);
    // Nothing is checked after this; messages still waiting are handled while the operations and
    // the panel exist.
    QCoreApplication::sendPostedEvents(&mixu);
}

TEST(MainWindowMixer, NoSourceToChooseLeavesTheUsersRecordingAlone)
{
    struct Case {
        const char* what;
        int32_t stored;
        bool lineInput;  // the card has one
        int32_t expected;
    } cases[] = {
        {"no line input, nothing stored", -1, false, -1},
        {"another card's index, no line input", 7, false, -1},
        {"another card's index", 7, true, 1},
    };
    for (const Case& c : cases) {
        ScriptedMixer m;
        UsualCard(m);
        // The line input is recognised by its component type, so another type hides it from the
        // search although its selector item is still called "Line In".
        if (!c.lineInput)
            m.destinations[1].sources[1].componentType = MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
        Tmixu mixu(ScriptedMixer::Calls());
        Panel p;
        p.AUDIOINCHANNEL = c.stored;
        TMainWindowMixer ops(mixu, p.Links());
        // A stored 7 is not -1, so Activate passes it on unchanged. Replacing it by the line
        // input's 1, or by -1 without one, is up to the operations.
        Activate(ops, mixu, p);
        EXPECT_EQ(p.AUDIOINCHANNEL, c.expected) << c.what;
        if (c.expected < 0) {
            // A write to the selector would switch the user's input, and a volume write could
            // silence it. The counts are unsigned, so a sum of 0 means that each of them is 0.
            EXPECT_EQ(m.WritesTo(Mux) + m.WritesTo(MicVol) + m.WritesTo(LineVol), 0u) << c.what;
            EXPECT_EQ(p.GroupBox1->title(), " Measurement ") << c.what;
            EXPECT_EQ(mixu.WatchMask(), 0u) << c.what;
            // Moving the input bar without a source changes the setting, not the mixer.
            p.ScrollBar3->setValue(40);
            EXPECT_EQ(p.FGINVOLUME, 40) << c.what;
            EXPECT_EQ(m.WritesTo(MicVol) + m.WritesTo(LineVol), 0u) << c.what;
        } else {
            EXPECT_EQ(m.Find(Mux)->values, (std::vector<uint32_t>{0, 1})) << c.what;
        }
    }
}

// Each step moves a bar to a new position, because Qt emits valueChanged only when the value
// differs. The bars on the generator tab run the other way round from the spectrum tab's, so 40
// percent is position 40 on one and 60 on the other.
TEST(MainWindowMixer, BarsSetTheMixerAndEachOtherAndTheReadouts)
{
    ScriptedMixer m;
    UsualCard(m);
    Tmixu mixu(ScriptedMixer::Calls());
    Panel p;
    TMainWindowMixer ops(mixu, p.Links());
    Activate(ops, mixu, p);

    p.ScrollBar3->setValue(40);  // spectrum tab: position = percent
    EXPECT_EQ(p.FGINVOLUME, 40);
    EXPECT_EQ(m.Find(LineVol)->values[0], 26214u);
    EXPECT_EQ(m.Find(MicVol)->values[0], 0u);
    EXPECT_EQ(ops.ScrollBar1()->value(), 60);
    EXPECT_EQ(ops.Label1()->text(), "40%");
    EXPECT_EQ(p.Label3->text(), "40%");

    ops.ScrollBar1()->setValue(25);  // generator tab: position = 100 - percent
    EXPECT_EQ(p.FGINVOLUME, 75);
    EXPECT_EQ(m.Find(LineVol)->values[0], 75u * 65535u / 100u);
    EXPECT_EQ(p.ScrollBar3->value(), 75);

    ops.ScrollBar2()->setValue(70);
    EXPECT_EQ(p.FGVOLUME, 30);
    EXPECT_EQ(m.Find(Master)->values[0], 30u * 65535u / 100u);
    EXPECT_EQ(ops.Label8()->text(), "30%");
    EXPECT_EQ(p.generatorPercent, 30);

    // Set back to -1 so that a call during the next step would show. The generator's own bar
    // reports through GeneratorVolumeScroll and must not be set in return, while ScrollBar2 still
    // has to follow to 100 - 55 = 45.
    p.generatorPercent = -1;
    ops.GeneratorVolumeScroll(55);
    EXPECT_EQ(p.FGVOLUME, 55);
    EXPECT_EQ(m.Find(Master)->values[0], 55u * 65535u / 100u);
    EXPECT_EQ(ops.ScrollBar2()->value(), 45);
    EXPECT_EQ(p.generatorPercent, -1) << "the generator's own bar is its sender";
}

TEST(MainWindowMixer, ChangesOfAnotherProgramMoveMarksCaptionsAndBarsButKeepTheProgramsVolume)
{
    ScriptedMixer m;
    UsualCard(m);
    Tmixu mixu(ScriptedMixer::Calls());
    Panel p;
    p.FGINVOLUME = 50;
    p.FGVOLUME = 20;
    TMainWindowMixer ops(mixu, p.Links());
    Activate(ops, mixu, p);
    // Handles what the activation left waiting, so that the checks below see the outside changes
    // alone.
    QCoreApplication::sendPostedEvents(&mixu);

    // The selector moves back to the microphone. The program follows the choice but applies its
    // own input volume to the new source: the microphone gets 50 percent, 32767, and the line
    // input goes to 0.
    m.ChangeFromOutside(Mux, {1, 0});
    QCoreApplication::sendPostedEvents(&mixu);
    EXPECT_EQ(p.AUDIOINCHANNEL, 0);
    EXPECT_EQ(p.CheckedItem(), 0);
    EXPECT_EQ(p.GroupBox1->title(), " Input: Microphone ");
    EXPECT_EQ(ops.Wobinptxt()->text(), "Microphone");
    EXPECT_EQ(m.Find(MicVol)->values[0], 50u * 65535u / 100u);
    EXPECT_EQ(m.Find(LineVol)->values[0], 0u);

    // The watched source's volume moved elsewhere: the program takes it over.
    m.ChangeFromOutside(MicVol, {13107});
    // 13107 is a fifth of 65535, hence 20 percent. Unlike the master volume below, the input
    // volume is taken into the setting, and the calibration label, which depends on it, is
    // refreshed once.
    QCoreApplication::sendPostedEvents(&mixu);
    EXPECT_EQ(p.FGINVOLUME, 20);
    EXPECT_EQ(p.ScrollBar3->value(), 20);
    EXPECT_EQ(ops.ScrollBar1()->value(), 80);
    EXPECT_EQ(p.calibrationRefreshes, 1);

    // 52428 is 80 percent, so the reversed bar goes to 20. That FGVOLUME is 20 as well is a
    // coincidence: it is the setting from the start of the test, which the outside change must not
    // overwrite.
    m.ChangeFromOutside(Master, {52428});
    QCoreApplication::sendPostedEvents(&mixu);
    EXPECT_EQ(ops.ScrollBar2()->value(), 20);
    EXPECT_EQ(ops.Label8()->text(), "80%");
    EXPECT_EQ(p.generatorPercent, 80);
    EXPECT_EQ(p.FGVOLUME, 20);
    // ... and the next activation applies the program's volume again.
    Activate(ops, mixu, p);
    EXPECT_EQ(m.Find(Master)->values[0], 20u * 65535u / 100u);
}

TEST(MainWindowMixer, MenuNamesWithAmpersandsAndTooManySources)
{
    ScriptedMixer m;
    UsualCard(m);
    m.destinations[1].controls[0].items = {"Mic & Line", "Line In"};
    Tmixu mixu(ScriptedMixer::Calls());
    Panel p;
    p.AUDIOINCHANNEL = 0;
    TMainWindowMixer ops(mixu, p.Links());
    Activate(ops, mixu, p);
    // Qt takes a single ampersand in a menu text as the mark of a shortcut key and shows a doubled
    // one as a plain character, so the fill doubles it.
    EXPECT_EQ(p.menu.actions()[0]->text(), "Mic && Line");
    EXPECT_EQ(p.GroupBox1->title(), " Input: Mic & Line ");
    // The source list shrinks on the next fill: the items beyond it are hidden again.
    m.destinations[1].controls[0].items = {"Only"};
    m.destinations[1].controls[0].values = {1};
    // A second mixer object reads the shortened card, while the panel and its menu stay the same.
    // "Line In" is still visible from the first fill, and the new fill has to hide it.
    Tmixu other(ScriptedMixer::Calls());
    TMainWindowMixer ops2(other, p.Links());
    ops2.makeInChannelRadio(&p.menu, false);
    EXPECT_EQ(p.VisibleItems(), (QStringList{"Only"}));
}

TEST(MainWindowMixer, ARecordingLineWithoutSelectorStillTakesTheInputVolumeOfItsSource)
{
    // A sound server's mixer: one capture element, no selector.
    ScriptedMixer m;
    UsualCard(m);
    ScriptedLine& rec = m.destinations[1];
    // Without the selector there are no item names, which is why the menu stays empty and the
    // caption below takes its name from the source itself.
    rec.controls.clear();
    // The single source reuses the id LineVol, so the checks can find its volume as in the other
    // tests.
    rec.sources = {{MIXERLINE_COMPONENTTYPE_SRC_LINE, "Capture", true,
                    {{LineVol, MIXERCONTROL_CONTROLTYPE_VOLUME, {}, {65535}}}, {}}};
    Tmixu mixu(ScriptedMixer::Calls());
    Panel p;
    p.FGINVOLUME = 60;
    TMainWindowMixer ops(mixu, p.Links());
    Activate(ops, mixu, p);
    EXPECT_EQ(p.AUDIOINCHANNEL, -1);  // nothing to select
    // The setting stays -1 as in the test without a line input, yet here the volume is written:
    // the recording line has no selector and this source is the only one.
    EXPECT_EQ(m.Find(LineVol)->values[0], 60u * 65535u / 100u);
    EXPECT_EQ(p.VisibleItems(), QStringList());
    EXPECT_EQ(p.GroupBox1->title(), " Input: Capture ");
    p.ScrollBar3->setValue(25);
    EXPECT_EQ(m.Find(LineVol)->values[0], 25u * 65535u / 100u);
    // Position 10 on the reversed bar is 90 percent, so both input bars reach the source, not just
    // the spectrum tab's.
    ops.ScrollBar1()->setValue(10);
    EXPECT_EQ(m.Find(LineVol)->values[0], 90u * 65535u / 100u);
    // Its volume changed elsewhere moves the bars: the source is watched.
    m.ChangeFromOutside(LineVol, {13107});
    QCoreApplication::sendPostedEvents(&mixu);
    EXPECT_EQ(p.FGINVOLUME, 20);
    EXPECT_EQ(p.ScrollBar3->value(), 20);
}

}  // namespace
