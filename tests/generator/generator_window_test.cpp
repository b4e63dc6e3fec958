// The generator window on the virtual card: frequency limits of the spin buttons and the field,
// level bars and OFF, the output correction of a sine, the user file with its greyed controls,
// Stop, "Opt." while playing, the error box of a failed start or a bad file, its section GEN,
// docking and language.
#include "generator/generator_window.h"

#include "../audio/audio_fixture.h"
#include "../audio/wave_file_fixtures.h"
#include "../test_files.h"

#include "dsp/corrections.h"
#include "generator/output.h"
#include "spectrum/radio_group.h"
#include "platform/message_box.h"
#include "platform/sound_player.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QApplication>
#include <QFocusEvent>
#include <QTest>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace {

// Drives a real TWavegen through its widgets and handlers and checks what it leaves in the shared
// GeneratorParams(), in its labels and in the output. SetUp starts the virtual card, points the
// sound player at it and diverts message boxes into boxes_ before Make builds the window from
// config_. Tests find widgets by object name through Child, or call a handler such as GstartClick
// directly, then compare state. Because the parameters and outputCorrection live outside the
// window, tests that loop over cases set what they depend on anew in each pass.
class GeneratorWindowTest : public AudioLayerTest {
protected:
    void SetUp() override
    {
        AudioLayerTest::SetUp();
        // The lambda asks for the output device and its format when it is called, not when it is
        // installed, so a file plays on whatever device is selected at that moment.
        SetSoundPlayerOutput([] {
            SoundPlayerOutput o;
            o.device = static_cast<uint32_t>(OutputDevice());
            o.format = OutputRecord(OutputDevice()).wfx;
            return o;
        });
        // Keeps only the kind and the text of a box; the other two arguments are dropped. The
        // lambda holds this, so the hook has to be removed before the fixture object ends.
        SetMessageBoxHook([this](MessageKind kind, const QString&, const QString& text, int) {
            boxes_.push_back({kind, text});
        });
        Make();
    }
    // The window goes first, while the hooks it may call are still in place. Then tone and file
    // output are stopped and the global hooks and correction curve are cleared, so that a curve
    // loaded by one test cannot lower the levels of the next.
    void TearDown() override
    {
        w_.reset();
        StopOutput();
        StopSound();
        SetMessageBoxHook(nullptr);
        SetSoundPlayerOutput(nullptr);
        ClearCurve(outputCorrection);
        AudioLayerTest::TearDown();
    }
    // The explicit reset matters: assigning make_unique alone would build the new window while the
    // old one still exists, and both work on the same parameters and config file. The language is
    // set to 'D', so a test expects German texts unless it switches.
    void Make()
    {
        w_.reset();
        w_ = std::make_unique<TWavegen>(config_);
        w_->SetLanguage('D');
    }
    // Looks through the whole widget tree by type and object name, so renaming a widget in the
    // window breaks these tests. ASSERT cannot be used in a function that returns a value, hence
    // the non-fatal check that names the missing widget.
    template <typename T>
    T* Child(const char* name) const
    {
        T* c = w_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Writes the sine into the test's own directory. The file name matters too: the frequency
    // field is later expected to show "tone.wav" without the directory.
    std::string UserWave()
    {
        const std::string path = QDir(dir_.path()).filePath(QStringLiteral("tone.wav")).toStdString();
        EXPECT_TRUE(WriteSineWave(path, SF_FORMAT_PCM_16, 2, 44100, 1000.0, 0.5, 0.5, 22050));
        return path;
    }
    // True only when both bars and both phase fields are enabled. A false result therefore says
    // that at least one of the four is greyed, not that all are.
    bool LevelControlsEnabled() const
    {
        return Child<QScrollBar>("ScrollBar1")->isEnabled() && Child<QScrollBar>("ScrollBar4")->isEnabled()
               && Child<QLineEdit>("phL")->isEnabled() && Child<QLineEdit>("phR")->isEnabled();
    }

    struct Box {
        MessageKind kind;
        QString text;
    };
    // Boxes in the order they were shown. It grows through a test, so loops that count boxes clear
    // it at the start of each pass.
    std::vector<Box> boxes_;
    std::unique_ptr<TWavegen> w_;
};

TEST_F(GeneratorWindowTest, SpinButtonsStopAtTheirLimits)
{
    using Handler = void (TWavegen::*)();
    // The coarse buttons step by 100 Hz and the fine ones by 1 Hz, and a refused step leaves the
    // frequency alone instead of clamping it. Upwards the result may reach 48000 but not pass it:
    // 47900 gives 48000, while 47950 stays. Downwards the start must lie above 101 or 1: 101
    // stays, 101.5 gives 1.5, and 1.5 gives 0.5.
    const struct {
        float from;
        Handler click;
        float expected;
    } cases[] = {
        {101.0f, &TWavegen::GrobSpinDownClick, 101.0f},  {101.5f, &TWavegen::GrobSpinDownClick, 1.5f},
        {1000.0f, &TWavegen::GrobSpinDownClick, 900.0f}, {1.0f, &TWavegen::FeinSpinDownClick, 1.0f},
        {1.5f, &TWavegen::FeinSpinDownClick, 0.5f},      {47950.0f, &TWavegen::GrobSpinUpClick, 47950.0f},
        {47900.0f, &TWavegen::GrobSpinUpClick, 48000.0f}, {48000.0f, &TWavegen::FeinSpinUpClick, 48000.0f},
        {47999.5f, &TWavegen::FeinSpinUpClick, 47999.5f}, {999.0f, &TWavegen::FeinSpinUpClick, 1000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        w_->SetFrequency(c.from);
        (w_.get()->*c.click)();
        EXPECT_FLOAT_EQ(w_->GetFrequency(), c.expected);
    }
    w_->SetFrequency(1000.0f);
    EXPECT_EQ(Child<QLineEdit>("GfreqText")->text(), QStringLiteral("1000.00Hz"));
}

// Types into the frequency field as a user does: select what is there, delete it, type the keys.
void TypeInto(QLineEdit* field, const QString& keys)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    // With an empty string this types nothing, so the field stays empty after Delete; the "" case
    // of the table relies on that.
    QTest::keyClicks(field, keys);
}

TEST_F(GeneratorWindowTest, FrequencyFieldTakesATypedNumberOnEnterInHertzOrKilohertz)
{
    // The number may carry spaces around it, an exponent and a unit in either case, but nothing
    // may be left over: "440Hzz" and "12,5" are refused. The range from 1 to 48000 Hz applies
    // after the unit, so "48.1kHz" fails as 48100. Unlike the fine button, typing cannot reach 0.5
    // Hz.
    const struct {
        const char* typed;
        float expected;  // the frequency afterwards, from 440 Hz
    } cases[] = {
        {"1000", 1000.0f},    {"1000.5Hz", 1000.5f}, {"1.5kHz", 1500.0f}, {"1.5 kHz", 1500.0f},
        {"2KHZ", 2000.0f},    {"48000", 48000.0f},   {"48kHz", 48000.0f}, {"1", 1.0f},
        {" 250 hz ", 250.0f}, {"50000", 440.0f},     {"48.1kHz", 440.0f}, {"0.5Hz", 440.0f},
        {"abc", 440.0f},      {"Hz", 440.0f},        {"12,5", 440.0f},    {"", 440.0f},
        {"-100", 440.0f},     {"1e3", 1000.0f},      {"440Hzz", 440.0f},  {"inf", 440.0f},
    };
    auto* field = Child<QLineEdit>("GfreqText");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Every row starts from 440 Hz, a value no accepted row yields, so a refused entry cannot
        // be mistaken for one that was taken.
        w_->SetFrequency(440.0f);
        TypeInto(field, QString::fromLatin1(c.typed));
        // Nothing is taken while typing; the field holds exactly the keys typed.
        EXPECT_FLOAT_EQ(w_->GetFrequency(), 440.0f);
        EXPECT_EQ(field->text(), QString::fromLatin1(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_FLOAT_EQ(w_->GetFrequency(), c.expected);
        // A frequency taken or not, the field shows the one in force.
        char shown[32];
        // The same two-decimal form for both outcomes: "1.5kHz" must turn into "1500.00Hz", and
        // the refused "abc" back into "440.00Hz".
        std::snprintf(shown, sizeof shown, "%.2fHz", c.expected);
        EXPECT_EQ(field->text(), QString::fromLatin1(shown));
    }
}

TEST_F(GeneratorWindowTest, FrequencyFieldEditsFreelyWhileATonePlaysAndTakesItWhenLeft)
{
    auto* field = Child<QLineEdit>("GfreqText");
    w_->SetFrequency(1000.0f);
    Child<QPushButton>("Gstart")->click();
    ASSERT_TRUE(IsOutputPlaying());
    // Backspace takes characters off: "1000.00Hz" becomes "1000.0", then 44 and 0 are typed.
    field->setFocus();
    // Puts the cursor at the end without selecting anything. With a selection the first Backspace
    // would delete all of it instead of one character.
    field->end(false);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("1000.0"));
    TypeInto(field, QStringLiteral("44"));
    QTest::keyClick(field, Qt::Key_0);
    EXPECT_EQ(field->text(), QStringLiteral("440"));
    // The typed 440 stands in the field while the playing tone keeps its 1000 Hz; an edit must not
    // reach the output before it is finished.
    EXPECT_FLOAT_EQ(GeneratorParams().Frequency, 1000.0f);
    EXPECT_TRUE(IsOutputPlaying());
    // Leaving the field takes the number.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // Sent straight to the field and handled before the call returns, so the result does not
    // depend on whether the test window really holds the keyboard focus.
    QApplication::sendEvent(field, &out);
    EXPECT_FLOAT_EQ(GeneratorParams().Frequency, 440.0f);
    EXPECT_EQ(field->text(), QStringLiteral("440.00Hz"));
    EXPECT_TRUE(IsOutputPlaying());
    // The arrows go on from the typed frequency.
    w_->GrobSpinUpClick();
    w_->FeinSpinDownClick();
    // 440 + 100 - 1 = 539: the buttons count from the frequency taken from the field, not from the
    // 1000 Hz the tone started with.
    EXPECT_FLOAT_EQ(GeneratorParams().Frequency, 539.0f);
    EXPECT_EQ(field->text(), QStringLiteral("539.00Hz"));
    Child<QPushButton>("Gstop")->click();
}

TEST_F(GeneratorWindowTest, FrequencyFieldKeepsTheNoiseTextAndTheToneFrequency)
{
    auto* field = Child<QLineEdit>("GfreqText");
    w_->SetFrequency(440.0f);
    Child<TRadioGroup>("RadioGroup1")->Item(2)->click();
    ASSERT_EQ(field->text(), QStringLiteral("Noise"));
    // Noise has no frequency to set, so even a valid number is dropped on Return: the text comes
    // back and the stored 440 Hz is kept for the next tone.
    TypeInto(field, QStringLiteral("1000"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("Noise"));
    EXPECT_FLOAT_EQ(GeneratorParams().Frequency, 440.0f);
}

TEST_F(GeneratorWindowTest, LevelBarsShowDbAndOffAndRestartAPlayingOutput)
{
    auto* left = Child<QScrollBar>("ScrollBar4");
    auto* right = Child<QScrollBar>("ScrollBar1");
    // A bar's position is the attenuation, so 12 stands for -12 dB. The names do not pair up by
    // number: ScrollBar4 with Label4 is the left channel, ScrollBar1 with Label6 the right.
    left->setValue(12);
    EXPECT_EQ(Child<QLabel>("Label4")->text(), QStringLiteral("-12dB"));
    EXPECT_EQ(GeneratorParams().LevelL, -12);
    EXPECT_FALSE(IsOutputPlaying());  // nothing plays before Start
    Child<QPushButton>("Gstart")->click();
    ASSERT_TRUE(IsOutputPlaying());
    // The end of the bar is stored as level -100 and shown as OFF instead of "-100dB".
    right->setValue(100);
    EXPECT_EQ(Child<QLabel>("Label6")->text(), QStringLiteral("OFF"));
    EXPECT_EQ(GeneratorParams().LevelR, -100);
    EXPECT_TRUE(IsOutputPlaying());  // restarted with the new level
    right->setValue(0);
    EXPECT_EQ(Child<QLabel>("Label6")->text(), QStringLiteral("0dB"));
}

TEST_F(GeneratorWindowTest, OutputCorrectionLowersOnlyASine)
{
    // The curve is flat, so the result does not hang on interpolation between points. At bar
    // position 10 a sine goes to -10 - 1.4 = -11.4 dB, held as the whole number -11.
    const CurveTablePoint table[] = {{100.0, 1.4}, {1000.0, 1.4}, {10000.0, 1.4}};
    LoadCurvePoints(outputCorrection, table, 3);
    const struct {
        bool active;
        int waveform;
        int expected;
    } cases[] = {{true, 0, -11}, {false, 0, -10}, {true, 1, -10}, {true, 2, -10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << " " << c.waveform);
        w_->GstopClick();
        outputCorrection.active = c.active;
        GeneratorParams().Waveform = c.waveform;
        w_->SetFrequency(1000.0f);
        // From the second row on the bars already stand at 10, and Qt reports no change for an
        // equal value. The -10 expected there thus also shows that the correction of one start is
        // not carried into the next.
        Child<QScrollBar>("ScrollBar4")->setValue(10);
        Child<QScrollBar>("ScrollBar1")->setValue(10);
        w_->GstartClick();
        EXPECT_EQ(GeneratorParams().LevelL, c.expected);
        EXPECT_EQ(GeneratorParams().LevelR, c.expected);
    }
}

TEST_F(GeneratorWindowTest, UserFilePlaysGreysTheLevelsAndStopsWithStop)
{
    const std::string path = UserWave();
    GeneratorParams().UserFile = path;
    Child<TRadioGroup>("RadioGroup1")->Item(4)->click();
    EXPECT_EQ(GeneratorParams().Waveform, 4);
    EXPECT_EQ(Child<QLineEdit>("GfreqText")->text(), QStringLiteral("tone.wav"));
    EXPECT_FALSE(SoundPlaying());  // chosen while stopped: only the field changes

    w_->GstartClick();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(GeneratorParams().UserPlaying);
    EXPECT_TRUE(SoundPlaying());
    EXPECT_FALSE(LevelControlsEnabled());
    EXPECT_FALSE(Child<QPushButton>("WOoptBut")->isEnabled());
    // Starting returns before sound data is necessarily on its way; without this wait the capture
    // could record silence.
    ASSERT_TRUE(WaitFor([] { return SoundQueued(); }));
    const Block b = Capture(4096);
    // A sine of amplitude 0.5 has an RMS of about 0.354, so 0.3 leaves some room and still rules
    // out silence or a strongly lowered level.
    EXPECT_GT(Rms(b.samples, 1), 0.3);

    w_->GstopClick();
    EXPECT_FALSE(SoundPlaying());
    EXPECT_FALSE(GeneratorParams().UserPlaying);
    EXPECT_TRUE(LevelControlsEnabled());
    EXPECT_TRUE(Child<QPushButton>("WOoptBut")->isEnabled());
    EXPECT_LT(Rms(Capture(4096).samples, 1), 1e-4);
}

TEST_F(GeneratorWindowTest, OptRefusedWhileToneOrFilePlays)
{
    int opened = 0;
    // Replaces the opening of the format dialog by a counter, so a refused click shows as a count
    // that stays at 1.
    w_->OpenOutputFormat = [&opened] { ++opened; };
    w_->WOoptButClick();
    EXPECT_EQ(opened, 1);
    w_->GstartClick();
    ASSERT_TRUE(IsOutputPlaying());
    w_->WOoptButClick();
    EXPECT_EQ(opened, 1);
    w_->GstopClick();
    // A playing file is tracked by UserPlaying, apart from the tone's IsOutputPlaying, so the
    // refusal has to hold for both and each is tried by itself.
    GeneratorParams().UserFile = UserWave();
    GeneratorParams().Waveform = 4;
    w_->GstartClick();
    ASSERT_TRUE(GeneratorParams().UserPlaying);
    w_->WOoptButClick();
    EXPECT_EQ(opened, 1);
}

TEST_F(GeneratorWindowTest, FailedStartsShowTheErrorBoxInTheLanguage)
{
    const std::string empty = QDir(dir_.path()).filePath(QStringLiteral("empty.wav")).toStdString();
    WriteBytes(empty, "");
    const std::string fifo = QDir(dir_.path()).filePath(QStringLiteral("pipe.wav")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = QDir(dir_.path()).filePath(QStringLiteral("huge.wav")).toStdString();
    // The file is sparse, so it takes hardly any disk space. At two bytes a frame, 4294967040
    // bytes / 88200 per second give about 48696 s, the 13.5 hours.
    ASSERT_TRUE(WriteSparseWave(huge, 44100, 0xFFFFFF00u));  // 4 GB, 13.5 hours
    // A file's fault is told as the file's (its name and why), the device's as the device's.
    const struct {
        char letter;
        int waveform;
        std::string file;
        const char* cardFailure;  // FailOutOpen code, or nullptr
        QString text;
    } cases[] = {
        {'D', 4, empty, nullptr, QString::fromStdString(empty) + QStringLiteral(": lässt sich nicht als Klangdatei lesen")},
        {'E', 4, empty, nullptr, QString::fromStdString(empty) + QStringLiteral(": cannot be read as a sound file")},
        {'E', 4, fifo, nullptr, QString::fromStdString(fifo) + QStringLiteral(": is not a regular file")},
        {'D', 4, fifo, nullptr, QString::fromStdString(fifo) + QStringLiteral(": ist keine gewöhnliche Datei")},
        {'E', 4, huge, nullptr, QString::fromStdString(huge) + QStringLiteral(": is too long to be played in a loop")},
        {'D', 4, huge, nullptr, QString::fromStdString(huge) + QStringLiteral(": ist zu lang, um in einer Schleife abgespielt zu werden")},
        {'D', 0, empty, "4", QStringLiteral("Fehler bei Frequenzausgabe (") + QString::fromStdString(WaveOutErrorText(4)) + QStringLiteral(" )")},
        {'E', 0, empty, "4", QStringLiteral("Error in frequency output (") + QString::fromStdString(WaveOutErrorText(4)) + QStringLiteral(" )")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.letter << c.waveform << c.file);
        boxes_.clear();
        // Rows without a card failure write "0", so that a failure set by another row cannot hide
        // the file's own fault. The rows that do set one use waveform 0, which plays a tone and
        // needs no file.
        CardKey("FailOutOpen", c.cardFailure ? c.cardFailure : "0");
        w_->SetLanguage(c.letter);
        GeneratorParams().UserFile = c.file;
        GeneratorParams().Waveform = c.waveform;
        w_->GstartClick();  // a FIFO without a writer would block here
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].kind, MessageKind::Error);
        // Only the beginning is compared; the box may go on after the expected text.
        EXPECT_TRUE(boxes_[0].text.startsWith(c.text)) << boxes_[0].text.toStdString();
        EXPECT_TRUE(Child<QPushButton>("WOoptBut")->isEnabled());  // the stopped look stays
        EXPECT_FALSE(SoundPlaying());
        w_->GstopClick();
    }
    CardKey("FailOutOpen", "0");
    // The last row left the window in English, so English is what an unknown letter has to keep.
    w_->SetLanguage('X');  // other letters keep the texts
    EXPECT_EQ(w_->ErrorPrefix(), QStringLiteral("Error in frequency output ("));
}

// A device lost while the tone or the file plays (the card's model of a sound server that died):
// the window's watch tells it in the window's language, stops the output and shows it stopped.
TEST_F(GeneratorWindowTest, AnOutputLostWhilePlayingIsToldAndShownStopped)
{
    const std::string wave = UserWave();
    for (int waveform : {0, 4}) {
        SCOPED_TRACE(waveform);
        boxes_.clear();
        // The first pass ends with the output marked as lost; without this the second pass would
        // start on a lost device and fail at once.
        CardKey("LoseOutput", "0");
        GeneratorParams().UserFile = wave;
        GeneratorParams().Waveform = waveform;
        w_->GstartClick();
        ASSERT_TRUE(boxes_.empty());
        // The file must really be queued before the loss is set, so that the loss hits running
        // playback and not its start.
        if (waveform == 4)
            ASSERT_TRUE(WaitFor([] { return SoundQueued(); }));
        auto* panel = Child<QFrame>("Panel1");
        ASSERT_TRUE(panel->property("playing").toBool());
        auto* watch = w_->findChild<QTimer*>(QStringLiteral("OutputWatch"));
        ASSERT_TRUE(watch && watch->isActive());
        // The watch is called by hand instead of waiting for its timer, which keeps the test quick
        // and fixes the order: one call on a healthy output, one after the loss, one after the
        // stop.
        w_->WatchOutput();
        EXPECT_TRUE(boxes_.empty()) << "nothing lost yet";
        CardKey("LoseOutput", "6");
        w_->WatchOutput();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, QStringLiteral("Fehler bei Frequenzausgabe (") + QString::fromStdString(WaveOutErrorText(6)) + QStringLiteral(" )"));
        EXPECT_FALSE(panel->property("playing").toBool());
        EXPECT_FALSE(IsOutputPlaying());
        EXPECT_FALSE(GeneratorParams().UserPlaying);
        EXPECT_FALSE(watch->isActive());
        EXPECT_TRUE(Child<QPushButton>("WOoptBut")->isEnabled());
        w_->WatchOutput();
        EXPECT_EQ(boxes_.size(), 1u) << "told once";
    }
    CardKey("LoseOutput", "0");
}

