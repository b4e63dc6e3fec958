// The audio dialogs on the virtual card: the format dialog's choices, the DC-offset dialog's
// limits and modes, the feature list and its save; and the device menus.
#include "audio_fixture.h"

#include "audio/device_menus.h"
#include "audio/dc_offset_dialog.h"
#include "audio/feature_list_dialog.h"
#include "audio/audio_format_dialog.h"
#include "platform/alsa_names.h"
#include "platform/message_box.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

namespace {

// Reads the list widget itself rather than the log behind it, so the tests see what the user sees.
// The widget is found by its object name, and the result is used unchecked: renaming SrcList in
// the dialog would crash here.
QStringList ListLines(TFeatDlg& d)
{
    auto* list = d.findChild<QListWidget*>(QStringLiteral("SrcList"));
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// ---- Format dialog --------------------------------------------------------------------------

class FormatDialogTest : public AudioLayerTest {
protected:
    // Looks a radio button up by object name and gives nullptr when there is none, which the test
    // of the design names relies on.
    QRadioButton* B(const char* name) { return dialog.findChild<QRadioButton*>(QString::fromLatin1(name)); }
    // The direction has to be set before show(), because showing is what loads the current format
    // of that direction into the buttons. To reload the dialog it must have been closed or hidden
    // first, as show() on a visible window changes nothing.
    void Open(bool input)
    {
        dialog.inputMode = input;
        dialog.show();  // fills the dialog
    }
    void Ok() { dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click(); }
    void Abort() { dialog.findChild<QPushButton*>(QStringLiteral("BitBtn2"))->click(); }

    TIOdialog dialog;
};

// A typed ALSA name: one that opens ("null", there on every system) joins the list and is
// handed to the menus as chosen, the dialog then showing it; one that does not is refused with
// ALSA's own words, in the dialog's language, and nothing is chosen.
TEST_F(FormatDialogTest, ATypedAlsaNameIsChosenWhenItOpensAndRefusedWithAlsasWordsWhenNot)
{
    // With this variable set, ALSA names cannot be opened and the cases below would fail for a
    // reason that has nothing to do with the dialog.
    if (std::getenv("ZORVATONE_WAVE_DEVICES"))
        GTEST_SKIP() << "ALSA devices are switched off";
    // This program's tests run on the virtual card alone; typed names are ALSA's.
    UseOnlyVirtualCard(false);
    // Restores the virtual card in its destructor, so that a failed ASSERT, which returns from the
    // middle of the test, cannot leave the following tests running on real devices.
    struct VirtualAgain {
        ~VirtualAgain() { UseOnlyVirtualCard(true); }
    } virtualAgain;
    std::vector<std::pair<bool, int>> chosen;
    // Stands in for the menus: it notes what was chosen and also selects the device. The selection
    // is needed because the window title checked below names the current device of the direction.
    dialog.DeviceChosen = [&](bool input, int number) {
        chosen.push_back({input, number});
        if (input)
            SelectInputDevice(number);
        else
            SelectOutputDevice(number);
    };
    std::vector<QString> boxes;
    // Captures the text of message boxes instead of showing them; a real modal box would wait for
    // a click and stall the test.
    SetMessageBoxHook([&](MessageKind, const QString&, const QString& text, int) { boxes.push_back(text); });
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("AlsaNameEdit"));
    auto* choose = dialog.findChild<QPushButton*>(QStringLiteral("AlsaNameButton"));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(choose, nullptr);
    // typed is what the user enters, with or without the "alsa:" prefix, and pcm is the bare name
    // that must result. Both spellings appear in the opening and the refused cases, and each
    // direction is paired with one language.
    struct Case {
        char language;
        bool input;
        const char* typed;
        const char* pcm;
        bool opens;
        const char* prefix;  // of the refusal
    } cases[] = {
        {'E', true, "alsa:null", "null", true, ""},
        {'D', false, "null", "null", true, ""},
        {'E', true, "zorvatone_no_such_pcm", "zorvatone_no_such_pcm", false, "The ALSA device cannot be used:\n"},
        {'D', false, "alsa:zorvatone_no_such_pcm", "zorvatone_no_such_pcm", false,
         "Das ALSA-Gerät ist nicht nutzbar:\n"},
    };
    for (const Case& c : cases) {
        chosen.clear();
        boxes.clear();
        dialog.SetLanguage(c.language);
        Open(c.input);
        edit->setText(QString::fromLatin1(c.typed));
        choose->click();
        if (c.opens) {
            ASSERT_EQ(chosen.size(), 1u) << c.typed << (boxes.empty() ? "" : boxes[0].toStdString());
            EXPECT_EQ(chosen[0].first, c.input);
            // A device's display name carries the prefix even when it was typed without it: "null"
            // chosen for output is listed as "alsa:null Out".
            const std::string name = std::string("alsa:") + c.pcm + (c.input ? " In" : " Out");
            EXPECT_EQ(DeviceName(c.input ? 'I' : 'O', chosen[0].second), name);
            EXPECT_TRUE(dialog.windowTitle().endsWith(QString::fromStdString(name))) << dialog.windowTitle().toStdString();
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_TRUE(chosen.empty()) << c.typed;
            ASSERT_EQ(boxes.size(), 1u) << c.typed;
            std::string error;
            // Asks ALSA for the same name again to get its error text, since the wording comes
            // from the library and should not be fixed here. The box must be the translated prefix
            // followed by exactly that text.
            EXPECT_EQ(AddNamedAlsaDevice(c.input, c.pcm, error), -1);
            EXPECT_EQ(boxes[0], QString::fromUtf8(c.prefix) + QString::fromStdString(error));
            EXPECT_TRUE(boxes[0].contains(QStringLiteral("ALSA zorvatone_no_such_pcm: "))) << boxes[0].toStdString();
        }
        // Hiding makes the next Open() a real show, which fills the dialog for the other
        // direction.
        dialog.hide();
    }
    // The hook holds a reference to the local boxes vector and must not outlive it.
    SetMessageBoxHook(nullptr);
}

// Gives the card its restriction through the fixture's settings instead of a CardKey call in the
// test body; the tests are otherwise those of an ordinary format dialog.
class SixteenBitCardTest : public FormatDialogTest {
    std::vector<std::pair<std::string, std::string>> CardSettings() override { return {{"Bits", "16"}}; }
};

TEST_F(SixteenBitCardTest, DeviceAcceptingOnlySixteenBitsDisablesTheOtherColumns)
{
    Open(true);
    // The bound is inclusive: Button() also has a row at index RateRows, past the fixed rates.
    // Column 1 is the 16-bit one and stays enabled in each row, while columns 0 and 2 are the
    // refused depths.
    for (int r = 0; r <= TIOdialog::RateRows; ++r) {
        EXPECT_FALSE(dialog.Button(r, 0)->isEnabled()) << r;
        EXPECT_TRUE(dialog.Button(r, 1)->isEnabled()) << r;
        EXPECT_FALSE(dialog.Button(r, 2)->isEnabled()) << r;
    }
    EXPECT_TRUE(B("b4416")->isChecked());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Wave input options for Zorvatone virtual loopback In"));
}

TEST_F(FormatDialogTest, ButtonsCarryTheirDesignNamesAndTheCurrentFormatIsChecked)
{
    SetRates(22050, 0);
    SetBits(8, 0);
    Open(true);
    // A name is b, the rate in whole kilohertz and the bits, so 22050 Hz at 8 bits is b228 and
    // 44100 Hz at 16 bits is b4416. The bu names are the row of the user rate. These strings are
    // the tests' only handle on the buttons.
    for (const char* name : {"b88", "b118", "b228", "b328", "b448", "b488", "b816", "b1116", "b2216",
                             "b3216", "b4416", "b4816", "b824", "b1124", "b2224", "b3224", "b4424",
                             "b4824", "bu8", "bu16", "bu24"})
        EXPECT_NE(B(name), nullptr) << name;
    EXPECT_TRUE(B("b228")->isChecked());
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("55200"));
    // CheckBox2 is the loop option, which belongs to the output and so must stay hidden in input
    // mode.
    EXPECT_FALSE(dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->isVisible());
}

