// The options dialog joined to a diagram window: opening, every change reaching the diagram,
// the diagram's own range changes reaching the dialog, and the one-shot peak reset.
#include "diagram/diagram_options_dialog.h"
#include "diagram/diagram_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

class JoinedDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The configuration path lies in a fresh temporary directory, so no test meets settings
        // left by another.
        diagram = std::make_unique<TDiagramm>(dir.filePath("zvt14a.cfg").toStdString());
        diagram->resize(600, 400);
        float yMax = 0.0f, yMin = -100.0f;
        // The upper limits come before the lower ones here, while GetXRange and GetYRange give the
        // minimum first. Setup goes on only if the call returns false.
        ASSERT_FALSE(diagram->InitDiagram(QString(), 3, yMax, yMin, 20000, 20));
        // The dialog has to be connected before ShowOptions, which opens it with the diagram's
        // record. The Deliver that follows clears messages already queued by then.
        ConnectOptionsDialog(*diagram, dialog);
        diagram->ShowOptions();
        Deliver();
    }
    // Changes in the dialog reach the diagram as posted messages, so without this call the diagram
    // would still hold its old options.
    void Deliver() { QCoreApplication::sendPostedEvents(diagram.get()); }
    // Stores four points at x = 100, 200, 300 and 400 under indices 0 to 3, each with the same
    // pair of values.
    void Store(float v1, float v2)
    {
        for (int i = 0; i < 4; ++i) {
            const float v[2] = {v1, v2};
            diagram->SetPoint(v, 2, 100.0f * float(i + 1), i);
        }
    }
    QLineEdit* Edit(const char* name) { return dialog.findChild<QLineEdit*>(name); }

    // Members are destroyed in reverse order: first the dialog, then the diagram, and last the
    // directory holding its configuration path.
    QTemporaryDir dir;
    std::unique_ptr<TDiagramm> diagram;
    Tdiadlg dialog;
};

TEST_F(JoinedDialogTest, OpensWithTheDiagramsRecord)
{
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Edit("Edit1")->text(), "20");
    EXPECT_EQ(Edit("Edit2")->text(), "20000");
    EXPECT_EQ(Edit("Edit3")->text(), "-100.000");
    EXPECT_EQ(Edit("Edit4")->text(), "0.000");
}

TEST_F(JoinedDialogTest, AcceptedChangesReachTheDiagramRefusedOnesDoNot)
{
    Edit("Edit2")->setText("5000");
    Edit("Edit3")->setText("-80");
    Deliver();
    int xMin = 0, xMax = 0;
    diagram->GetXRange(xMin, xMax);
    EXPECT_EQ(xMax, 5000);
    float yMin = 0, yMax = 0;
    diagram->GetYRange(yMin, yMax);
    EXPECT_FLOAT_EQ(yMin, -80.0f);

    Edit("Edit2")->setText("60000");
    // y min was moved to -80 above, so -90 would turn the range round. The diagram must keep the
    // last accepted limits.
    Edit("Edit4")->setText("-90");  // below y min
    Deliver();
    diagram->GetXRange(xMin, xMax);
    EXPECT_EQ(xMax, 5000);
    diagram->GetYRange(yMin, yMax);
    EXPECT_FLOAT_EQ(yMax, 0.0f);

    dialog.findChild<QPushButton*>("coldefault")->click();
    Deliver();
    EXPECT_EQ(diagram->Options().ColLine1, kColBlue);
    EXPECT_EQ(diagram->Options().ColLine2, kColRed);
}

TEST_F(JoinedDialogTest, TheDiagramsSpinButtonReloadsTheDialog)
{
    // One click moves the limit by a step, so 0 becomes 20. Both sides are checked after delivery,
    // because they must still agree once queued messages have been handled.
    diagram->SpinButtonYmaxUpClick();  // auto step 20 for -100 .. 0
    Deliver();
    EXPECT_EQ(Edit("Edit4")->text(), "20.000");
    EXPECT_FLOAT_EQ(dialog.Record().YMaxSetting, 20.0f);
    float yMin = 0, yMax = 0;
    diagram->GetYRange(yMin, yMax);
    EXPECT_FLOAT_EQ(yMax, 20.0f);
}

TEST_F(JoinedDialogTest, PeakResetHappensOnceNotOnEveryLaterChange)
{
    dialog.findChild<QCheckBox*>("CheckBox2")->click();
    Deliver();
    ASSERT_TRUE(diagram->Options().PeakK1);
    Store(-10.0f, -20.0f);
    EXPECT_FLOAT_EQ(diagram->Curve3()[0], -10.0f);

    dialog.findChild<QPushButton*>("Button7")->click();
    Deliver();
    EXPECT_EQ(diagram->Curve3()[0], NoValue);

    // A new peak, then an unrelated change: the peak stays.
    Store(-12.0f, -20.0f);
    // -12 is lower than the earlier peak of -10, so it can stand here only because the reset
    // removed the old value. Were the request still pending, the next change would turn it into
    // NoValue.
    ASSERT_FLOAT_EQ(diagram->Curve3()[0], -12.0f);
    dialog.findChild<QCheckBox*>("LogDia")->click();
    Deliver();
    EXPECT_FALSE(diagram->Options().XLog);
    EXPECT_FLOAT_EQ(diagram->Curve3()[0], -12.0f);
}

TEST_F(JoinedDialogTest, ADifferenceModeReplacesThePeakHoldInTheDiagram)
{
    dialog.findChild<QCheckBox*>("CheckBox3")->click();
    dialog.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(3);
    // Both changes are made before one delivery, so the diagram must end with the final state,
    // without the peak hold.
    Deliver();
    EXPECT_FALSE(diagram->Options().PeakK2);
    EXPECT_EQ(diagram->Options().DiffMode, 3);
    Store(-10.0f, -20.0f);
    // Mode 3 is the sum: -10 + -20 = -30.
    EXPECT_FLOAT_EQ(diagram->Curve3()[1], -30.0f);
}

TEST_F(JoinedDialogTest, DialogGoneFirstLeavesTheDiagramWorking)
{
    auto* second = new Tdiadlg;
    ConnectOptionsDialog(*diagram, *second);
    // The diagram was connected to this dialog last and must cope with its deletion when the
    // options are opened and applied afterwards.
    delete second;
    diagram->ShowOptions();
    diagram->SpinButtonYminDownClick();
    diagram->ApplyOptions();
    float yMin = 0, yMax = 0;
    diagram->GetYRange(yMin, yMax);
    // The lower limit still moves by one automatic step of 20, from -100 to -120.
    EXPECT_FLOAT_EQ(yMin, -120.0f);
}

}  // namespace
