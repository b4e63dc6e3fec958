// The program's message boxes under a real window manager (openbox on the private X server): the
// error box of a failing sweep, shown on the main window while the generator window is docked
// over the second tab, is stacked above the generator window, not hidden behind it.
#include "program_fixture.h"

#include "app/wiring.h"
#include "generator/generator_window.h"
#include "platform/message_box.h"
#include "window_manager_x11.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

class MessageBoxStackingProgramTest : public StartedProgramTest {
protected:
    static inline QProcess* wm = nullptr;

    static void SetUpTestSuite() { wm = x11::StartOpenbox(); }
    static void TearDownTestSuite() { x11::StopOpenbox(wm); }
    void SetUp() override
    {
        if (!x11::WindowManagerRuns())
            GTEST_SKIP() << "openbox did not start (scripts/setup-deps installs it)";
        StartedProgramTest::SetUp();
    }
};

TEST_F(MessageBoxStackingProgramTest, ASweepsErrorBoxIsAboveTheDockedGeneratorWindow)
{
    SetMessageBoxHook(nullptr);
    TWavegen* generator = Wavegen();
    ASSERT_NE(generator, nullptr);
    form->FormActivate();
    form->PageControl1()->setCurrentIndex(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(generator));
    ASSERT_TRUE(QTest::qWaitFor([&] { return x11::StackingPlace(generator) > x11::StackingPlace(form.get()); }, 3000))
        << "the docked window is not above the main window";
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        checked = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_TRUE(QTest::qWaitFor([&] { return x11::StackingPlace(box) > x11::StackingPlace(generator); }, 3000))
            << "box at " << x11::StackingPlace(box) << ", generator window at " << x11::StackingPlace(generator);
        EXPECT_GE(x11::StackingPlace(generator), 0) << "the generator window is not stacked";
        box->button(QMessageBox::Ok)->click();
    });
    // As the sweep's host shows its error.
    ShowMessageBox(form.get(), MessageKind::Error, QStringLiteral("Zorvatone"),
                   QStringLiteral("ERROR at Frequency Output (device lost)"), 17);
    EXPECT_TRUE(checked);
    form->PageControl1()->setCurrentIndex(0);
}

}  // namespace
