// The device test's signals and blocks on the audio layer: the looped output restarted for each
// signal, one capture per block with a deadline, the event loop kept running meanwhile.
#include "device_test/device_test_io.h"

#include "audio/sound_system.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <memory>

SoundSystemTestIo::SoundSystemTestIo(int32_t settleMs, std::function<bool()> cancelled)
    : settleMs_(std::max(0, settleMs)), cancelled_(std::move(cancelled))
{
}

SoundSystemTestIo::~SoundSystemTestIo()
{
    Stop();
}

int32_t SoundSystemTestIo::Rate()
{
    int32_t in = 0, out = 0;
    GetRates(in, out);
    return in;
}

bool SoundSystemTestIo::Wait(const std::function<bool()>& done, int64_t timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (cancelled_ && cancelled_())
            return false;
        if (t.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

bool SoundSystemTestIo::Play(const TGeneratorParams& signal, QString& error)
{
    // A playing output keeps its signal through StartOutput: it is stopped first.
    ::StopOutput();
    TGeneratorParams p = signal;
    p.LoopMode = true;
    const int e = StartOutput(p, p.Frequency);
    if (e != 0) {
        error = QString::fromStdString(SoundErrorText(e));
        return false;
    }
    settled_ = false;
    return true;
}

void SoundSystemTestIo::Stop()
{
    ::StopOutput();
}

bool SoundSystemTestIo::Capture(int32_t frames, CapturedBlock& block, QString& error)
{
    if (!settled_) {
        QElapsedTimer t;
        t.start();
        if (!Wait([&] { return t.elapsed() >= settleMs_; }, settleMs_ + 1000)) {
            error = QStringLiteral("cancelled");
            return false;
        }
        settled_ = true;
    }
    // The handler may come after this call has given up (a deadline, a cancel): it holds the
    // flag by a shared pointer and fetches the block so that the device is closed either way.
    auto done = std::make_shared<bool>(false);
    const int e = StartCapture(frames, 0, [done] { *done = true; });
    if (e != 0) {
        error = QString::fromStdString(SoundErrorText(e));
        return false;
    }
    const int32_t rate = std::max(1, Rate());
    const int64_t timeoutMs = 5000 + int64_t{frames} * 1000 / rate;
    if (!Wait([&] { return *done; }, timeoutMs)) {
        const bool cancelled = cancelled_ && cancelled_();
        // The block that is still on its way is fetched and dropped when it comes, which closes
        // the input again.
        if (!*done)
            StartCapture(frames, 0, [] {
                int32_t count = 0, overloads = 0, user = 0;
                FetchBlock(count, overloads, user);
            });
        else {
            int32_t count = 0, overloads = 0, user = 0;
            FetchBlock(count, overloads, user);
        }
        error = cancelled ? QStringLiteral("cancelled") : QStringLiteral("no block arrived");
        return false;
    }
    int32_t count = 0, overloads = 0, user = 0;
    const float* data = FetchBlock(count, overloads, user);
    if (!data || SoundStatus() != 0) {
        error = QString::fromStdString(SoundErrorText(SoundStatus()));
        if (error.isEmpty())
            error = QStringLiteral("no block arrived");
        return false;
    }
    const int32_t got = std::min(count / 2, frames);
    block.left.resize(static_cast<std::size_t>(got));
    block.right.resize(static_cast<std::size_t>(got));
    // Pairs hold the right channel first and the left second.
    for (int32_t i = 0; i < got; ++i) {
        block.right[static_cast<std::size_t>(i)] = data[2 * i];
        block.left[static_cast<std::size_t>(i)] = data[2 * i + 1];
    }
    block.overloads = overloads;
    return true;
}