TEST_F(FormatDialogTest, UserRateEqualToTheRateChecksTheUserRow)
{
    // 55200 is the user rate the dialog starts with and has no fixed row of its own, so the match
    // can only land in the user row.
    SetRates(55200, 0);
    SetBits(16, 0);
    Open(true);
    EXPECT_TRUE(B("bu16")->isChecked());
}

TEST_F(FormatDialogTest, TypedUserRateIsTestedAndChosenWithOk)
{
    Open(true);
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    // Checked before the text changes, so that the loop below proves that typing a new rate clears
    // the choice. The user has to pick a depth again for the new rate, although the buttons stay
    // enabled.
    B("bu16")->setChecked(true);
    edit->setText(QStringLiteral("96000"));
    for (const char* name : {"bu8", "bu16", "bu24"}) {
        EXPECT_TRUE(B(name)->isEnabled()) << name;
        EXPECT_FALSE(B(name)->isChecked()) << name;
    }
    B("bu24")->setChecked(true);
    Ok();
    int32_t inRate, outRate, inBits, outBits, inUser, outUser;
    GetRates(inRate, outRate);
    GetBits(inBits, outBits);
    GetUserRates(inUser, outUser);
    EXPECT_EQ(inRate, 96000);
    EXPECT_EQ(inBits, 24);
    EXPECT_EQ(inUser, 96000);
    // The setting says 24 bits, but the device record asks for 32 bits per sample, because 24-bit
    // samples are carried in 32-bit containers. Code that sizes buffers has to use the record's
    // value.
    EXPECT_EQ(InputRecord(InputDevice()).wfx.wBitsPerSample, 32);
    EXPECT_EQ(outRate, 44100);  // the output is untouched
    QLabel ldb, lsf;
    ShowInputFormatLabels(&ldb, &lsf, " Bits");
    EXPECT_EQ(ldb.text(), QStringLiteral("24 Bits"));
    EXPECT_EQ(lsf.text(), QStringLiteral("96000 Hz"));
}

