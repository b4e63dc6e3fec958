// The generator of the whole program on the ALSA default device while its sound server dies or
// stops answering (a second server of the rig, killed or stopped by SIGSTOP): the output's loss
// is told and the window stops showing it playing; after a new server has started, "Reset
// Soundsystem" gives its mixer the program's volumes before anything plays. Skips without the rig.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "app/wiring.h"
#include "audio/sound_system.h"
#include "generator/generator_window.h"
#include "generator/output.h"
#include "mixer/mixer_activation.h"
#include "mixer/pulse_volume.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/second_sound_server.h"
#include "test_files.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace wavetest;

namespace {

constexpr int kOutputPercent = 35;
constexpr int kInputPercent = 65;

qint64 WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= timeoutMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return t.elapsed();
}

class LostOutputProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pulsetest::HavePactl())
            GTEST_SKIP() << "pactl is not installed";
        const char* shared = std::getenv("PULSE_SERVER");
        if (!shared || !*shared)
            GTEST_SKIP() << "PULSE_SERVER is not set: start scripts/pulse-rig first";
        server_ = std::make_unique<SecondSoundServer>();
        if (!server_->Running() || !server_->Answers())
            GTEST_SKIP() << "a second server could not be started";
        env_ = std::make_unique<ServerEnvironment>(server_->Address());
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetSoundConfigFile(file_);
        SetMessageBoxHook([this](MessageKind, const QString&, const QString& text, int) { boxes_.push_back(text); });
        WriteAll(file_, "[MAIN]\nINDEVNAME=ALSA default In\nOUTDEVNAME=ALSA default Out\n[VOLUME]\nFGVOLUME=" +
                            std::to_string(kOutputPercent) + "\nFGINVOLUME=" + std::to_string(kInputPercent) + "\n");
        form_ = StartProgram(file_);
        ASSERT_TRUE(form_);
        form_->show();
        ActivateOnce(*form_);
        if (DeviceName('O', OutputDevice()) != "ALSA default Out")
            GTEST_SKIP() << "the output device is not the ALSA default device";
        ASSERT_TRUE(Wavegen());
    }

    void TearDown() override
    {
        if (server_)
            server_->Thaw();
        if (form_) {
            form_->close();
            EndProgram(std::move(form_));
        }
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
        env_.reset();
    }

    bool ShownPlaying() const
    {
        const auto* panel = Wavegen()->findChild<QFrame*>(QStringLiteral("Panel1"));
        return panel && panel->property("playing").toBool();
    }

    void StartGenerator()
    {
        Wavegen()->GstartClick();
        ASSERT_TRUE(boxes_.empty()) << boxes_.front().toStdString();
        ASSERT_TRUE(IsOutputPlaying());
        ASSERT_TRUE(ShownPlaying());
        DelayMs(500);  // the stream runs and the server takes its frames
    }

    double Sink() const { return pulsetest::VolumeOf(server_->Address(), "sink"); }
    double Source() const { return pulsetest::VolumeOf(server_->Address(), "source"); }

    QTemporaryDir dir_;
    std::string file_ = QDir(dir_.path()).filePath("zvt14a.cfg").toStdString();
    std::unique_ptr<SecondSoundServer> server_;
    std::unique_ptr<ServerEnvironment> env_;
    std::unique_ptr<TMainForm> form_;
    std::vector<QString> boxes_;
};

TEST_F(LostOutputProgram, TheOutputsLossIsToldAndTheWindowStopsShowingItPlaying)
{
    struct Case {
        const char* what;
        bool kill;  // else frozen
        int toldWithinMs;
    } cases[] = {
        // The server's end reaches the stream at once; a frozen server is noticed once it has
        // taken nothing for 2 s (the device's quarter second of buffer comes first).
        {"killed", true, 3000},
        {"frozen", false, 2000 + 500 + 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.kill) {
            ASSERT_TRUE(server_->StartAgain());
            ASSERT_TRUE(server_->Answers());
            form_->MenuItem(QStringLiteral("Reset1"))->trigger();
        }
        boxes_.clear();
        StartGenerator();
        if (c.kill)
            server_->Kill();
        else
            server_->Freeze();
        EXPECT_GE(WaitUntil([&] { return !boxes_.empty(); }, c.toldWithinMs), 0) << "the loss was not told";
        server_->Thaw();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_TRUE(boxes_[0].startsWith(Wavegen()->ErrorPrefix())) << boxes_[0].toStdString();
        EXPECT_FALSE(IsOutputPlaying());
        EXPECT_FALSE(ShownPlaying());
    }
}

TEST_F(LostOutputProgram, AfterAResetANewServersMixerHasTheProgramsVolumesBeforeAnythingPlays)
{
    ASSERT_GE(WaitUntil([&] { return std::abs(Sink() - kOutputPercent) <= 1.0; }, 3000), 0) << Sink();
    StartGenerator();
    server_->Kill();
    ASSERT_GE(WaitUntil([&] { return !boxes_.empty(); }, 3000), 0);
    auto* bar = form_->TabSheet(2)->findChild<QScrollBar*>(QStringLiteral("ScrollBar2"));
    ASSERT_TRUE(bar);
    // The mixer that no longer answers reads 0: that is not the user's volume.
    EXPECT_EQ(100 - bar->value(), kOutputPercent);
    EXPECT_EQ(form_->Settings().volumes.FGINVOLUME, kInputPercent);
    // A new server starts with its own volumes: full level.
    ASSERT_TRUE(server_->StartAgain());
    ASSERT_TRUE(server_->Answers());
    const double sinkBefore = Sink(), sourceBefore = Source();
    ASSERT_GT(sinkBefore, kOutputPercent + 20.0);
    ASSERT_GT(sourceBefore, kInputPercent + 20.0);

    boxes_.clear();
    form_->MenuItem(QStringLiteral("Reset1"))->trigger();
    // Before the generator plays again, the server has the program's volumes.
    EXPECT_GE(WaitUntil([&] { return std::abs(Sink() - kOutputPercent) <= 1.0; }, 2000), 0) << Sink();
    EXPECT_GE(WaitUntil([&] { return std::abs(Source() - kInputPercent) <= 1.0; }, 2000), 0) << Source();
    EXPECT_EQ(100 - bar->value(), kOutputPercent) << "the bar shows what the server has";
    StartGenerator();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_NEAR(Sink(), kOutputPercent, 1.0);
    Wavegen()->GstopClick();
}

}  // namespace
