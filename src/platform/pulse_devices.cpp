// The sound server's sinks, sources and monitors as wave devices, and their volumes, through
// libpulse. Each call connects afresh on a thread of its own (a few milliseconds on a local
// server) and the caller waits for its answer at most the call's deadline: a stopped server
// never holds the interface. The thread itself gives up after kWorkerLimit and ends.
#include "platform/pulse_devices.h"

#include "platform/alsa_backend.h"
#include "platform/wave_driver.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A thread whose server never answers ends after this long, whoever waited for it.
constexpr auto kWorkerLimit = std::chrono::seconds(5);

// How many calls their callers gave up (past the deadline) are still running: while one is, the
// server does not answer, and every further call fails at once instead of waiting for it again
// (a mixer asks a few dozen times in a row). Calls of a server that answers run side by side.
std::mutex abandonedMutex;
int abandoned = 0;

// One connection to the server on the worker thread.
class Connection {
public:
    Connection()
    {
        loop_ = pa_mainloop_new();
        if (!loop_)
            return;
        pa_mainloop_api* api = pa_mainloop_get_api(loop_);
        struct timeval tv;
        const auto until = std::chrono::system_clock::now() + kWorkerLimit;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(until.time_since_epoch()).count();
        tv.tv_sec = static_cast<time_t>(us / 1000000);
        tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
        timer_ = api->time_new(api, &tv, [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            static_cast<Connection*>(self)->timedOut_ = true;
        }, this);
        context_ = pa_context_new(api, "Zorvatone");
        if (!context_)
            return;
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        while (!timedOut_) {
            const pa_context_state_t s = pa_context_get_state(context_);
            if (s == PA_CONTEXT_READY) {
                ready_ = true;
                return;
            }
            if (!PA_CONTEXT_IS_GOOD(s))
                return;
            if (pa_mainloop_iterate(loop_, 1, nullptr) < 0)
                return;
        }
    }
    ~Connection()
    {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) {
            if (timer_)
                pa_mainloop_get_api(loop_)->time_free(timer_);
            pa_mainloop_free(loop_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Ready() const { return ready_; }
    pa_context* Context() const { return context_; }

    // Runs the loop until the operation is done; false when it could not be had or timed out.
    bool Wait(pa_operation* op)
    {
        if (!op)
            return false;
        while (!timedOut_ && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            if (pa_mainloop_iterate(loop_, 1, nullptr) < 0)
                break;
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return done && !timedOut_;
    }

private:
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* timer_ = nullptr;
    bool ready_ = false;
    bool timedOut_ = false;
};

// Runs job(connection) on a thread of its own and waits for it until the deadline. False when
// the server did not answer in time, could not be reached or the job failed.
template <typename Result>
bool AskServer(int deadlineMs, std::function<bool(Connection&, Result&)> job, Result& result,
               bool* answered = nullptr)
{
    if (answered)
        *answered = false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    {
        std::lock_guard lock(abandonedMutex);
        if (abandoned > 0)
            return false;  // an earlier call has had no answer yet: the server is not answering
    }
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
        bool given_up = false;
        bool ok = false;
        Result result{};
    };
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, job = std::move(job)] {
            Result r{};
            bool ok = false;
            {
                Connection c;
                ok = c.Ready() && job(c, r);
            }
            bool givenUp = false;
            {
                std::lock_guard lock(shared->mutex);
                shared->result = std::move(r);
                shared->ok = ok;
                shared->finished = true;
                givenUp = shared->given_up;
            }
            shared->changed.notify_all();
            if (givenUp) {
                std::lock_guard lock(abandonedMutex);
                --abandoned;
            }
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock lock(shared->mutex);
    if (!shared->changed.wait_until(lock, deadline, [&] { return shared->finished; })) {
        shared->given_up = true;
        lock.unlock();
        std::lock_guard count(abandonedMutex);
        ++abandoned;
        return false;
    }
    if (answered)
        *answered = true;
    result = shared->result;
    return shared->ok;
}

std::string Text(const char* s)
{
    return s ? std::string(s) : std::string();
}

// A description as a device name: the server's text with control characters (a line break would
// start a new line in the settings file, where the name is stored) turned into blanks.
std::string NameText(const char* s)
{
    std::string t = Text(s);
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return t;
}

struct Survey {
    std::vector<ServerDevice> devices;
};

bool SurveyServer(Connection& c, Survey& out)
{
    struct SinkSeen {
        uint32_t index;
        std::string description;
    };
    std::vector<SinkSeen> sinks;
    std::vector<ServerDevice> sinkDevices, sourceDevices;
    struct Ctx {
        std::vector<SinkSeen>* sinks;
        std::vector<ServerDevice>* sinkDevices;
        std::vector<ServerDevice>* sourceDevices;
        std::vector<uint32_t> monitorOf;
    } ctx{&sinks, &sinkDevices, &sourceDevices, {}};
    auto sinkCb = [](pa_context*, const pa_sink_info* i, int eol, void* u) {
        if (eol || !i)
            return;
        auto* x = static_cast<Ctx*>(u);
        ServerDevice d;
        d.kind = ServerDeviceKind::Sink;
        d.name = Text(i->name);
        d.description = i->description && *i->description ? NameText(i->description) : d.name;
        d.channels = i->sample_spec.channels;
        d.rate = i->sample_spec.rate;
        x->sinks->push_back({i->index, d.description});
        x->sinkDevices->push_back(std::move(d));
    };
    if (!c.Wait(pa_context_get_sink_info_list(c.Context(), sinkCb, &ctx)))
        return false;
    auto sourceCb = [](pa_context*, const pa_source_info* i, int eol, void* u) {
        if (eol || !i)
            return;
        auto* x = static_cast<Ctx*>(u);
        ServerDevice d;
        d.kind = i->monitor_of_sink != PA_INVALID_INDEX ? ServerDeviceKind::Monitor : ServerDeviceKind::Source;
        d.name = Text(i->name);
        d.description = i->description && *i->description ? NameText(i->description) : d.name;
        d.channels = i->sample_spec.channels;
        d.rate = i->sample_spec.rate;
        for (uint32_t p = 0; p < i->n_ports && i->ports; ++p)
            if (i->ports[p])
                d.ports.push_back({Text(i->ports[p]->name), Text(i->ports[p]->description)});
        if (i->active_port)
            d.activePort = Text(i->active_port->name);
        x->monitorOf.push_back(i->monitor_of_sink);
        x->sourceDevices->push_back(std::move(d));
    };
    if (!c.Wait(pa_context_get_source_info_list(c.Context(), sourceCb, &ctx)))
        return false;
    // A monitor is named after its sink's description, whatever the server calls it.
    for (size_t k = 0; k < sourceDevices.size(); ++k) {
        if (sourceDevices[k].kind != ServerDeviceKind::Monitor)
            continue;
        for (const SinkSeen& s : sinks)
            if (s.index == ctx.monitorOf[k])
                sourceDevices[k].description = s.description;
    }
    out.devices = std::move(sinkDevices);
    out.devices.insert(out.devices.end(), sourceDevices.begin(), sourceDevices.end());
    return true;
}

// ---- Streams that stop when their device goes away -----------------------------------------------
// The server moves a stream whose sink or source is removed to its default device, and the pulse
// plugin goes on as if nothing happened: a measurement would carry on on another device. So
// every stream of a server device is watched: a thread asks the server every kWatchPeriod
// whether the device is still there, and once it is gone the block in flight ends with the
// device error (capture), the output falls silent (playback), and every later call of the stream
// fails. The device's next open starts afresh.
constexpr auto kWatchPeriod = std::chrono::milliseconds(250);

struct Watch {
    std::mutex mutex;  // held by the watcher while it acts, and by the stream's own calls
    std::condition_variable changed;
    bool alive = true;
    std::function<void()> gone;  // called with mutex held
};

void StartWatch(const std::shared_ptr<Watch>& watch, bool source, const std::string& name)
{
    try {
        std::thread([watch, source, name] {
            while (true) {
                {
                    std::unique_lock lock(watch->mutex);
                    if (watch->changed.wait_for(lock, kWatchPeriod, [&] { return !watch->alive; }))
                        return;
                }
                if (!ServerDeviceGone(source, name))
                    continue;
                AppendWaveDriverLog(std::string("Sound server: the ") + (source ? "source " : "sink ") + name +
                                    " is gone, its stream is stopped");
                std::lock_guard lock(watch->mutex);
                if (watch->alive && watch->gone)
                    watch->gone();
                return;
            }
        }).detach();
    } catch (const std::system_error&) {
        AppendWaveDriverLog("Sound server: no thread to watch " + name);
    }
}

// What a server device and its streams share: whether a stream found the device gone.
struct DeviceState {
    std::atomic<bool> lost{false};
};

class WatchedCapture : public CaptureStream {
public:
    WatchedCapture(std::unique_ptr<CaptureStream> inner, std::shared_ptr<DeviceState> device, const std::string& name)
        : inner_(std::move(inner)), device_(std::move(device)), watch_(std::make_shared<Watch>()),
          block_(std::make_shared<Block>())
    {
        watch_->gone = [this] {
            device_->lost = true;
            lost_ = true;
            if (block_->done && !block_->finished.exchange(true)) {
                const uint32_t bytes = inner_->Stop();
                block_->done(bytes, MMSYSERR_NODRIVER);
            }
        };
        StartWatch(watch_, true, name);
    }
    ~WatchedCapture() override
    {
        std::lock_guard lock(watch_->mutex);
        watch_->alive = false;
        watch_->gone = nullptr;
        watch_->changed.notify_all();
    }

    MMRESULT Start(char* buffer, uint32_t length, BlockStart how, CaptureDone done) override
    {
        std::lock_guard lock(watch_->mutex);
        if (lost_)
            return MMSYSERR_NODRIVER;
        block_->done = std::move(done);
        block_->finished = false;
        std::shared_ptr<Block> block = block_;
        return inner_->Start(buffer, length, how, [block](uint32_t bytes, MMRESULT error) {
            if (!block->finished.exchange(true))
                block->done(bytes, error);
        });
    }
    uint32_t Stop() override
    {
        std::lock_guard lock(watch_->mutex);
        const uint32_t bytes = inner_->Stop();
        block_->finished = true;
        return bytes;
    }
    MMRESULT Close() override
    {
        std::lock_guard lock(watch_->mutex);
        return inner_->Close();
    }
    MMRESULT InjectedFailure(const char* call) override { return inner_->InjectedFailure(call); }

private:
    struct Block {
        CaptureDone done;
        std::atomic<bool> finished{true};
    };
    std::unique_ptr<CaptureStream> inner_;
    std::shared_ptr<DeviceState> device_;
    std::shared_ptr<Watch> watch_;
    std::shared_ptr<Block> block_;
    bool lost_ = false;  // watch_->mutex
};

class WatchedPlayback : public PlaybackStream {
public:
    WatchedPlayback(std::unique_ptr<PlaybackStream> inner, std::shared_ptr<DeviceState> device, const std::string& name)
        : inner_(std::move(inner)), device_(std::move(device)), watch_(std::make_shared<Watch>())
    {
        watch_->gone = [this] {
            device_->lost = true;
            lost_ = true;
            inner_->Reset();  // nothing more reaches the device the server moved the stream to
        };
        StartWatch(watch_, false, name);
    }
    ~WatchedPlayback() override
    {
        std::lock_guard lock(watch_->mutex);
        watch_->alive = false;
        watch_->gone = nullptr;
        watch_->changed.notify_all();
    }

    MMRESULT Pause() override { return Call([this] { return inner_->Pause(); }); }
    MMRESULT Restart() override { return Call([this] { return inner_->Restart(); }); }
    MMRESULT Play(const char* data, uint32_t length, uint32_t loops) override
    {
        return Call([&] { return inner_->Play(data, length, loops); });
    }
    MMRESULT Reset() override
    {
        std::lock_guard lock(watch_->mutex);
        return lost_ ? MMSYSERR_NOERROR : inner_->Reset();
    }
    bool Busy() override
    {
        std::lock_guard lock(watch_->mutex);
        return !lost_ && inner_->Busy();
    }
    MMRESULT Close() override
    {
        std::lock_guard lock(watch_->mutex);
        return inner_->Close();
    }
    MMRESULT InjectedFailure(const char* call) override { return inner_->InjectedFailure(call); }

private:
    MMRESULT Call(const std::function<MMRESULT()>& call)
    {
        std::lock_guard lock(watch_->mutex);
        return lost_ ? MMSYSERR_NODRIVER : call();
    }
    std::unique_ptr<PlaybackStream> inner_;
    std::shared_ptr<DeviceState> device_;
    std::shared_ptr<Watch> watch_;
    bool lost_ = false;  // watch_->mutex
};

// A measurement may open a stream per block, each shorter than a watch period, and the server
// moves a new stream of a removed device to its default one too. So the device itself is watched
// as well while it is in use (a stream opened within kDeviceWatchIdle): once the server no
// longer has it, its next open fails with the device error.
constexpr auto kDeviceWatchIdle = std::chrono::seconds(2);

struct DeviceWatch {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;  // a watcher thread runs
    bool ended = false;    // the device left the list: the thread ends
    Clock::time_point lastUse;
};

void UseDevice(const std::shared_ptr<DeviceWatch>& watch, const std::shared_ptr<DeviceState>& state, bool source,
               const std::string& name)
{
    std::lock_guard lock(watch->mutex);
    watch->lastUse = Clock::now();
    if (watch->running)
        return;
    try {
        std::thread([watch, state, source, name] {
            while (true) {
                {
                    std::unique_lock lock(watch->mutex);
                    if (watch->changed.wait_for(lock, kWatchPeriod, [&] { return watch->ended; }) ||
                        Clock::now() - watch->lastUse > kDeviceWatchIdle) {
                        watch->running = false;
                        return;
                    }
                }
                if (!ServerDeviceGone(source, name))
                    continue;
                AppendWaveDriverLog(std::string("Sound server: the ") + (source ? "source " : "sink ") + name +
                                    " is gone");
                state->lost = true;
                std::lock_guard lock(watch->mutex);
                watch->running = false;
                return;
            }
        }).detach();
        watch->running = true;
    } catch (const std::system_error&) {
        AppendWaveDriverLog("Sound server: no thread to watch " + name);
    }
}

void EndDeviceWatch(const std::shared_ptr<DeviceWatch>& watch)
{
    std::lock_guard lock(watch->mutex);
    watch->ended = true;
    watch->changed.notify_all();
}

// A failed open of a server device: its absence, told as such, or else the failure itself.
MMRESULT FailedOpen(bool source, const std::string& name, MMRESULT failure)
{
    if (!ServerDeviceGone(source, name))
        return failure;
    AppendWaveDriverLog(std::string("Sound server: the ") + (source ? "source " : "sink ") + name + " is not there");
    return MMSYSERR_NODRIVER;
}

// The listed devices. Each plays or records through ALSA's pulse plugin with the server's name
// of its sink or source; an open that fails while the server no longer has that device says so.
class ServerInput : public WaveInDevice {
public:
    ServerInput(const ServerDevice& d, const std::string& listed)
        : server_(d.name), kind_(d.kind), inner_(MakeAlsaInput(PulsePcmOf(d.name), listed))
    {
    }
    ~ServerInput() override { EndDeviceWatch(watch_); }
    std::string Name() const override { return inner_->Name(); }
    std::string MixerName() const override { return kServerSourceMixer + server_; }
    std::string Kind() const override { return kind_ == ServerDeviceKind::Monitor ? "server-monitor" : "server-source"; }
    MMRESULT Caps(WaveInCaps& caps) override { return inner_->Caps(caps); }
    MMRESULT Query(const WaveFormat& f) override
    {
        if (MMRESULT r = CheckBack())
            return r;
        return inner_->Query(f);
    }
    std::vector<MMRESULT> QueryEach(const std::vector<WaveFormat>& formats) override
    {
        if (MMRESULT r = CheckBack())
            return std::vector<MMRESULT>(formats.size(), r);
        return inner_->QueryEach(formats);
    }
    MMRESULT StartAhead(const WaveFormat& f) override
    {
        if (MMRESULT r = CheckBack())
            return r;
        return inner_->StartAhead(f);
    }
    MMRESULT Open(const WaveFormat& f, std::unique_ptr<CaptureStream>& stream) override
    {
        if (MMRESULT r = CheckBack())
            return r;
        std::unique_ptr<CaptureStream> inner;
        const MMRESULT r = inner_->Open(f, inner);
        if (r != MMSYSERR_NOERROR)
            return FailedOpen(true, server_, r);
        stream = std::make_unique<WatchedCapture>(std::move(inner), state_, server_);
        UseDevice(watch_, state_, true, server_);
        return MMSYSERR_NOERROR;
    }

private:
    // After the device was found gone: the streams kept warm for joining may run on the device
    // the server moved them to, so they are ended, and the device is used again only once the
    // server has it again.
    MMRESULT CheckBack()
    {
        if (!state_->lost)
            return MMSYSERR_NOERROR;
        CloseWarmAlsaCaptures();
        if (ServerDeviceGone(true, server_))
            return MMSYSERR_NODRIVER;
        state_->lost = false;
        return MMSYSERR_NOERROR;
    }

    std::string server_;
    ServerDeviceKind kind_;
    std::unique_ptr<WaveInDevice> inner_;
    std::shared_ptr<DeviceState> state_ = std::make_shared<DeviceState>();
    std::shared_ptr<DeviceWatch> watch_ = std::make_shared<DeviceWatch>();
};

class ServerOutput : public WaveOutDevice {
public:
    ServerOutput(const ServerDevice& d, const std::string& listed)
        : server_(d.name), inner_(MakeAlsaOutput(PulsePcmOf(d.name), listed))
    {
    }
    ~ServerOutput() override { EndDeviceWatch(watch_); }
    std::string Name() const override { return inner_->Name(); }
    std::string MixerName() const override { return kServerSinkMixer + server_; }
    std::string Kind() const override { return "server-sink"; }
    MMRESULT Caps(WaveOutCaps& caps) override { return inner_->Caps(caps); }
    MMRESULT Query(const WaveFormat& f) override { return inner_->Query(f); }
    std::vector<MMRESULT> QueryEach(const std::vector<WaveFormat>& formats) override
    {
        return inner_->QueryEach(formats);
    }
    MMRESULT Open(const WaveFormat& f, const std::atomic<uint32_t>* volume,
                  std::unique_ptr<PlaybackStream>& stream) override
    {
        // Found gone: a new stream would play into the server's default sink instead.
        if (state_->lost) {
            if (ServerDeviceGone(false, server_))
                return MMSYSERR_NODRIVER;
            state_->lost = false;
        }
        std::unique_ptr<PlaybackStream> inner;
        const MMRESULT r = inner_->Open(f, volume, inner);
        if (r != MMSYSERR_NOERROR)
            return FailedOpen(false, server_, r);
        stream = std::make_unique<WatchedPlayback>(std::move(inner), state_, server_);
        UseDevice(watch_, state_, false, server_);
        return MMSYSERR_NOERROR;
    }

private:
    std::string server_;
    std::unique_ptr<WaveOutDevice> inner_;
    std::shared_ptr<DeviceState> state_ = std::make_shared<DeviceState>();
    std::shared_ptr<DeviceWatch> watch_ = std::make_shared<DeviceWatch>();
};

bool SetOnServer(std::function<pa_operation*(pa_context*, pa_context_success_cb_t, void*)> call)
{
    int unused = 0;
    return AskServer<int>(1000, [call = std::move(call)](Connection& c, int&) {
        struct Answer {
            bool ok = false;
        } answer;
        auto cb = [](pa_context*, int success, void* u) { static_cast<Answer*>(u)->ok = success != 0; };
        return c.Wait(call(c.Context(), cb, &answer)) && answer.ok;
    }, unused);
}

}  // namespace

namespace {

enum class SocketProbe { Listening, Absent, Unknown };

// One non-blocking connection attempt to a local socket, closed at once.
SocketProbe ProbeSocket(const std::string& path)
{
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return SocketProbe::Unknown;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return SocketProbe::Unknown;
    const int r = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = r == 0 ? 0 : errno;
    close(fd);
    if (r == 0 || error == EAGAIN || error == EINPROGRESS)
        return SocketProbe::Listening;
    if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR)
        return SocketProbe::Absent;
    return SocketProbe::Unknown;  // no right to it, or something this cannot tell
}

std::string Environment(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

bool SoundServerMayListen()
{
    std::vector<std::string> sockets;
    const std::string named = Environment("PULSE_SERVER");
    if (!named.empty()) {
        // A list of addresses separated by blanks, each maybe behind "{machine id}".
        size_t at = 0;
        while (at < named.size()) {
            const size_t end = std::min(named.find_first_of(" \t", at), named.size());
            std::string entry = named.substr(at, end - at);
            at = end + 1;
            if (entry.empty())
                continue;
            if (entry.front() == '{') {
                const size_t close = entry.find('}');
                entry = close == std::string::npos ? std::string() : entry.substr(close + 1);
            }
            if (entry.rfind("unix:", 0) == 0)
                sockets.push_back(entry.substr(5));
            else if (!entry.empty() && entry.front() == '/')
                sockets.push_back(entry);
            else
                return true;  // a network address: only a connection tells
        }
    } else {
        const std::string runtime = Environment("PULSE_RUNTIME_PATH");
        const std::string session = Environment("XDG_RUNTIME_DIR");
        if (!runtime.empty()) {
            sockets.push_back(runtime + "/native");
        } else if (!session.empty()) {
            sockets.push_back(session + "/pulse/native");
        } else {
            // Without a session directory the server keeps its socket behind a link in the
            // user's configuration.
            const std::string home = Environment("HOME");
            glob_t found{};
            if (!home.empty() && glob((home + "/.config/pulse/*-runtime/native").c_str(), 0, nullptr, &found) == 0)
                for (size_t i = 0; i < found.gl_pathc; ++i)
                    sockets.push_back(found.gl_pathv[i]);
            globfree(&found);
        }
        sockets.push_back("/var/run/pulse/native");  // a system-wide server
    }
    return std::any_of(sockets.begin(), sockets.end(),
                       [](const std::string& s) { return ProbeSocket(s) != SocketProbe::Absent; });
}

ServerAnswer ListServerDevices(std::vector<ServerDevice>& devices, int deadlineMs)
{
    Survey s;
    bool answered = false;
    if (!AskServer<Survey>(deadlineMs, SurveyServer, s, &answered))
        return answered ? ServerAnswer::NoServer : ServerAnswer::NoAnswer;
    devices = std::move(s.devices);
    return ServerAnswer::Answered;
}

bool ServerDeviceGone(bool source, const std::string& name)
{
    std::vector<ServerDevice> devices;
    if (ListServerDevices(devices) != ServerAnswer::Answered)
        return false;
    return std::none_of(devices.begin(), devices.end(), [&](const ServerDevice& d) {
        return d.name == name && (d.kind != ServerDeviceKind::Sink) == source;
    });
}

std::string PulsePcmOf(const std::string& serverName)
{
    std::string quoted = "pulse:DEVICE=\"";
    for (char ch : serverName) {
        if (ch == '"' || ch == '\\')
            quoted += '\\';
        quoted += ch;
    }
    return quoted + "\"";
}

std::string ServerDeviceName(const ServerDevice& d)
{
    switch (d.kind) {
    case ServerDeviceKind::Sink: return OutputDeviceName(d.description);
    case ServerDeviceKind::Source: return InputDeviceName(d.description);
    case ServerDeviceKind::Monitor: return InputDeviceName("Monitor of " + d.description);
    }
    return std::string();
}

namespace {

// A stable mark of the server's name (FNV-1a, 16 bits as four hex digits).
std::string NameMark(const std::string& serverName)
{
    uint32_t h = 2166136261u;
    for (unsigned char ch : serverName)
        h = (h ^ ch) * 16777619u;
    static const char digits[] = "0123456789abcdef";
    const uint32_t mark = (h >> 16) ^ (h & 0xFFFF);
    std::string text = " #";
    for (int shift = 12; shift >= 0; shift -= 4)
        text += digits[(mark >> shift) & 0xF];
    return text;
}

// The listed name with the mark: the description's part cut (whole characters, no blank at the
// cut) so that part, mark and suffix fit the 31 characters.
std::string MarkedName(const ServerDevice& d)
{
    const std::string mark = NameMark(d.name);
    std::string base = d.kind == ServerDeviceKind::Monitor ? "Monitor of " + d.description : d.description;
    // 31 characters less the longer suffix (" Out") and the mark.
    const size_t room = 31 - 4 - mark.size();
    if (base.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.resize(cut);
    }
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    base += mark;
    return d.kind == ServerDeviceKind::Sink ? OutputDeviceName(base) : InputDeviceName(base);
}

}  // namespace

std::vector<std::string> ListedServerNames(const std::vector<ServerDevice>& devices,
                                           const std::set<std::string>& takenIn,
                                           const std::set<std::string>& takenOut)
{
    std::vector<std::string> names;
    std::map<std::pair<bool, std::string>, int> count;
    for (const ServerDevice& d : devices) {
        names.push_back(ServerDeviceName(d));
        ++count[{d.kind == ServerDeviceKind::Sink, names.back()}];
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        const bool sink = devices[i].kind == ServerDeviceKind::Sink;
        const std::set<std::string>& taken = sink ? takenOut : takenIn;
        if (count[{sink, names[i]}] > 1 || taken.count(names[i]))
            names[i] = MarkedName(devices[i]);
    }
    return names;
}

void AppendServerDevices(std::vector<std::unique_ptr<WaveInDevice>>& in,
                         std::vector<std::unique_ptr<WaveOutDevice>>& out, size_t maxEach,
                         const std::vector<ServerDevice>& devices)
{
    // Two devices of one name could not be told apart in the menus nor chosen again by name.
    std::set<std::string> takenIn, takenOut;
    for (const auto& d : in)
        takenIn.insert(d->Name());
    for (const auto& d : out)
        takenOut.insert(d->Name());
    const std::vector<std::string> names = ListedServerNames(devices, takenIn, takenOut);
    for (size_t i = 0; i < devices.size(); ++i) {
        const ServerDevice& d = devices[i];
        if (d.kind == ServerDeviceKind::Sink) {
            if (out.size() < maxEach)
                out.push_back(std::make_unique<ServerOutput>(d, names[i]));
        } else if (in.size() < maxEach) {
            in.push_back(std::make_unique<ServerInput>(d, names[i]));
        }
    }
}

bool ReadServerVolume(bool source, const std::string& name, ServerVolume& volume)
{
    return AskServer<ServerVolume>(1000, [source, name](Connection& c, ServerVolume& v) {
        struct Answer {
            ServerVolume* v;
            bool found = false;
        } answer{&v};
        pa_operation* op = nullptr;
        if (source) {
            auto cb = [](pa_context*, const pa_source_info* i, int eol, void* u) {
                if (eol || !i)
                    return;
                auto* a = static_cast<Answer*>(u);
                a->found = true;
                a->v->channels.assign(i->volume.values, i->volume.values + i->volume.channels);
                a->v->mute = i->mute != 0;
                a->v->description = Text(i->description);
                for (uint32_t p = 0; p < i->n_ports && i->ports; ++p)
                    if (i->ports[p])
                        a->v->ports.push_back({Text(i->ports[p]->name), Text(i->ports[p]->description)});
                if (i->active_port)
                    a->v->activePort = Text(i->active_port->name);
            };
            op = pa_context_get_source_info_by_name(c.Context(), name.c_str(), cb, &answer);
        } else {
            auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* u) {
                if (eol || !i)
                    return;
                auto* a = static_cast<Answer*>(u);
                a->found = true;
                a->v->channels.assign(i->volume.values, i->volume.values + i->volume.channels);
                a->v->mute = i->mute != 0;
                a->v->description = Text(i->description);
            };
            op = pa_context_get_sink_info_by_name(c.Context(), name.c_str(), cb, &answer);
        }
        return c.Wait(op) && answer.found && !v.channels.empty();
    }, volume);
}

bool WriteServerVolume(bool source, const std::string& name, const std::vector<uint32_t>& channels)
{
    if (channels.empty() || channels.size() > PA_CHANNELS_MAX)
        return false;
    pa_cvolume cv;
    pa_cvolume_init(&cv);
    cv.channels = static_cast<uint8_t>(channels.size());
    for (size_t i = 0; i < channels.size(); ++i)
        cv.values[i] = std::min<uint32_t>(channels[i], PA_VOLUME_MAX);
    return SetOnServer([source, name, cv](pa_context* c, pa_context_success_cb_t cb, void* u) {
        return source ? pa_context_set_source_volume_by_name(c, name.c_str(), &cv, cb, u)
                      : pa_context_set_sink_volume_by_name(c, name.c_str(), &cv, cb, u);
    });
}

bool WriteServerMute(bool source, const std::string& name, bool mute)
{
    return SetOnServer([source, name, mute](pa_context* c, pa_context_success_cb_t cb, void* u) {
        return source ? pa_context_set_source_mute_by_name(c, name.c_str(), mute, cb, u)
                      : pa_context_set_sink_mute_by_name(c, name.c_str(), mute, cb, u);
    });
}

bool WriteServerPort(bool source, const std::string& name, const std::string& port)
{
    return SetOnServer([source, name, port](pa_context* c, pa_context_success_cb_t cb, void* u) {
        return source ? pa_context_set_source_port_by_name(c, name.c_str(), port.c_str(), cb, u)
                      : pa_context_set_sink_port_by_name(c, name.c_str(), port.c_str(), cb, u);
    });
}

bool IsServerMixer(const std::string& mixerName)
{
    return mixerName.rfind(kServerSinkMixer, 0) == 0 || mixerName.rfind(kServerSourceMixer, 0) == 0;
}
