// The third tab's controls: their design names, captions and hints, what their events change in
// the settings, and what the acquisition shows on them.
#include "scope_fixture.h"

#include "diagram/spin_button.h"
#include "scope/scope_tab.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>

#include <string>

namespace {

// Puts the real tab between a recording host and scripted audio, so a test can follow a click into
// the settings or an engine report onto a label, with no sound card involved.
class ScopeTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sheet.resize(399, 220);
        tab.Attach(engine);
        // The receiver drops every UM_SCOPENEXT while its engine pointer is null, so the pointer
        // has to be in place before a test enters the tab.
        host.receiver.engine = &engine;
    }
    void TearDown() override
    {
        engine.ScopeTabLeave();
        // Turns the event loop while the engine still exists, so posted messages and zero-delay
        // completions are delivered before the members are destroyed.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Searches the whole tree below the sheet by object name and type; a wrong name or a type that
    // doesn't match gives nullptr.
    template <typename W>
    W* Find(const char* name)
    {
        return sheet.findChild<W*>(QString::fromLatin1(name));
    }

    QWidget sheet;
    TScopeSettings settings;
    float fullScaleMv = 497.0f;
    RecordingScopeDisplay display;
    TScopeTab tab{&sheet};
    RecordingScopeHost host;
    ScriptedScopeAudio audio;
    // Declared last because it is built from the members above; destruction runs in reverse, so
    // the engine goes before the settings, audio, tab and host it was given.
    ScopeEngine engine{settings, fullScaleMv, audio, tab, host, [this] { return &display; }};
};

// A nullptr skips the comparison, whereas "" demands an empty caption, as for Label5.
struct ControlCase {
    const char* name;
    const char* text;  // caption, or nullptr for none
    const char* hint;  // nullptr for none
};

TEST_F(ScopeTabTest, ControlsCarryTheirDesignNamesCaptionsAndHints)
{
    // Texts are compared exactly, including trailing blanks such as the one in "Pos Ch.1 ". The
    // micro sign is written as its two UTF-8 bytes, hence fromUtf8 below.
    const ControlCase cases[] = {
        {"GroupBox4", "Channel 1 or Y", nullptr},
        {"SCRyposCh1", nullptr, "Pos Ch.1 "},
        {"SpinButton2", nullptr, "Y-Achse Kanal 1"},
        {"VperDiv1", "100mV", nullptr},
        {"CheckBox1", "Gnd", "Schaltet Ch. 1 auf Masse"},
        {"GroupBox3", "Channel 2 or X", nullptr},
        {"SCRyposch2", nullptr, "Pos. Ch.2"},
        {"SpinButton1", nullptr, "Y-Achse Ch.2"},
        {"VperDiv2", "100mV", nullptr},
        {"CheckBox3", "Gnd", "Schaltet Ch.2 auf Masse"},
        {"GroupBox5", "Timebase", nullptr},
        {"Panel3", "500\xC2\xB5s", nullptr},
        {"SpinButton3", nullptr, "Zeitablenkung"},
        {"Label5", "", nullptr},
        {"label11", "Samplefreq.", nullptr},
        {"Label13", "Trigg. Level", nullptr},
        {"SCRtrig", nullptr, "Trigger Level"},
        {"CheckBox2", "+ / -", "Trigg. pos/neg Flanke"},
        {"RadioButton1", "Ch1", "Trig. Ch.1"},
        {"RadioButton2", "Ch2", "Trig Ch.2 "},
        {"OsziStartStop", "Stop", nullptr},
    };
    for (const ControlCase& c : cases) {
        QWidget* w = Find<QWidget>(c.name);
        // Ends the test at a missing control, since the pointer is dereferenced next.
        ASSERT_NE(w, nullptr) << c.name;
        if (c.hint)
            EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.hint)) << c.name;
        if (!c.text)
            continue;
        // The caption is read differently for each widget kind; QAbstractButton covers push
        // buttons, check boxes and radio buttons alike. A widget of another kind leaves the text
        // empty and so fails against a non-empty caption.
        QString text;
        if (auto* g = qobject_cast<QGroupBox*>(w))
            text = g->title();
        else if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
    }
    EXPECT_NE(Find<QLabel>("Label12"), nullptr);
    EXPECT_TRUE(Find<QCheckBox>("CheckBox2")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("RadioButton1")->isChecked());
    EXPECT_EQ(Find<QScrollBar>("SCRyposCh1")->minimum(), -400);
    EXPECT_EQ(Find<QScrollBar>("SCRyposch2")->maximum(), 400);
    EXPECT_EQ(Find<QScrollBar>("SCRtrig")->minimum(), -200);
    EXPECT_EQ(Find<QScrollBar>("SCRtrig")->maximum(), 200);
    EXPECT_TRUE(Find<QLabel>("Label5")->styleSheet().contains(QLatin1String("red")));

    // The picture is there to be looked at; the test only checks that it could be saved.
    sheet.show();
    const QString png = QDir(QStringLiteral(ZV_BINARY_DIR)).filePath(QStringLiteral("scope_tab.png"));
    EXPECT_TRUE(sheet.grab().save(png));
}