TEST_F(FormatDialogTest, UserRateTheCardRefusesDisablesTheUserRow)
{
    // The limit is set before the dialog opens. 96000 is above it and must disable the row, while
    // 44100 below is accepted and must enable it again, so refusal is not permanent.
    CardKey("MaxRate", "48000");
    Open(true);
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    edit->setText(QStringLiteral("96000"));
    EXPECT_FALSE(B("bu16")->isEnabled());
    // Text that is not a number leaves the row as it was.
    edit->setText(QStringLiteral("44100"));
    EXPECT_TRUE(B("bu16")->isEnabled());
    B("bu16")->setChecked(true);
    // "96k" does not parse as a number, so no rate is tested: the row keeps both its enabled state
    // and the checked depth from the line before.
    edit->setText(QStringLiteral("96k"));
    EXPECT_TRUE(B("bu16")->isEnabled());
    EXPECT_TRUE(B("bu16")->isChecked());
}

TEST_F(FormatDialogTest, AbortKeepsTheOldFormat)
{
    Open(true);
    // Depth, rate, swap flag and user rate are all changed before the abort, so a setting written
    // early instead of on Ok would show in the checks below.
    B("b88")->setChecked(true);
    dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true);
    dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("12000"));
    Abort();
    int32_t inRate, outRate, inBits, outBits, inUser, outUser;
    bool inSwap, outSwap;
    GetRates(inRate, outRate);
    GetBits(inBits, outBits);
    GetUserRates(inUser, outUser);
    GetSwap(inSwap, outSwap);
    EXPECT_EQ(inRate, 44100);
    EXPECT_EQ(inBits, 16);
    EXPECT_EQ(inUser, 55200);
    EXPECT_FALSE(inSwap);
}

