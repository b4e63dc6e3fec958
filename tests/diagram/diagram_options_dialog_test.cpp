// The diagram options dialog: refusals of the range fields, the peak / difference exclusion,
// the default colours, the colour dialog, loading a record and both languages.
#include "diagram/diagram_options_dialog.h"

#include "platform/messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Counts the UM_DIAGRAMCHANGED messages the dialog posts.
class ChangeCounter : public QObject {
public:
    int count = 0;

protected:
    // The dialog posts its messages instead of sending them, so this runs only when queued events
    // are delivered. Until then count does not show changes already made. Events for which
    // AsProgramMessage gives null, and program messages of another kind, are passed over.
    void customEvent(QEvent* e) override
    {
        if (auto* m = AsProgramMessage(e); m && m->message == UM_DIAGRAMCHANGED)
            ++count;
    }
};

// Sets just the four limits; the rest keeps the defaults of TDiagramOptions. The tests lean on
// those defaults: automatic y step on, a step of 5, a logarithmic x axis and no difference mode.
TDiagramOptions Record()
{
    TDiagramOptions r;
    r.XMinSetting = 20;
    r.XMaxSetting = 20000;
    r.YMinSetting = -100.0f;
    r.YMaxSetting = 0.0f;
    return r;
}

// Gives each test a dialog loaded with Record() and an empty message count. The counter is
// declared before the dialog, so it is destroyed after it and the dialog's target outlives the
// dialog.
class DiadlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog.SetDiagramTarget(&counter);
        dialog.LoadOptions(Record());
        Posts();  // the load's own message
    }
    // Messages posted since the last call.
    int Posts()
    {
        // Delivers what is queued for the counter at once, without an event loop. Because the
        // count is zeroed after reading, two calls in one test measure two separate steps.
        QCoreApplication::sendPostedEvents(&counter);
        const int n = counter.count;
        counter.count = 0;
        return n;
    }
    // Looks a control up by object name and type, so a control of another class counts as missing
    // too. EXPECT is used because the fatal ASSERT macros work only in functions returning void;
    // the streamed name tells which control was not found.
    template <typename T>
    T* Child(const char* name)
    {
        T* w = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QCheckBox* Box(const char* name) { return Child<QCheckBox>(name); }
    QComboBox* List() { return Child<QComboBox>("ComboBox1"); }

    ChangeCounter counter;
    Tdiadlg dialog;
};

// ---- range and step fields ----------------------------------------------------------------

struct FieldCase {
    const char* edit;
    const char* text;
    // A double holds both the whole-number x limits and the fractional y values. For refused input
    // this is the value loaded before the edit.
    double expected;  // the edited field afterwards
    // Independent of acceptance: a number outside its range is refused yet still posts, while text
    // that is no number for the field posts nothing.
    bool posted;
};

class DiadlgFieldTest : public DiadlgTest, public ::testing::WithParamInterface<FieldCase> {};

// Maps a field's object name to the record value it edits. Every name not listed ends at YStep,
// which suits Edit5 alone, so a case for another field needs its own line here.
double FieldOf(const TDiagramOptions& r, const std::string& edit)
{
    if (edit == "Edit1") return r.XMinSetting;
    if (edit == "Edit2") return r.XMaxSetting;
    if (edit == "Edit3") return r.YMinSetting;
    if (edit == "Edit4") return r.YMaxSetting;
    return r.YStep;
}

TEST_P(DiadlgFieldTest, TakesOrRefuses)
{
    const FieldCase& c = GetParam();
    TDiagramOptions r = Record();
    // With both y limits below zero and close together, a short typed value can cross the opposite
    // limit: -50 lies above y max and -80 below y min.
    r.YMinSetting = -70.0f;  // y range -70 .. -60 for the y cases
    r.YMaxSetting = -60.0f;
    dialog.LoadOptions(r);
    // Drops the message caused by loading, so that the count further down comes from the typed
    // text alone.
    Posts();
    // setText replaces the whole text in one change. The dialog therefore never sees the prefixes
    // that typing would produce, such as 6 and 60 on the way to 60000.
    Child<QLineEdit>(c.edit)->setText(QString::fromUtf8(c.text));
    EXPECT_FLOAT_EQ(float(FieldOf(dialog.Record(), c.edit)), float(c.expected));
    // Tests only whether a message came, not how many.
    EXPECT_EQ(Posts() > 0, c.posted);
    // The other limits never move.
    const TDiagramOptions& now = dialog.Record();
    // The edited field is left out because its value was compared above; in the y cases both x
    // limits are checked.
    if (std::string(c.edit) != "Edit1") EXPECT_EQ(now.XMinSetting, 20);
    if (std::string(c.edit) != "Edit2") EXPECT_EQ(now.XMaxSetting, 20000);
}