TEST_F(GeneratorWindowTest, SectionGenReadsWithItsFallbacksAndWritesBack)
{
    const std::string longPath = "/" + std::string(150, 'a') + "/tone.wav";
    // Three rules meet here. Text that is no number gives the default; a frequency or level out of
    // range goes to the nearest limit, as FGEN=99999 to 48000 and VOLR=-300 to -100; an unknown
    // MODE falls back to 0 instead of the nearest one. BELOOP=2 reads as false, but the unreadable
    // "yes" as the default true. A null section stands for the long path, 160 characters that must
    // not be cut.
    const struct {
        const char* section;
        float frequency;
        int levelL, levelR, phaseL, waveform;
        bool loop;
        std::string file;
    } cases[] = {
        {"", 1000.0f, 0, 0, 0, 0, true, ""},
        {"FGEN=1234.5\nVOLL=-12\nVOLR=-100\nPHASEL=90\nMODE=3\nBELOOP=0\nUFNAME=/x/y.wav\n", 1234.5f, -12, -100, 90,
         3, false, "/x/y.wav"},
        {"FGEN=abc\nVOLL=x\nMODE=q\nBELOOP=yes\n", 1000.0f, 0, 0, 0, 0, true, ""},
        // Values the controls cannot show are brought into their ranges.
        {"FGEN=0\nVOLL=20\nVOLR=-300\nMODE=9\n", 1.0f, 0, -100, 0, 0, true, ""},
        {"FGEN=-5\nMODE=-1\nBELOOP=2\n", 1.0f, 0, 0, 0, 0, false, ""},
        {"FGEN=99999\n", 48000.0f, 0, 0, 0, 0, true, ""},
        {nullptr, 1000.0f, 0, 0, 0, 4, true, longPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section ? c.section : "long path");
        // The old window is gone before the file is rewritten, so nothing it might still save can
        // replace the section under test.
        w_.reset();
        WriteAll(config_, std::string("[GEN]\n") + (c.section ? c.section : ("MODE=4\nUFNAME=" + longPath + "\n")));
        Make();
        const TGeneratorParams& p = GeneratorParams();
        EXPECT_FLOAT_EQ(p.Frequency, c.frequency);
        EXPECT_EQ(p.LevelL, c.levelL);
        EXPECT_EQ(p.LevelR, c.levelR);
        EXPECT_EQ(p.PhaseL, c.phaseL);
        EXPECT_EQ(p.Waveform, c.waveform);
        EXPECT_EQ(p.LoopMode, c.loop);
        EXPECT_EQ(p.UserFile, c.file);
        EXPECT_EQ(Child<QScrollBar>("ScrollBar4")->value(), -c.levelL);
        EXPECT_EQ(Child<QLabel>("Label6")->text(), c.levelR == -100 ? QStringLiteral("OFF") : QString::number(c.levelR) + "dB");
        EXPECT_EQ(Child<QLineEdit>("phL")->text(), QString::number(c.phaseL));
    }
    // The window still holds the last row, so the long path has to survive the way back as well.
    // 997.25 is exact in a float and prints without a rounding difference.
    GeneratorParams().Frequency = 997.25f;
    GeneratorParams().LoopMode = false;
    w_->FormClose();
    const std::string text = ReadAll(config_);
    EXPECT_NE(text.find("FGEN=997.25"), std::string::npos) << text;
    EXPECT_NE(text.find("BELOOP=0"), std::string::npos) << text;
    EXPECT_NE(text.find("UFNAME=" + longPath), std::string::npos) << text;
}