TEST_F(FormatDialogTest, InputAndOutputSwapFlagsAreIndependent)
{
    // The two flags start out different, so a dialog that read the input's flag in output mode
    // would show the box checked.
    SetSwap(true, false);
    Open(false);
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox1"));
    EXPECT_FALSE(box->isChecked());  // the output's flag
    EXPECT_TRUE(dialog.windowTitle().startsWith(QStringLiteral("Wave output options for ")));
    box->setChecked(true);
    B("b4816")->setChecked(true);
    Ok();
    bool inSwap, outSwap;
    GetSwap(inSwap, outSwap);
    EXPECT_TRUE(inSwap);
    EXPECT_TRUE(outSwap);
    int32_t inRate, outRate;
    GetRates(inRate, outRate);
    EXPECT_EQ(inRate, 44100);
    EXPECT_EQ(outRate, 48000);

    // The same check box now stands for the input flag. After the first Ok both flags are true;
    // clearing it here must leave the input false and the output true.
    Open(true);
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    Ok();
    GetSwap(inSwap, outSwap);
    EXPECT_FALSE(inSwap);
    EXPECT_TRUE(outSwap);
}

TEST_F(FormatDialogTest, OutputModeCarriesTheLoopOption)
{
    SetLoopMode(true);
    Open(false);
    auto* loop = dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox2"));
    EXPECT_TRUE(loop->isChecked());
    loop->setChecked(false);
    Ok();
    EXPECT_FALSE(LoopMode());
    // The loop mode is kept outside the dialog and Ok has just turned it off, so it is switched on
    // again before the test ends.
    SetLoopMode(true);
}

TEST_F(FormatDialogTest, LanguageSetsTheCheckBoxTexts)
{
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox1"));
    dialog.SetLanguage('E');
    EXPECT_EQ(box->text(), QStringLiteral("flip channels"));
    // An unknown letter must not disturb the text. Coming after 'E', this step cannot tell keeping
    // the old language from falling back to English; both satisfy it.
    dialog.SetLanguage('X');
    EXPECT_EQ(box->text(), QStringLiteral("flip channels"));
    dialog.SetLanguage('D');
    EXPECT_EQ(box->text(), QStringLiteral("vertausche Kan\u00e4le"));
}

// ---- DC-offset dialog -----------------------------------------------------------------------