// The cases sit on both sides of each limit. For x max, 50000 is taken and 50001 is not, 21 is
// taken and 20 is not, since equality with x min is refused. "50001" is a valid number, so the
// record keeps 20000 but a message goes out; "1.5" is no whole number, so nothing is posted.
// Spaces around a number are accepted, a decimal comma is not, and "1e1" is read as 10.
INSTANTIATE_TEST_SUITE_P(
    Fields, DiadlgFieldTest,
    ::testing::Values(
        // x max: 0 < v <= 50000 and above x min; refused values still post.
        FieldCase{"Edit2", "60000", 20000, true}, FieldCase{"Edit2", "50000", 50000, true},
        FieldCase{"Edit2", "50001", 20000, true}, FieldCase{"Edit2", "20", 20000, true},
        FieldCase{"Edit2", "21", 21, true}, FieldCase{"Edit2", "12000", 12000, true},
        FieldCase{"Edit2", "abc", 20000, false}, FieldCase{"Edit2", "", 20000, false},
        FieldCase{"Edit2", "1.5", 20000, false},
        // x min: 0 < v and below x max.
        FieldCase{"Edit1", "0", 20, true}, FieldCase{"Edit1", "-5", 20, true},
        FieldCase{"Edit1", "19999", 19999, true}, FieldCase{"Edit1", "20000", 20, true},
        FieldCase{"Edit1", "1", 1, true}, FieldCase{"Edit1", " 50 ", 50, true},
        // y min below y max (-60), y max above y min (-70).
        FieldCase{"Edit3", "-50", -70, true}, FieldCase{"Edit3", "-60", -70, true},
        FieldCase{"Edit3", "-80.5", -80.5, true}, FieldCase{"Edit3", "-1,5", -70, false},
        FieldCase{"Edit4", "-80", -60, true}, FieldCase{"Edit4", "-70", -60, true},
        FieldCase{"Edit4", "1e1", 10, true}, FieldCase{"Edit4", "-", -60, false},
        // y step: any number.
        FieldCase{"Edit5", "-3", -3, true}, FieldCase{"Edit5", "0", 0, true},
        FieldCase{"Edit5", "x", 5, false}));

TEST_F(DiadlgTest, SeparatorIsTakenAsTypedUpTo255Characters)
{
    // The text is two characters, a backslash and a t, and the record must hold exactly these two;
    // it is not turned into a tab here.
    Child<QLineEdit>("Edit6")->setText(QStringLiteral("\\t"));
    EXPECT_EQ(dialog.Record().Separator, "\\t");
    EXPECT_GT(Posts(), 0);
    // The field itself holds at most 255 characters; the record never more.
    dialog.LoadOptions([] {
        // 300 characters go in through the record, not by typing, so this covers the length limit
        // on the loading path; 255 must remain.
        TDiagramOptions r = Record();
        r.Separator = std::string(300, ';');
        return r;
    }());
    EXPECT_EQ(dialog.Record().Separator.size(), 255u);
}

TEST_F(DiadlgTest, AutoStepDisablesTheStepField)
{
    QLineEdit* step = Child<QLineEdit>("Edit5");
    EXPECT_TRUE(dialog.Record().YStepAuto);
    EXPECT_FALSE(step->isEnabled());
    // click() toggles the box and emits its signals as a user's click would, even though the
    // dialog is never shown. One toggle must give exactly one message.
    Box("CheckBox1")->click();
    EXPECT_FALSE(dialog.Record().YStepAuto);
    EXPECT_TRUE(step->isEnabled());
    EXPECT_EQ(Posts(), 1);
}

