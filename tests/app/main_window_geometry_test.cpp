// The whole program's main window as a user resizes, maximizes and moves it: every control in
// proportion, Qt's own inner widgets left whole, the frame's buttons, and the stored position.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "app/window_position.h"
#include "audio/sound_system.h"
#include "diagram/spin_button.h"
#include "platform/message_box.h"
#include "platform/profile.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenuBar>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolBar>
#include <gtest/gtest.h>

#include "test_files.h"

#include <climits>
#include <cmath>
#include <map>
#include <string>

namespace {

class MainWindowGeometryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();

    void SetUp() override
    {
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetSoundConfigFile(file);
        SetMessageBoxHook([](MessageKind, const QString&, const QString& text, int) {
            ADD_FAILURE() << "unexpected message box: " << text.toStdString();
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
    }
    std::unique_ptr<TMainForm> Start()
    {
        std::unique_ptr<TMainForm> form = StartProgram(file);
        if (form) {
            form->show();
            QApplication::processEvents();
        }
        return form;
    }
    void Close(std::unique_ptr<TMainForm> form)
    {
        form->close();
        EndProgram(std::move(form));
        ForgetCachedProfiles();
    }
    QPoint StoredPosition()
    {
        const std::string saved = ReadAll(file);
        const auto left = saved.find("\nLEFT="), top = saved.find("\nTOP=");
        if (left == std::string::npos || top == std::string::npos)
            return QPoint(INT_MIN, INT_MIN);
        return QPoint(std::stoi(saved.substr(left + 6)), std::stoi(saved.substr(top + 5)));
    }
};

// The proportional rule: design value times current over design size, in single precision,
// rounded half to even.
int Scaled(int value, int current, int design)
{
    return static_cast<int>(std::nearbyint(static_cast<float>(value) * static_cast<float>(current) /
                                           static_cast<float>(design)));
}

QRect ScaledRect(const QRect& r, QSize current, QSize design)
{
    return QRect(Scaled(r.x(), current.width(), design.width()), Scaled(r.y(), current.height(), design.height()),
                 Scaled(r.width(), current.width(), design.width()),
                 Scaled(r.height(), current.height(), design.height()));
}

// Every control the program placed on the main window's client area, at any depth, by name:
// the client's own children and what lies on the tab pages, but not the tab widget's inner parts
// nor those of a composite control (a spin button places its two arrows itself).
void NamedControls(QWidget* parent, std::map<std::string, QWidget*>& out)
{
    for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isWindow() || w->objectName().isEmpty())
            continue;
        out[w->objectName().toStdString()] = w;
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                NamedControls(tabs->widget(i), out);
        } else if (qobject_cast<TSpinButton*>(w) == nullptr) {
            NamedControls(w, out);
        }
    }
}

TEST_F(MainWindowGeometryTest, EveryControlFollowsTheProportionalRuleAndReturnsToItsDesign)
{
    std::unique_ptr<TMainForm> form = Start();
    ASSERT_TRUE(form);
    QWidget* client = form->centralWidget();
    const QSize design(399, 263);
    ASSERT_EQ(client->size(), design);
    // The designed bounds of the controls the main window and the audio folder place.
    const std::map<std::string, QRect> designed = {
        {"PageControl1", {0, 0, 399, 244}}, {"StatusLine", {0, 244, 399, 19}},
        {"Image1", {330, 4, 50, 14}},       {"coract", {240, 196, 140, 14}},
        {"Generator", {4, 4, 250, 208}},    {"Button1", {85, 90, 80, 25}},
        {"sfdbbox", {296, 118, 96, 74}},    {"Binpopt", {8, 16, 80, 22}},
        {"Lsf", {8, 41, 84, 14}},           {"Ldb", {8, 56, 84, 14}},
    };
    std::map<std::string, QWidget*> controls;
    NamedControls(client, controls);
    std::map<std::string, QRect> atDesign;
    for (const auto& [name, w] : controls)
        if (!name.starts_with("qt_") && !name.starts_with("TabSheet"))
            atDesign[name] = w->geometry();
    for (const auto& [name, rect] : designed) {
        ASSERT_TRUE(atDesign.count(name)) << name;
        EXPECT_EQ(atDesign[name], rect) << name;
    }

    const int menuHeight = form->menuBar()->height();
    // The level meters' strip below the client area adds its height to the window's limits.
    const QToolBar* meters = form->findChild<QToolBar*>(QStringLiteral("MeterBar"));
    const int strip = meters && meters->isVisible() ? meters->height() : 0;
    auto check = [&](const std::string& at) {
        const QSize current = client->size();
        for (const auto& [name, rect] : atDesign)
            EXPECT_EQ(controls[name]->geometry(), ScaledRect(rect, current, design)) << name << " at " << at;
        // Qt's own parts of the tab widget stay whole: every tab shown without scroll arrows,
        // the page filling the area below the bar, the input box on it.
        QTabWidget* tabs = form->PageControl1();
        QTabBar* bar = tabs->tabBar();
        for (int i = 0; i < tabs->count(); ++i)
            EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << "tab " << i << " at " << at;
        for (QToolButton* scroll : bar->findChildren<QToolButton*>())
            EXPECT_FALSE(scroll->isVisible()) << at;
        QWidget* page = tabs->currentWidget();
        EXPECT_GE(page->width(), tabs->width() - 8) << at;
        EXPECT_GE(page->height(), tabs->height() - bar->height() - 8) << at;
        EXPECT_TRUE(page->rect().contains(controls["sfdbbox"]->geometry())) << at;
        EXPECT_TRUE(controls["sfdbbox"]->isVisible()) << at;
    };
    // Window sizes inside its limits (399 x 281 .. 700 x 309, menu bar included), then back.
    for (const QSize size : {QSize(410, 285), QSize(700, 309), QSize(550, 300), QSize(700, 281),
                             QSize(399, 309), QSize(399, 281)}) {
        form->resize(size + QSize(0, strip));
        QApplication::processEvents();
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        ASSERT_EQ(client->size(), QSize(size.width(), size.height() - menuHeight)) << at;
        check(at);
    }
    EXPECT_EQ(client->size(), design);
    // A language switch relays the tabs out; nothing moves.
    form->deutschEnglish1Click();
    QApplication::processEvents();
    check("design size in English");
    form->resize(410, 285 + strip);
    QApplication::processEvents();
    check("410x285 in English");
    Close(std::move(form));
}