TEST_F(GeneratorWindowTest, FollowsTheDockPointOnlyWhenNearOrForced)
{
    w_->show();
    w_->move(300, 200);
    // The frame's own size is the measure of near: a point more than a width to the side or a
    // height below leaves the window where it is. The rows build on each other, each starting
    // where the one before left the window.
    const QSize size = w_->frameGeometry().size();
    const struct {
        QPoint point;
        bool force;
        QPoint expected;
    } cases[] = {
        {{310, 210}, false, {310, 210}},
        {{310 + size.width() + 5, 210}, false, {310, 210}},  // too far to the side: stays
        {{310, 210 + size.height() + 5}, false, {310, 210}},
        {{900, 700}, true, {900, 700}},
    };
    for (const auto& c : cases) {
        w_->FollowDockPosition(c.point, c.force);
        EXPECT_EQ(w_->frameGeometry().topLeft(), c.expected);
    }
    // Hidden while docked it follows however far the point goes; hidden after it was dragged
    // away it stays.
    w_->hide();
    // From (900, 700) this is a jump of 600 pixels sideways, made without force.
    w_->FollowDockPosition({1500, 900}, false);
    EXPECT_EQ(w_->frameGeometry().topLeft(), QPoint(1500, 900));
    EXPECT_TRUE(w_->Docked());
    w_->show();
    // Moving the visible window by itself, not through FollowDockPosition, is what undocks it;
    // hiding it afterwards does not dock it again.
    w_->move(200, 100);
    EXPECT_FALSE(w_->Docked());
    w_->hide();
    w_->FollowDockPosition({1500, 900}, false);
    EXPECT_EQ(w_->frameGeometry().topLeft(), QPoint(200, 100));
    w_->SetStayOnTop(true);
    EXPECT_TRUE(w_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    w_->SetStayOnTop(false);
    EXPECT_FALSE(w_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

}  // namespace

// "2 tones": the field shows both frequencies and the ratio, takes a typed pair (the ratio may
// be left out), refuses what is no pair, plays it, and the section GEN keeps it.
TEST_F(GeneratorWindowTest, TwoTonesShowTakeAndKeepTheirFrequenciesAndRatio)
{
    auto* item = Child<TRadioGroup>("RadioGroup1")->Item(kWaveformTwoTones);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("2 Töne"));
    w_->SetLanguage('E');
    EXPECT_EQ(item->text(), QStringLiteral("2 tones"));
    // Only the first frequency is set here. The 7000 Hz and the 4:1 in the field come from the
    // parameters' defaults, and whole numbers are shown without decimals.
    w_->SetFrequency(60.0f);
    item->click();
    auto* field = Child<QLineEdit>("GfreqText");
    EXPECT_EQ(GeneratorParams().Waveform, kWaveformTwoTones);
    EXPECT_EQ(field->text(), QStringLiteral("60+7000 4:1"));
    // An entry is taken whole or not at all: "60+7000 0:1" has two good frequencies, yet its ratio
    // of 0 refuses it. A missing ratio leaves the 4 set before the row. Spaces around the plus and
    // a unit after the pair are allowed.
    const struct {
        const char* text;
        float first, second, ratio;  // afterwards, from 60 + 7000 4:1
    } cases[] = {
        {"19000+20000 1:1", 19000.0f, 20000.0f, 1.0f},
        {"18000 + 19000", 18000.0f, 19000.0f, 4.0f},
        {"60+7000Hz 4.5:1", 60.0f, 7000.0f, 4.5f},
        {"60+70000 4:1", 60.0f, 7000.0f, 4.0f},   // above the generator's range
        {"0+7000 4:1", 60.0f, 7000.0f, 4.0f},
        {"60+7000 0:1", 60.0f, 7000.0f, 4.0f},
        {"60 7000", 60.0f, 7000.0f, 4.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GeneratorParams().Frequency = 60.0f;
        GeneratorParams().Frequency2 = 7000.0f;
        GeneratorParams().TwoToneRatio = 4.0f;
        field->setText(QString::fromUtf8(c.text));
        // setText sends neither Return nor a loss of focus, so the handler that takes the entry is
        // called directly.
        w_->GfreqTextChange();
        EXPECT_FLOAT_EQ(GeneratorParams().Frequency, c.first);
        EXPECT_FLOAT_EQ(GeneratorParams().Frequency2, c.second);
        EXPECT_FLOAT_EQ(GeneratorParams().TwoToneRatio, c.ratio);
    }
    field->setText(QStringLiteral("19000+20000 1:1"));
    w_->GfreqTextChange();
    w_->GstartClick();
    EXPECT_TRUE(IsOutputPlaying());
    EXPECT_TRUE(boxes_.empty());
    w_->GstopClick();
    w_->FormClose();
    const std::string text = ReadAll(config_);
    EXPECT_NE(text.find("MODE=5"), std::string::npos) << text;
    EXPECT_NE(text.find("F2GEN=20000.00"), std::string::npos) << text;
    EXPECT_NE(text.find("RATIO2=1.00"), std::string::npos) << text;
    w_.reset();
    // The ratio of 1 is valid by itself, but with a second frequency of 0 there is no pair for it
    // to belong to, so both values are replaced together: 7000 Hz and 4, not 7000 Hz and 1.
    WriteAll(config_, "[GEN]\nMODE=5\nFGEN=19000\nF2GEN=0\nRATIO2=1\n");
    Make();
    EXPECT_EQ(GeneratorParams().Waveform, kWaveformTwoTones);
    EXPECT_FLOAT_EQ(GeneratorParams().Frequency2, 7000.0f);  // no pair: the SMPTE pair's
    EXPECT_FLOAT_EQ(GeneratorParams().TwoToneRatio, 4.0f);
}