TEST_F(DiadlgTest, LogAxisAndMeasuringMode)
{
    Box("LogDia")->click();
    EXPECT_FALSE(dialog.Record().XLog);
    // The three measuring flags exclude each other, so choosing one must clear the flag that was
    // set before. Level is the one set by default.
    Child<QRadioButton>("MessVonItem2")->click();
    EXPECT_TRUE(dialog.Record().MeasureSlope);
    EXPECT_FALSE(dialog.Record().MeasureLevel);
    EXPECT_FALSE(dialog.Record().MeasureFrequency);
    Child<QRadioButton>("MessVonItem1")->click();
    EXPECT_TRUE(dialog.Record().MeasureFrequency);
    EXPECT_FALSE(dialog.Record().MeasureSlope);
    // Three clicks were made, so three messages are the minimum. The test leaves open whether
    // switching between radio buttons posts more than one.
    EXPECT_GE(Posts(), 3);
}

// ---- peak hold and difference modes exclude each other ------------------------------------

TEST_F(DiadlgTest, PeakTwoClearsADifferenceMode)
{
    // The list index is also the value of DiffMode, and changing it from code emits the same
    // signal as a user's choice.
    List()->setCurrentIndex(1);  // "K1-K2"
    EXPECT_EQ(dialog.Record().DiffMode, 1);
    Box("CheckBox3")->click();
    EXPECT_TRUE(dialog.Record().PeakK2);
    EXPECT_FALSE(dialog.Record().PeakK1);
    // Record and list must both return to 0; otherwise the dialog would show a mode that is no
    // longer in force.
    EXPECT_EQ(dialog.Record().DiffMode, 0);
    EXPECT_EQ(List()->currentIndex(), 0);
}

TEST_F(DiadlgTest, APeakBoxUnchecksTheOther)
{
    Box("CheckBox2")->click();
    // Checking one box unchecks the other, which is itself a change of state. The record must
    // still end with only the newly checked hold set, so the second change may not undo the first.
    Box("CheckBox3")->click();
    EXPECT_FALSE(Box("CheckBox2")->isChecked());
    EXPECT_FALSE(dialog.Record().PeakK1);
    EXPECT_TRUE(dialog.Record().PeakK2);
    Box("CheckBox2")->click();
    EXPECT_FALSE(Box("CheckBox3")->isChecked());
    EXPECT_TRUE(dialog.Record().PeakK1);
    EXPECT_FALSE(dialog.Record().PeakK2);
    // Unchecking only clears its own hold.
    Box("CheckBox2")->click();
    EXPECT_FALSE(dialog.Record().PeakK1);
    EXPECT_FALSE(dialog.Record().PeakK2);
}

TEST_F(DiadlgTest, ADifferenceModeUnchecksBothPeakBoxes)
{
    for (int mode : {1, 2, 3}) {
        // Modes 1 and 3 start from the first peak box and mode 2 from the second, so the clearing
        // is exercised for both holds.
        Box(mode == 2 ? "CheckBox3" : "CheckBox2")->click();
        // Without a hold in force here, the checks for cleared flags below would pass even if the
        // mode cleared nothing.
        ASSERT_TRUE(dialog.Record().PeakK1 || dialog.Record().PeakK2);
        List()->setCurrentIndex(mode);
        EXPECT_EQ(dialog.Record().DiffMode, mode);
        EXPECT_FALSE(dialog.Record().PeakK1);
        EXPECT_FALSE(dialog.Record().PeakK2);
        EXPECT_FALSE(Box("CheckBox2")->isChecked());
        EXPECT_FALSE(Box("CheckBox3")->isChecked());
        // Returning to 0 makes the next round start without a difference mode, and also checks
        // that leaving a mode reaches the record.
        List()->setCurrentIndex(0);
        EXPECT_EQ(dialog.Record().DiffMode, 0);
    }
}

TEST_F(DiadlgTest, ResetPeakIsAskedOnceAndHandedOverOnce)
{
    Child<QPushButton>("Button7")->click();
    // Counting the message does not use up the request, because the counter never asks the dialog
    // for its options.
    EXPECT_EQ(Posts(), 1);
    // GetOptions hands the request over and clears it, so a receiver has to act on the copy it
    // gets; a second call no longer reports it.
    EXPECT_TRUE(dialog.GetOptions().ResetPeakRequested);
    // Consumed: a later change (here the log axis) does not reset the peak again.
    Box("LogDia")->click();
    EXPECT_FALSE(dialog.GetOptions().ResetPeakRequested);
}