class DcOffsetDialogTest : public AudioLayerTest {
protected:
    QScrollBar* Bar(const char* name) { return dialog.findChild<QScrollBar*>(QString::fromLatin1(name)); }
    QString Text(const char* name) { return dialog.findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    // The offsets live outside the dialog and would otherwise carry over into later tests. They
    // are cleared before the base fixture shuts down, and they apply to the current input device,
    // so a test that sets them on another device has to clear those itself.
    void TearDown() override
    {
        SetDcLeft(0.0f);
        SetDcRight(0.0f);
        SetDcAuto(false);
        AudioLayerTest::TearDown();
    }
    TDCOffset dialog;
};

TEST_F(DcOffsetDialogTest, OpeningLimitsAStoredOffsetToTheBarsRange)
{
    // The setter accepts 0.05 unchanged; the limit of 0.02 comes from opening the dialog, whose
    // bar ends at 20000 steps of 0.000001. The right value is 0.4 of a step and rounds to 0, and
    // the rounded value is written back too.
    SetDcLeft(0.05f);
    SetDcRight(-0.0000004f);  // between two steps
    EXPECT_FLOAT_EQ(GetDcLeft(), 0.05f);
    dialog.show();
    EXPECT_FLOAT_EQ(GetDcLeft(), 0.02f);
    EXPECT_EQ(Text("Label1"), QStringLiteral("0.020000 FS"));
    EXPECT_EQ(GetDcRight(), 0.0f);
    EXPECT_EQ(Text("Label2"), QStringLiteral("0.000000 FS"));
    dialog.close();
    // Reopened with the bar already at its end, a new out-of-range value is limited again.
    SetDcLeft(0.07f);
    // 0.07 is limited to the position the bar already has. Qt sends no valueChanged for an
    // unchanged position, so a dialog that stored the offset in that signal's handler alone would
    // leave 0.07 in place.
    dialog.show();
    EXPECT_FLOAT_EQ(GetDcLeft(), 0.02f);
}

TEST_F(DcOffsetDialogTest, BarPositionsGiveOffsetsUpIsPositive)
{
    dialog.show();
    // The offset is the negated position times 0.000001, since a vertical bar's values grow
    // downwards: 12345 gives -0.012345 and -1, the smallest step up, gives 0.000001.
    struct Case {
        const char* bar;
        int position;
        float offset;
        const char* label;
        const char* text;
    } cases[] = {
        {"ScrollBar2", -20000, 0.02f, "Label2", "0.020000 FS"},
        {"ScrollBar2", 20000, -0.02f, "Label2", "-0.020000 FS"},
        {"ScrollBar1", 12345, -0.012345f, "Label1", "-0.012345 FS"},
        {"ScrollBar1", -1, 0.000001f, "Label1", "0.000001 FS"},
    };
    for (const Case& c : cases) {
        Bar(c.bar)->setValue(c.position);
        const float value = std::string(c.bar) == "ScrollBar1" ? GetDcLeft() : GetDcRight();
        EXPECT_FLOAT_EQ(value, c.offset) << c.position;
        EXPECT_EQ(Text(c.label), QString::fromLatin1(c.text));
    }
    // Position 0 is negated as well, and a negative zero would print as "-0.000000 FS". The label
    // must show no sign.
    Bar("ScrollBar1")->setValue(0);
    EXPECT_EQ(Text("Label1"), QStringLiteral("0.000000 FS"));
}

TEST_F(DcOffsetDialogTest, AutomaticModeDisablesTheBarsAndKeepsTheFixedValues)
{
    SetDcLeft(0.001f);
    dialog.show();
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("AutoDCOffset"));
    EXPECT_TRUE(Bar("ScrollBar1")->isEnabled());
    // Automatic mode locks the bars but leaves the stored offset at 0.001, so switching it off
    // later brings the manual value back. The dialog is reopened in between to show that the mode
    // is read from the settings.
    box->click();
    EXPECT_TRUE(GetDcAuto());
    EXPECT_FALSE(Bar("ScrollBar1")->isEnabled());
    EXPECT_FALSE(Bar("ScrollBar2")->isEnabled());
    EXPECT_FLOAT_EQ(GetDcLeft(), 0.001f);
    dialog.close();
    dialog.show();
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(Bar("ScrollBar1")->isEnabled());
    box->click();
    EXPECT_FALSE(GetDcAuto());
    EXPECT_TRUE(Bar("ScrollBar2")->isEnabled());
    EXPECT_FLOAT_EQ(GetDcLeft(), 0.001f);
}

TEST_F(DcOffsetDialogTest, ShowsTheValuesOfTheCurrentInputDevice)
{
    // Two invented input names are enough to make device 1 selectable. Each device gets its own
    // offset before the dialog opens, so a value shared between them would show up as the last one
    // written, 0.001.
    OverrideDeviceNames(DeviceNameList{{"A", "B"}, {"X"}});
    SelectInputDevice(1);
    SetDcLeft(-0.003f);
    SelectInputDevice(0);
    SetDcLeft(0.001f);
    dialog.show();
    EXPECT_EQ(Text("Label1"), QStringLiteral("0.001000 FS"));
    dialog.close();
    SelectInputDevice(1);
    dialog.show();
    EXPECT_EQ(Text("Label1"), QStringLiteral("-0.003000 FS"));
    EXPECT_EQ(Bar("ScrollBar1")->value(), 3000);
    dialog.close();
    // Cleared while device 1 is still selected, because TearDown resets the offsets of the device
    // current at that time, which will be device 0.
    SetDcLeft(0.0f);
    SelectInputDevice(0);
}

// ---- Feature list ---------------------------------------------------------------------------

using FeatureListTest = AudioLayerTest;