TEST_F(MainWindowGeometryTest, MainWindowCanMaximizeAndFixedDialogsNeither)
{
    std::unique_ptr<TMainForm> form = Start();
    ASSERT_TRUE(form);
    const Qt::WindowFlags main = form->windowFlags();
    EXPECT_TRUE(main.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(main.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(main.testFlag(Qt::WindowCloseButtonHint));
    // The program's own dialogs (Qt's file and colour dialogs are sizeable) have a fixed frame:
    // only a close button, and a size the user cannot change, so no window manager offers to
    // maximize them.
    int dialogs = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog == nullptr || dialog->metaObject()->className()[0] != 'T')
            continue;
        ++dialogs;
        const std::string name = dialog->metaObject()->className();
        const Qt::WindowFlags flags = dialog->windowFlags();
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint)) << name;
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint)) << name;
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint)) << name;
        dialog->show();
        QApplication::processEvents();
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << name;
        EXPECT_EQ(dialog->size(), dialog->minimumSize()) << name;
        dialog->hide();
    }
    EXPECT_GE(dialogs, 5);
    Close(std::move(form));
}

TEST_F(MainWindowGeometryTest, StoredPositionIsTheFramesAndComesBackTheSame)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint none(INT_MIN, INT_MIN);
    struct Case {
        const char* what;
        std::string stored;
        QPoint placed;      // where the frame is put at the first start
        QPoint movedTo;     // where the user then moves it (none: left in place)
        bool maximize;      // and whether the user closes it maximized
        QPoint storedAgain; // what is stored, and where the next start puts the frame
    } cases[] = {
        {"inside the screen", "LEFT=123\nTOP=77\n", {123, 77}, none, false, {123, 77}},
        {"at the screen's corner", "LEFT=0\nTOP=0\n", {0, 0}, none, false, {0, 0}},
        {"moved by the user", "LEFT=123\nTOP=77\n", {123, 77}, {300, 200}, false, {300, 200}},
        {"moved, then closed maximized", "LEFT=123\nTOP=77\n", {123, 77}, {150, 90}, true, {150, 90}},
        {"far below and left", "LEFT=-5000\nTOP=99999\n", {area.left(), area.bottom() + 1 - TitleBarAllowance},
         none, false, {area.left(), area.bottom() + 1 - TitleBarAllowance}},
        {"far above and right", "LEFT=99999\nTOP=-5000\n", {area.right() + 1 - 399, area.top()}, none, false,
         {area.right() + 1 - 399, area.top()}},
        {"absent", "", {200, 200}, none, false, {200, 200}},
    };
    for (const Case& c : cases) {
        WriteAll(file, "[MAIN]\n" + c.stored);
        std::unique_ptr<TMainForm> form = Start();
        ASSERT_TRUE(form);
        EXPECT_EQ(form->frameGeometry().topLeft(), c.placed) << c.what;
        if (c.movedTo != none) {
            form->move(c.movedTo);
            QApplication::processEvents();
            ASSERT_EQ(form->frameGeometry().topLeft(), c.movedTo) << c.what;
        }
        if (c.maximize) {
            form->showMaximized();
            QApplication::processEvents();
            ASSERT_TRUE(form->isMaximized()) << c.what;
            EXPECT_NE(form->frameGeometry().topLeft(), c.storedAgain) << c.what;
        }
        Close(std::move(form));
        EXPECT_EQ(StoredPosition(), c.storedAgain) << c.what;
        // The next start puts the frame at the same place and stores it unchanged.
        form = Start();
        ASSERT_TRUE(form);
        EXPECT_EQ(form->frameGeometry().topLeft(), c.storedAgain) << c.what << ", next start";
        Close(std::move(form));
        EXPECT_EQ(StoredPosition(), c.storedAgain) << c.what << ", next start";
    }
}

}  // namespace