TEST_F(ScopeTabTest, EventsChangeTheSettings)
{
    // The bars run against the values. The expected positions fit 4 - value / 50, so -100 gives 6
    // and 100 gives 2; the trigger level fits -value / 100, so -50 gives 0.5 and 200 gives -2.
    Find<QScrollBar>("SCRyposCh1")->setValue(-100);
    EXPECT_FLOAT_EQ(settings.Position1, 6.0f);
    Find<QScrollBar>("SCRyposch2")->setValue(100);
    EXPECT_FLOAT_EQ(settings.Position2, 2.0f);
    Find<QScrollBar>("SCRtrig")->setValue(-50);
    EXPECT_FLOAT_EQ(engine.TriggerLevel(), 0.5f);
    Find<QScrollBar>("SCRtrig")->setValue(200);
    EXPECT_FLOAT_EQ(engine.TriggerLevel(), -2.0f);

    // click() acts like a user and emits clicked, which setChecked() would not. CheckBox2 starts
    // checked, so its click turns the rising edge off.
    Find<QCheckBox>("CheckBox1")->click();
    EXPECT_TRUE(settings.Ground1);
    Find<QCheckBox>("CheckBox3")->click();
    EXPECT_TRUE(settings.Ground2);
    Find<QCheckBox>("CheckBox2")->click();
    EXPECT_FALSE(settings.TriggerRising);
    Find<QRadioButton>("RadioButton2")->click();
    EXPECT_FALSE(settings.TriggerOnCh1);
    EXPECT_FALSE(Find<QRadioButton>("RadioButton1")->isChecked());
    Find<QRadioButton>("RadioButton1")->click();
    EXPECT_TRUE(settings.TriggerOnCh1);
    EXPECT_FALSE(Find<QRadioButton>("RadioButton2")->isChecked());

    // The numbering is crossed: SpinButton2 belongs to channel 1 and SpinButton1 to channel 2. One
    // click moves one step, so from index 10 (100mV) up gives 11 (200mV) and down gives 9 (50mV).
    Find<TSpinButton>("SpinButton2")->UpButton()->click();
    EXPECT_EQ(settings.VoltsDivIndex1, 11);
    EXPECT_EQ(Find<QLabel>("VperDiv1")->text(), QStringLiteral("200mV"));
    Find<TSpinButton>("SpinButton1")->DownButton()->click();
    EXPECT_EQ(settings.VoltsDivIndex2, 9);
    EXPECT_EQ(Find<QLabel>("VperDiv2")->text(), QStringLiteral("50mV"));
    Find<TSpinButton>("SpinButton3")->DownButton()->click();
    EXPECT_EQ(settings.TimeBaseIndex, 4);
}

TEST_F(ScopeTabTest, EnteringShowsTheSettingsWithoutChangingThem)
{
    // Bar value -101 stands for 6.02. If showing the settings fed the bar's value back, 6.025
    // would become 6.02 and the check after entering would fail.
    settings.Position1 = 6.025f;  // between two steps of the bar
    settings.Position2 = 2.0f;
    settings.TimeBaseIndex = 2;
    settings.VoltsDivIndex1 = 1;
    settings.VoltsDivIndex2 = 13;
    settings.Ground2 = true;
    settings.TriggerRising = false;
    settings.TriggerOnCh1 = false;
    engine.ScopeTabEnter();
    EXPECT_FLOAT_EQ(settings.Position1, 6.025f);
    EXPECT_EQ(Find<QScrollBar>("SCRyposCh1")->value(), -101);
    EXPECT_EQ(Find<QScrollBar>("SCRyposch2")->value(), 100);
    EXPECT_EQ(Find<QLabel>("Panel3")->text(), QString::fromUtf8("50\u00B5s"));
    EXPECT_EQ(Find<QLabel>("VperDiv1")->text(), QString::fromUtf8("100\u00B5V"));
    EXPECT_EQ(Find<QLabel>("VperDiv2")->text(), QStringLiteral("1V"));
    EXPECT_FALSE(Find<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("CheckBox3")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("CheckBox2")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>("RadioButton1")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("RadioButton2")->isChecked());
    // Read again because setting the check boxes could also have written back through their
    // events.
    EXPECT_TRUE(settings.Ground2);
    EXPECT_FALSE(settings.TriggerRising);
}

TEST_F(ScopeTabTest, RateErrorOverloadAndRunningAreShown)
{
    auto* label11 = Find<QLabel>("label11");
    auto* label12 = Find<QLabel>("Label12");
    auto* over = Find<QLabel>("Label5");
    auto* button = Find<QPushButton>("OsziStartStop");

    // Set before entering, so that the first StartCapture already returns the error.
    audio.failCode = 4;
    engine.ScopeTabEnter();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(label11->text(), QStringLiteral("Sample error 4"));
    EXPECT_TRUE(label11->styleSheet().contains(QLatin1String("red")));
    EXPECT_EQ(button->text(), QStringLiteral("Start"));

    audio.failCode = 0;
    // 2048 floats are 1024 frames of two channels, reported with 3 overloads.
    audio.blocks.push_back({std::vector<float>(2048, 0.0f), 3});
    // Captures now wait in pending until Complete(), so the rate labels can be checked before any
    // block arrives.
    audio.manualCompletion = true;
    button->click();
    EXPECT_EQ(button->text(), QStringLiteral("Stop"));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(label11->text(), QStringLiteral("Samplefreq. "));
    EXPECT_TRUE(label11->styleSheet().contains(QLatin1String("black")));
    EXPECT_EQ(label12->text(), QStringLiteral("44100Hz"));
    // Runs the capture handler directly, so the overload count is on the label without a turn of
    // the event loop.
    audio.Complete();
    EXPECT_EQ(over->text(), QStringLiteral("Over 3"));
    // Lets the engine start the next capture; without a pending one, Complete() does nothing.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The queue is empty now, so FetchBlock delivers silence with zero overloads.
    audio.Complete();
    EXPECT_EQ(over->text(), QString()) << "cleared by a clean block";
    button->click();
    EXPECT_EQ(button->text(), QStringLiteral("Start"));
}

}  // namespace