TEST_F(FeatureListTest, SurveyLinesOfTheVirtualCard)
{
    const QStringList log = FeatureLogList();
    // Must stop the test when it fails, since the lines are then read by index.
    ASSERT_GE(log.size(), 12);
    EXPECT_EQ(log[0], QStringLiteral("--- Programm Version Win32  1.4a ---"));
    EXPECT_EQ(log[1], QStringLiteral("WaveInNumDevs  : 1"));
    EXPECT_EQ(log[2], QStringLiteral("WaveOutNumDevs : 1"));
    EXPECT_EQ(log[3], QStringLiteral("MidiNumDevs    : 0"));
    EXPECT_EQ(log[4], QStringLiteral("AuxNumDevs     : 0"));
    EXPECT_EQ(log[5], QStringLiteral(" "));
    EXPECT_EQ(log[6], QStringLiteral("WaveIn\u00b4s ----------"));
    EXPECT_EQ(log[7], QStringLiteral("Zorvatone virtual loopback In"));
    WaveInCaps caps;
    ASSERT_EQ(waveInGetDevCaps(VirtualCardInputId(), &caps, sizeof caps), 0u);
    // The format mask is printed in hexadecimal, padded with spaces to eight places and in
    // capitals: a mask of 0xFFF would read as five spaces and FFF. toUpper() is applied to the
    // number alone, not to the label.
    EXPECT_EQ(log[8], QStringLiteral("Wave-In Formats   ") +
                           QStringLiteral("%1").arg(caps.dwFormats, 8, 16, QLatin1Char(' ')).toUpper());
    EXPECT_EQ(log[9], QStringLiteral("Wave-In Channels         2"));
    EXPECT_TRUE(log.contains(QStringLiteral("WaveOut\u00b4s ---------")));
    EXPECT_TRUE(log.contains(QStringLiteral("WaveAux\u00b4s ---------")));
    EXPECT_EQ(InputFormats(), caps.dwFormats);
}

// The command line's survey: the counts and inputFormats of the full survey, without its lines.
TEST_F(FeatureListTest, TheSurveyWithoutLinesGivesTheSameCountsAndFormats)
{
    const DeviceCounts full = SurveyDevices();
    const uint32_t formats = InputFormats();
    // A mask of 0 would let the comparison after the second survey pass without proving anything.
    ASSERT_NE(formats, 0u);
    const DeviceCounts counts = SurveyDeviceCounts();
    EXPECT_EQ(counts.inputs, full.inputs);
    EXPECT_EQ(counts.outputs, full.outputs);
    EXPECT_EQ(InputFormats(), formats);
    EXPECT_TRUE(FeatureLogList().isEmpty());
    SurveyDevices();  // the fixture's feature log again
}

TEST_F(FeatureListTest, StartsWithDashesAndShowsTheLogWithCaptureErrors)
{
    TFeatDlg d;
    EXPECT_EQ(ListLines(d), QStringList{QStringLiteral("--------------------------")});
    d.ShowLines(FeatureLogList());
    const QStringList first = ListLines(d);
    EXPECT_EQ(first, FeatureLogList());
    CardKey("FailOpen", "4");
    // The failed open adds two lines to the log, the call with its code and the text for that
    // code, which is why the second list is longer by 2. ShowLines replaces the old contents;
    // appending would repeat the first lines.
    EXPECT_EQ(StartCapture(256, 0, [] {}), 4);
    d.ShowLines(FeatureLogList());
    const QStringList second = ListLines(d);
    ASSERT_EQ(second.size(), first.size() + 2);
    EXPECT_EQ(second.mid(0, first.size()), first);
    EXPECT_EQ(second[first.size()], QStringLiteral("waveinOpen Error 4"));
}

