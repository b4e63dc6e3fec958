// cmake --install into a private prefix: every file where the desktop looks for it, the names
// that join them, the freedesktop.org validators, and the installed program's own settings.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "program_process.h"
#include "test_files.h"

#include <csignal>
#include <memory>

namespace {

const QString AppId = QStringLiteral("org.zorvatone.Zorvatone");

class DesktopIntegration : public ::testing::Test {
protected:
    static inline std::unique_ptr<QTemporaryDir> prefixDir;
    static inline QString installLog;
    static inline bool installed = false;

    static void SetUpTestSuite()
    {
        prefixDir = std::make_unique<QTemporaryDir>();
        QProcess p;
        p.start(QStringLiteral(ZV_CMAKE_COMMAND),
                {"--install", QStringLiteral(ZV_BINARY_DIR), "--prefix", prefixDir->path()});
        installed = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        installLog = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    }
    static void TearDownTestSuite() { prefixDir.reset(); }

    void SetUp() override { ASSERT_TRUE(installed) << installLog.toStdString(); }

    static QString Installed(const QString& relative) { return QDir(prefixDir->path()).filePath(relative); }

    static QString Read(const QString& relative)
    {
        QFile f(Installed(relative));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(DesktopIntegration, EveryFileLandsWhereTheDesktopLooksAndTheNamesJoinThem)
{
    const QString entry = "share/applications/" + AppId + ".desktop";
    const QString icon = "share/icons/hicolor/64x64/apps/" + AppId + ".png";
    const QString metainfo = "share/metainfo/" + AppId + ".metainfo.xml";
    const QFileInfo program(Installed("bin/zorvatone"));
    EXPECT_TRUE(program.isFile() && program.isExecutable()) << program.filePath().toStdString();
    for (const QString& file : {entry, icon, metainfo})
        EXPECT_TRUE(QFileInfo(Installed(file)).isFile()) << file.toStdString();
    // The icon is a picture of the size its theme folder promises.
    EXPECT_EQ(QImage(Installed(icon)).size(), QSize(64, 64));

    // The desktop entry starts the installed program by name and shows the installed icon; the
    // metainfo names the entry it launches and carries the same id.
    const QString desktop = Read(entry);
    EXPECT_TRUE(desktop.contains(QRegularExpression(QStringLiteral("^Exec=zorvatone$"),
                                                    QRegularExpression::MultilineOption)))
        << desktop.toStdString();
    EXPECT_TRUE(desktop.contains(QRegularExpression("^Icon=" + QRegularExpression::escape(AppId) + "$",
                                                    QRegularExpression::MultilineOption)))
        << desktop.toStdString();
    const QString meta = Read(metainfo);
    EXPECT_TRUE(meta.contains("<id>" + AppId + "</id>")) << meta.toStdString();
    EXPECT_TRUE(meta.contains("<launchable type=\"desktop-id\">" + AppId + ".desktop</launchable>"));
    EXPECT_TRUE(meta.contains("<binary>zorvatone</binary>"));

    // Nothing else is installed: the libraries and tests of the build stay in the build.
    QStringList files;
    for (QDirIterator it(prefixDir->path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(prefixDir->path()).relativeFilePath(it.next());
    files.sort();
    EXPECT_EQ(files, (QStringList{"bin/zorvatone", entry, icon, metainfo})) << files.join(' ').toStdString();
}

TEST_F(DesktopIntegration, DesktopEntryAndMetainfoPassTheFreedesktopValidators)
{
    const struct {
        const char* tool;
        QStringList arguments;
    } validators[] = {
        {"desktop-file-validate", {Installed("share/applications/" + AppId + ".desktop")}},
        {"appstreamcli", {"validate", "--no-net", Installed("share/metainfo/" + AppId + ".metainfo.xml")}},
    };
    for (const auto& [tool, arguments] : validators) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool));
        ASSERT_FALSE(path.isEmpty()) << tool << " is missing: scripts/setup-deps installs it";
        QProcess p;
        p.start(path, arguments);
        ASSERT_TRUE(p.waitForFinished(60000)) << tool;
        EXPECT_EQ(p.exitCode(), 0) << tool << "\n"
                                   << (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
    }
}

TEST_F(DesktopIntegration, InstalledProgramKeepsItsSettingsInTheUsersConfigDirectory)
{
    // Even where the prefix is writable (root, a prefix in the home directory), the installed
    // copy's directory is shared by every user: its settings live in $XDG_CONFIG_HOME/zorvatone/.
    QTemporaryDir home;
    const QString configHome = QDir(home.path()).filePath("config");
    const std::string file = QDir(configHome).filePath("zorvatone/zvt14a.cfg").toStdString();
    QDir().mkpath(QDir(configHome).filePath("zorvatone"));
    WriteAll(file, "[DIAGRAMM]\nWIDTH=2000\nHEIGHT=50\n[MAIN]\nSPRACHE=E\n");

    QProcessEnvironment env = ProgramEnvironment({"QT_QPA_PLATFORM=offscreen", "ZORVATONE_VIRTUAL_CLOCK=fast",
                                                  "HOME=" + home.path(), "XDG_CONFIG_HOME=" + configHome});
    env.remove(QStringLiteral("ZORVATONE_CONFIG_DIR"));
    QProcess p;
    LaunchProgram(p, Installed("bin/zorvatone"), {}, env);
    ASSERT_TRUE(WaitUntilCaught(p, SIGTERM));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    const ProgramRun r = FinishProgram(p);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, QProcess::NormalExit) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    // It read that file (the stored diagram size came back clamped) and wrote it, nowhere else.
    const std::string saved = ReadAll(file);
    EXPECT_NE(saved.find("[DIAGRAMM]\nWIDTH=1024\nHEIGHT=140\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("SPRACHE=E\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[SDSOUND]"), std::string::npos) << saved;
    EXPECT_FALSE(QFileInfo::exists(Installed("bin/zvt14a.cfg")));
}

}  // namespace