// ---- colours ------------------------------------------------------------------------------

QColor SwatchColour(QFrame* f)
{
    // The swatch carries its colour in the palette's Window role, so it can be checked without
    // drawing anything.
    return f->palette().color(QPalette::Window);
}

TEST_F(DiadlgTest, DefaultColoursLeaveCursorAndTextAlone)
{
    TDiagramOptions r = Record();
    // None of the defaults equals this value, so each of the six fields must really be
    // overwritten. Cursor and text get values of their own, which shows that neither is touched
    // nor mixed up with the other.
    r.ColDia = r.ColGrid = r.ColLine1 = r.ColLine2 = r.ColLine3 = r.ColMargin = 0x123456;
    r.ColCur = 0x010203;
    r.ColText = 0x040506;
    dialog.LoadOptions(r);
    Posts();
    Child<QPushButton>("coldefault")->click();
    // Six colours change, but the button posts a single message.
    EXPECT_EQ(Posts(), 1);
    const TDiagramOptions& o = dialog.Record();
    // Colours are stored as 0x00BBGGRR. 16776960 is 0xFFFF00, so blue and green are 255 and red is
    // 0, which matches the QColor(0, 255, 255) expected of Shape1 below.
    EXPECT_EQ(o.ColDia, 16776960u);
    EXPECT_EQ(o.ColGrid, 65535u);
    EXPECT_EQ(o.ColLine1, 16711680u);  // blue
    EXPECT_EQ(o.ColLine2, 255u);       // red
    EXPECT_EQ(o.ColLine3, 32768u);
    EXPECT_EQ(o.ColMargin, 12632256u);
    EXPECT_EQ(o.ColCur, 0x010203u);
    EXPECT_EQ(o.ColText, 0x040506u);
    EXPECT_EQ(SwatchColour(Child<QFrame>("Shape3")), QColor(0, 0, 255));
    EXPECT_EQ(SwatchColour(Child<QFrame>("Shape5")), QColor(255, 0, 0));
    EXPECT_EQ(SwatchColour(Child<QFrame>("Shape1")), QColor(0, 255, 255));
    // The font of each peak box follows a line colour: CheckBox2 that of ColLine1, CheckBox3 that
    // of ColLine2.
    EXPECT_EQ(Box("CheckBox2")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(Box("CheckBox3")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

// Answers the colour dialog once it is open: picks colour (accept) or cancels.
void AnswerColourDialog(Tdiadlg& dialog, std::function<void(QColorDialog*)> answer)
{
    // Must be set up before the button is clicked, since the click returns only after the colour
    // dialog has been closed. The timer then fires while that dialog is waiting.
    auto* timer = new QTimer(&dialog);
    QObject::connect(timer, &QTimer::timeout, &dialog, [&dialog, timer, answer] {
        QColorDialog* cd = dialog.ColorDialog1();
        // Checked every 10 ms; a tick that comes before the dialog is open does nothing and the
        // next one tries again.
        if (cd->isVisible()) {
            timer->stop();
            // Deletion is put off because this code runs inside the timer's own timeout signal.
            timer->deleteLater();
            answer(cd);
        }
    });
    timer->start(10);
}

struct ColourButtonCase {
    const char* button;
    const char* swatch;
    // A pointer to member lets one test body read whichever colour the button is meant to change.
    ColorRef TDiagramOptions::*field;
    const char* recolouredBox;  // check box whose font follows, or nullptr
};

class DiadlgColourTest : public DiadlgTest,
                         public ::testing::WithParamInterface<ColourButtonCase> {};

TEST_P(DiadlgColourTest, AcceptedColourGoesToFieldSwatchAndFont)
{
    const ColourButtonCase& c = GetParam();
    AnswerColourDialog(dialog, [](QColorDialog* cd) {
        // The colour has to be set before accept(), which takes the current one.
        cd->setCurrentColor(QColor(0x12, 0x34, 0x56));
        cd->accept();
    });
    Child<QPushButton>(c.button)->click();
    // Red 0x12, green 0x34 and blue 0x56 give 0x563412. The three parts differ, so swapped
    // channels would be noticed.
    EXPECT_EQ(dialog.Record().*c.field, 0x563412u);  // 0x00BBGGRR
    EXPECT_EQ(SwatchColour(Child<QFrame>(c.swatch)), QColor(0x12, 0x34, 0x56));
    if (c.recolouredBox)
        EXPECT_EQ(Box(c.recolouredBox)->palette().color(QPalette::WindowText),
                  QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(Posts(), 1);
}

TEST_P(DiadlgColourTest, CancelChangesAndPostsNothing)
{
    const ColourButtonCase& c = GetParam();
    const ColorRef before = dialog.Record().*c.field;
    AnswerColourDialog(dialog, [](QColorDialog* cd) {
        // A new colour is picked before cancelling, so the test shows that a choice not accepted
        // leaves no trace in the record.
        cd->setCurrentColor(QColor(1, 2, 3));
        cd->reject();
    });
    Child<QPushButton>(c.button)->click();
    EXPECT_EQ(dialog.Record().*c.field, before);
    EXPECT_EQ(Posts(), 0);
}

// Button and swatch numbers agree, but the line colours are not consecutive: Button4 sets the
// margin, and the second line colour belongs to Button5.
INSTANTIATE_TEST_SUITE_P(
    Buttons, DiadlgColourTest,
    ::testing::Values(ColourButtonCase{"Button1", "Shape1", &TDiagramOptions::ColDia, nullptr},
                      ColourButtonCase{"Button2", "Shape2", &TDiagramOptions::ColGrid, nullptr},
                      ColourButtonCase{"Button3", "Shape3", &TDiagramOptions::ColLine1, "CheckBox2"},
                      ColourButtonCase{"Button4", "Shape4", &TDiagramOptions::ColMargin, nullptr},
                      ColourButtonCase{"Button5", "Shape5", &TDiagramOptions::ColLine2, "CheckBox3"},
                      ColourButtonCase{"Button6", "Shape6", &TDiagramOptions::ColLine3, nullptr}));

// ---- loading a record ---------------------------------------------------------------------

TEST_F(DiadlgTest, LoadShowsTheRecordAndPostsItBackRounded)
{
    TDiagramOptions r = Record();
    // Fields show three decimals and the record takes on the shown value: -12.34567 becomes
    // -12.346, and 3.0004 becomes 3.000.
    r.YMinSetting = -12.34567f;
    r.YMaxSetting = 3.0004f;
    r.YStep = 2.5f;
    r.YStepAuto = false;
    r.PeakK2 = true;
    // Level is cleared along with setting slope, so the loaded record names just one measuring
    // mode.
    r.MeasureLevel = false;
    r.MeasureSlope = true;
    r.Separator = ";";
    // A request that arrives with a loaded record is not kept, as the check near the end shows;
    // only the button raises one.
    r.ResetPeakRequested = true;
    r.ColLine2 = 0x00FF00;
    dialog.LoadOptions(r);
    // Many controls are filled during a load, yet only one message may go out.
    EXPECT_EQ(Posts(), 1);
    EXPECT_EQ(Child<QLineEdit>("Edit1")->text(), "20");
    EXPECT_EQ(Child<QLineEdit>("Edit2")->text(), "20000");
    EXPECT_EQ(Child<QLineEdit>("Edit3")->text(), "-12.346");
    EXPECT_EQ(Child<QLineEdit>("Edit4")->text(), "3.000");
    EXPECT_EQ(Child<QLineEdit>("Edit5")->text(), "2.500");
    EXPECT_TRUE(Child<QLineEdit>("Edit5")->isEnabled());
    EXPECT_EQ(Child<QLineEdit>("Edit6")->text(), ";");
    EXPECT_TRUE(Box("CheckBox3")->isChecked());
    EXPECT_FALSE(Box("CheckBox2")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>("MessVonItem2")->isChecked());
    EXPECT_EQ(Box("CheckBox3")->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    const TDiagramOptions& o = dialog.Record();
    EXPECT_FLOAT_EQ(o.YMinSetting, -12.346f);
    EXPECT_FLOAT_EQ(o.YMaxSetting, 3.0f);
    EXPECT_FALSE(o.ResetPeakRequested);
    EXPECT_TRUE(o.PeakK2);
    EXPECT_TRUE(o.MeasureSlope);
}

TEST_F(DiadlgTest, CloseHidesWithoutPosting)
{
    // The dialog has to be visible first, or the check after the click would hold without the
    // button doing anything.
    dialog.show();
    Child<QPushButton>("CloseBut")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Posts(), 0);
}

TEST_F(DiadlgTest, NothingPostedWithoutATarget)
{
    // Without a target only the posting is dropped; the change must still reach the record.
    dialog.SetDiagramTarget(nullptr);
    Box("LogDia")->click();
    EXPECT_EQ(Posts(), 0);
    EXPECT_FALSE(dialog.Record().XLog);
}

// ---- languages ----------------------------------------------------------------------------

QStringList Items(QComboBox* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

TEST_F(DiadlgTest, LanguagesRebuildTheListAndKeepTheMode)
{
    // Before SetLanguage is called the texts are a set of their own: this title and the "none"
    // entry occur in neither language.
    EXPECT_EQ(dialog.windowTitle(), "Diagramm Options");
    EXPECT_EQ(Items(List()), QStringList({"none", "K1-K2", "K2-K1", "K1+K2"}));
    List()->setCurrentIndex(2);
    Posts();

    // Rebuilding the list disturbs its current index. Mode 2 has to survive, and nothing may be
    // posted, because a change of language is not a change of options.
    dialog.SetLanguage('E');
    EXPECT_EQ(Items(List()), QStringList({"no Dif.", "L1-L2", "L2-L1", "L1+L2"}));
    EXPECT_EQ(List()->currentIndex(), 2);
    EXPECT_EQ(dialog.Record().DiffMode, 2);
    EXPECT_EQ(Posts(), 0);
    EXPECT_EQ(dialog.windowTitle(), "Diagram options");
    EXPECT_EQ(Box("CheckBox2")->text(), "Peak L 1");
    EXPECT_EQ(Box("LogDia")->text(), "log. diagram");
    EXPECT_EQ(Child<QGroupBox>("MessVon")->title(), "Meas. of");
    EXPECT_EQ(Child<QRadioButton>("MessVonItem2")->text(), "Slope");
    EXPECT_EQ(Child<QLabel>("Label9")->text(), "Level in dB[FS]");
    EXPECT_EQ(Child<QPushButton>("Button4")->text(), "change");

    dialog.SetLanguage('D');
    EXPECT_EQ(Items(List()), QStringList({"keine Dif.", "K1-K2", "K2-K1", "K1+K2"}));
    EXPECT_EQ(List()->currentIndex(), 2);
    EXPECT_EQ(dialog.windowTitle(), "Diagramm Optionen");
    EXPECT_EQ(Box("CheckBox3")->text(), "Peak K 2");
    EXPECT_EQ(Child<QLabel>("Label1")->text(), "Diagrammfarbe");
    // The word holds a non-ASCII letter, so it is converted explicitly from UTF-8.
    EXPECT_EQ(Child<QPushButton>("Button1")->text(), QString::fromUtf8("ändern"));
    EXPECT_EQ(Child<QRadioButton>("MessVonItem0")->text(), "Pegel");

    // A letter other than the two known ones must leave the German texts in place.
    dialog.SetLanguage('X');
    EXPECT_EQ(dialog.windowTitle(), "Diagramm Optionen");
    EXPECT_EQ(List()->itemText(0), "keine Dif.");
}

TEST_F(DiadlgTest, EveryControlCarriesItsDesignName)
{
    // Controls are found by these names at run time, so a renamed one would not be caught by the
    // compiler. QObject is the type searched for because the list mixes different classes.
    for (const char* name :
         {"Shape1", "Shape2", "Shape3", "Shape4", "Shape5", "Shape6", "Button1", "Button2",
          "Button3", "Button4", "Button5", "Button6", "Label1", "Label2", "Label3", "Label4",
          "Label5", "Label15", "coldefault", "LogDia", "Label8", "Label9", "Edit1", "Edit2",
          "Edit3", "Edit4", "CheckBox1", "Edit5", "Edit6", "MessVon", "CheckBox2", "CheckBox3",
          "Button7", "ComboBox1", "CloseBut", "BitBtn1", "ColorDialog1"})
        EXPECT_NE(dialog.findChild<QObject*>(QLatin1String(name)), nullptr) << name;
}

}  // namespace