TEST_F(FeatureListTest, SaveWritesEveryLineAndOverwrites)
{
    const QString previous = QDir::currentPath();
    // The file is saved under a relative name, so the working directory is moved into the
    // fixture's directory. It belongs to the whole process and has to be put back at the end.
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    int boxes = 0;
    SetMessageBoxHook([&boxes](MessageKind, const QString&, const QString&, int) { ++boxes; });
    TFeatDlg d;
    d.ShowLines({QStringLiteral("one"), QStringLiteral("zwei \u00fc"), QStringLiteral("three")});
    d.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QFile f(QStringLiteral("featlist.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("one\nzwei \u00fc\nthree\n"));
    f.close();
    // Shorter than the first content, so a save that did not truncate the file would leave the
    // tail of the old lines behind. The handler is called directly here, while the first save went
    // through the button.
    d.ShowLines({QStringLiteral("short")});
    d.Button1Click();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("short\n"));
    f.close();
    EXPECT_EQ(boxes, 2);

    // A directory that cannot be written: the dialog stays open (what the user is told is
    // checked below).
    QDir().mkdir(QStringLiteral("locked"));
    // The directory can be entered and listed but not written, so creating the file in it is
    // refused to an ordinary user.
    QFile::setPermissions(QStringLiteral("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral("locked")));
    d.show();
    d.Button1Click();
    EXPECT_TRUE(d.isVisible());
    SetMessageBoxHook(nullptr);
    QDir::setCurrent(previous);
}

TEST_F(FeatureListTest, SaveTellsWhereItWroteTheFileOrWhyNot)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    const QString path = QDir(dir_.path()).absoluteFilePath(QStringLiteral("featlist.txt"));
    struct Box {
        MessageKind kind;
        QString title, text;
    };
    std::vector<Box> boxes;
    SetMessageBoxHook([&boxes](MessageKind kind, const QString& title, const QString& text, int) {
        boxes.push_back({kind, title, text});
    });
    // For the refusals text is just the beginning: the reason in brackets comes from the system
    // and varies, so it is checked by prefix and closing bracket. A success message is compared
    // whole.
    struct Case {
        char letter;
        bool writable;  // else a directory stands where the file should go
        MessageKind kind;
        QString text;
    } cases[] = {
        {'D', true, MessageKind::Information, QStringLiteral("Featureliste gespeichert in\n") + path},
        {'E', true, MessageKind::Information, QStringLiteral("Feature list saved to\n") + path},
        {'D', false, MessageKind::Warning, path + QStringLiteral("\nkonnte nicht geschrieben werden (")},
        {'E', false, MessageKind::Warning, path + QStringLiteral("\ncould not be written (")},
    };
    TFeatDlg d;
    d.ShowLines({QStringLiteral("line")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        // Clears what the previous case left, a file or a directory of that name. The call that
        // does not fit fails without effect, so both can be made each time.
        QFile::remove(path);
        QDir(dir_.path()).rmdir(QStringLiteral("featlist.txt"));
        // A directory in the file's place makes opening it for writing fail whatever permissions
        // the user has.
        if (!c.writable)
            ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("featlist.txt")));
        d.SetLanguage(c.letter);
        boxes.clear();
        d.Button1Click();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, c.kind);
        EXPECT_EQ(boxes[0].title, d.windowTitle());
        if (c.writable)
            EXPECT_EQ(boxes[0].text.toStdString(), c.text.toStdString());
        else
            EXPECT_TRUE(boxes[0].text.startsWith(c.text) && boxes[0].text.endsWith(QLatin1Char(')')))
                << boxes[0].text.toStdString();
        // isFile() is false for the blocking directory, so this also shows that the refused save
        // did not replace it.
        EXPECT_EQ(QFileInfo(path).isFile(), c.writable);
    }
    QDir(dir_.path()).rmdir(QStringLiteral("featlist.txt"));
    SetMessageBoxHook(nullptr);
    QDir::setCurrent(previous);
}

TEST_F(FeatureListTest, CaptionFollowsTheLanguage)
{
    TFeatDlg d;
    d.SetLanguage('E');
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Feature list"));
    d.SetLanguage('?');
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Feature list"));
    d.SetLanguage('D');
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Feature Liste"));
}

// ---- Device menus ---------------------------------------------------------------------------

