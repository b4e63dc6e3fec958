// The whole program on the ALSA default device while its sound server stops answering (a second
// server of the rig, stopped by SIGSTOP): the block in flight ends with the device error and a
// feature-log line, the interface keeps answering, and "Reset Soundsystem" brings capture back
// once the server answers again. Skips without the rig.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/sound_system.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/second_sound_server.h"
#include "platform/wave_driver.h"
#include "platform/wave_test_support.h"
#include "test_files.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace wavetest;

namespace {

// Far below the several seconds a call on the stopped server itself takes, and above the
// second the driver allows each device call.
constexpr qint64 kAnswerBoundMs = 2500;

class StoppedServerProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* shared = std::getenv("PULSE_SERVER");
        if (!shared || !*shared)
            GTEST_SKIP() << "PULSE_SERVER is not set: start scripts/pulse-rig first";
        server_ = std::make_unique<SecondSoundServer>();
        if (!server_->Running())
            GTEST_SKIP() << "a second server could not be started";
        env_ = std::make_unique<ServerEnvironment>(server_->Address());
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetSoundConfigFile(file_);
        SetMessageBoxHook([](MessageKind, const QString&, const QString& text, int) {
            ADD_FAILURE() << "unexpected message box: " << text.toStdString();
        });
        // The program sets the server's volumes to its own: at 100 % the played tone keeps its
        // level in the sink's monitor.
        WriteAll(file_, "[VOLUME]\nFGVOLUME=100\nFGINVOLUME=100\n");
        form_ = StartProgram(file_);
        ASSERT_TRUE(form_);
        form_->show();
        if (DeviceName('I', 0) != "ALSA default In" || InputDevice() != 0)
            GTEST_SKIP() << "input device 0 is not the ALSA default device";
    }

    void TearDown() override
    {
        if (server_)
            server_->Thaw();
        loop_.Stop();
        if (form_) {
            form_->close();
            EndProgram(std::move(form_));
        }
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
        env_.reset();
    }

    struct Block {
        bool arrived = false;
        int status = -1;
        int32_t count = 0;
        std::vector<float> samples;
    };

    static int StartBlock(Block& block, int32_t frames)
    {
        return StartCapture(frames, 0, [&block] {
            int32_t overloads = 0, user = 0;
            const float* p = FetchBlock(block.count, overloads, user);
            block.status = SoundStatus();
            if (p)
                block.samples.assign(p, p + block.count);
            block.arrived = true;
        });
    }

    static bool WaitFor(const bool& done, int limitMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done && t.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done;
    }

    static bool LogHas(const std::string& text)
    {
        for (const QString& line : FeatureLogList())
            if (line.toStdString().find(text) != std::string::npos)
                return true;
        return false;
    }

    qint64 ResetSoundSystem()
    {
        QElapsedTimer t;
        t.start();
        form_->MenuItem(QStringLiteral("Reset1"))->trigger();
        return t.elapsed();
    }

    QTemporaryDir dir_;
    std::string file_ = QDir(dir_.path()).filePath("zvt14a.cfg").toStdString();
    std::unique_ptr<SecondSoundServer> server_;
    std::unique_ptr<ServerEnvironment> env_;
    std::unique_ptr<TMainForm> form_;
    LoopedOutput loop_;
};

TEST_F(StoppedServerProgram, BlockEndsWithTheDeviceErrorAndResetRecoversOnceTheServerAnswers)
{
    const WaveFormat f = Format(44100, 16);
    const std::vector<char> sine = SineLoop(f, 1000.0, 0.5, 1323 * 4);
    ASSERT_EQ(loop_.Start(0, f, sine), 0u);
    DelayMs(400);

    Block stalled;
    ASSERT_EQ(StartBlock(stalled, 32768), 0);  // 0.74 s
    DelayMs(200);
    server_->Freeze();
    // Its duration, a second for the stall, and the warm-up of a fresh stream.
    ASSERT_TRUE(WaitFor(stalled.arrived, 740 + 1000 + 600 + 1500)) << "the block never ended";
    EXPECT_EQ(stalled.status, static_cast<int>(WAVERR_STALLED));
    EXPECT_LT(stalled.count, 65536);
    EXPECT_TRUE(LogHas("capture stalled"));

    // With the server still stopped: the generator's stop, "Reset Soundsystem", a new block.
    QElapsedTimer t;
    t.start();
    loop_.Stop();
    EXPECT_LT(t.elapsed(), kAnswerBoundMs) << "stopping the output";
    EXPECT_LT(ResetSoundSystem(), 2 * kAnswerBoundMs) << "Reset Soundsystem";
    Block refused;
    t.restart();
    EXPECT_EQ(StartBlock(refused, 8192), static_cast<int>(MMSYSERR_NODRIVER));
    EXPECT_LT(t.elapsed(), kAnswerBoundMs) << "a capture start";
    EXPECT_TRUE(LogHas("InFormatQuery Error "));
    EXPECT_TRUE(LogHas("not tried, an earlier call has had no answer yet"));

    server_->Thaw();
    ASSERT_TRUE(server_->Answers());
    ResetSoundSystem();
    ASSERT_EQ(loop_.Start(0, f, sine), 0u);
    DelayMs(400);
    Block again;
    ASSERT_EQ(StartBlock(again, 8192), 0);
    ASSERT_TRUE(WaitFor(again.arrived, 5000));
    EXPECT_EQ(again.status, 0);
    ASSERT_EQ(again.count, 16384);
    double sum = 0.0;
    for (int i = 0; i < again.count; i += 2)
        sum += double(again.samples[i]) * again.samples[i];
    const double rms = std::sqrt(sum / (again.count / 2));
    EXPECT_NEAR(20.0 * std::log10(rms * std::sqrt(2.0) / 0.5), 0.0, 0.1) << "the sine after the reset";
    EXPECT_FALSE(refused.arrived);
}

}  // namespace
