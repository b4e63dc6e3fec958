// Test main for every test program: a QApplication on the offscreen platform, the virtual card's
// fast clock, a private settings directory, and the one offscreen warning dropped. Built with
// ZV_TEST_ON_X11 the programs run on a private X server instead, for tests that read what the
// window system shows.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#ifdef ZV_TEST_ON_X11
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#endif

namespace {
QtMessageHandler previousHandler = nullptr;

void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The offscreen platform cannot do everything a desktop does; it says so on every call.
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

#ifdef ZV_TEST_ON_X11
// Starts Xvfb on a display it chooses itself (so parallel test programs and other X servers on
// the machine never meet) and points DISPLAY at it. The server's process id, or -1.
pid_t StartPrivateXServer()
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The server ends with the test program, also when that crashes or is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return pid;
}
#endif
}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ZORVATONE_VIRTUAL_CLOCK"))
        qputenv("ZORVATONE_VIRTUAL_CLOCK", "fast");
    // Tests never touch the user's own configuration directory.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QDir().mkpath(QDir(home.path()).filePath("run"));
        QFile::setPermissions(QDir(home.path()).filePath("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QDir(home.path()).filePath("run").toLocal8Bit());
    }
    previousHandler = qInstallMessageHandler(FilterMessages);
#ifdef ZV_TEST_ON_X11
    // Listing the tests (at build time) needs no X server.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    pid_t xServer = -1;
    if (!listing) {
        xServer = StartPrivateXServer();
        if (xServer < 0) {
            std::fprintf(stderr, "Xvfb could not be started (scripts/setup-deps installs it)\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
#endif
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
#ifdef ZV_TEST_ON_X11
    if (xServer > 0) {
        kill(xServer, SIGTERM);
        waitpid(xServer, nullptr, 0);
    }
#endif
    return result;
}