class DeviceMenusTest : public AudioLayerTest {
protected:
    // Builds the small part of a main window that DeviceMenus drives: three actions per direction
    // and three labels. The actions are children of owner and are deleted with it; controls merely
    // points to them and to the labels.
    void SetUp() override
    {
        AudioLayerTest::SetUp();
        for (auto& a : in)
            a = new QAction(&owner);
        for (auto& a : out)
            a = new QAction(&owner);
        controls.inputItems = {in[0], in[1], in[2]};
        controls.outputItems = {out[0], out[1], out[2]};
        controls.statusLine = &status;
        controls.Ldb = &ldb;
        controls.Lsf = &lsf;
    }
    // Hooks and selected devices are shared with the other tests. They go back to their defaults
    // before the base fixture ends, so no later test finds the output reported as playing.
    void TearDown() override
    {
        SetOutputHooks(OutputHooks{});
        SelectInputDevice(0);
        SelectOutputDevice(0);
        AudioLayerTest::TearDown();
    }
    QObject owner;
    std::array<QAction*, 3> in{}, out{};
    QLabel status, ldb, lsf;
    DeviceMenuControls controls;
};

TEST_F(DeviceMenusTest, ItemsShowTheDeviceNamesAndTheStatusLineBoth)
{
    // One input and two outputs against three menu items each: items without a device must be
    // hidden, not left empty.
    OverrideDeviceNames(DeviceNameList{{"In A"}, {"Out X", "Out Y"}});
    DeviceMenus menus(controls);
    menus.FillDeviceMenus();
    EXPECT_EQ(in[0]->text(), QStringLiteral("In A"));
    EXPECT_TRUE(in[0]->isVisible());
    EXPECT_FALSE(in[1]->isVisible());
    EXPECT_FALSE(in[2]->isVisible());
    EXPECT_EQ(out[1]->text(), QStringLiteral("Out Y"));
    EXPECT_TRUE(out[1]->isVisible());
    EXPECT_FALSE(out[2]->isVisible());

    menus.SelectDeviceMenuItems(2, 1);  // input 2 does not exist: device 0
    EXPECT_EQ(InputDevice(), 0);
    EXPECT_EQ(OutputDevice(), 1);
    EXPECT_TRUE(in[0]->isChecked());
    EXPECT_FALSE(out[0]->isChecked());
    EXPECT_TRUE(out[1]->isChecked());
    EXPECT_EQ(status.text(), QStringLiteral("In A / Out Y"));
    EXPECT_EQ(ldb.text(), QStringLiteral("16 Bit"));
    EXPECT_EQ(lsf.text(), QStringLiteral("44100 Hz"));

    // This item selects the first output. The input must stay as it was, and the check mark has to
    // move rather than be added, so both output items are examined.
    menus.N12Click();
    EXPECT_EQ(status.text(), QStringLiteral("In A / Out X"));
    EXPECT_TRUE(out[0]->isChecked());
    EXPECT_FALSE(out[1]->isChecked());
}

TEST_F(DeviceMenusTest, NothingChangesWhileTheOutputPlays)
{
    OverrideDeviceNames(DeviceNameList{{"In A", "In B"}, {"Out X", "Out Y"}});
    DeviceMenus menus(controls);
    menus.FillDeviceMenus();
    menus.SelectDeviceMenuItems(0, 0);
    OutputHooks hooks;
    // With the output reported as playing, clicks on the menu must change neither the devices nor
    // the status line.
    hooks.isOutputPlaying = [] { return true; };
    SetOutputHooks(hooks);
    menus.N21Click();
    menus.N22Click();
    EXPECT_EQ(InputDevice(), 0);
    EXPECT_EQ(OutputDevice(), 0);
    EXPECT_EQ(status.text(), QStringLiteral("In A / Out X"));
    SetOutputHooks(OutputHooks{});
    // Repeats a click that had no effect before. It works now, which shows that the hook was what
    // held it back and not a menu item without a function.
    menus.N21Click();
    EXPECT_EQ(InputDevice(), 1);
    EXPECT_EQ(status.text(), QStringLiteral("In B / Out X"));
}

}  // namespace
