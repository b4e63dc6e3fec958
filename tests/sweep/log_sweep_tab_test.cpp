// The log sweep in the interface: the settings dialog's "Methode" group (both languages, the
// working copy, limits), its keys in section WOB, and START on the sweep tab running the log
// sweep on the virtual card and drawing the response, the impulse response or the harmonics.
#include "sweep_fixture.h"

#include "platform/profile.h"
#include "sweep/log_sweep_dialog_group.h"
#include "sweep/log_sweep_settings.h"
#include "sweep/log_sweep_tab.h"
#include "sweep/sweep_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cmath>

namespace {

template <class T>
T* Child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// The recording diagram, keeping the status line and the scales too; like the diagram window,
// InitDiagram hands back the range it holds.
class StatusSweepDiagram : public RecordingSweepDiagram {
public:
    bool InitDiagram(const QString& c, int n, float& yMax, float& yMin, int x1, int x2) override
    {
        yMax = 5.0f, yMin = -60.0f;
        return RecordingSweepDiagram::InitDiagram(c, n, yMax, yMin, x1, x2);
    }
    void SetStatusText(const QString& text) override { status = text; }
    void SetYRange(float lo, float hi) override { y = {lo, hi}; }
    void SetY2Range(float lo, float hi) override { y2 = {lo, hi}; }
    QString status;
    std::pair<float, float> y, y2;
};

}  // namespace

TEST(LogSweepDialog, MethodGroupEditsTheWorkingCopyInBothLanguages)
{
    Twobbeldlg dialog;
    TSweepSettings record;
    record.logSweep = {true, 5.0f, 4, 12, 1, true};
    dialog.FillSweepDialog(record);
    auto* log = Child<QRadioButton>(dialog, "LogSweepBut");
    auto* stepped = Child<QRadioButton>(dialog, "SteppedBut");
    auto* length = Child<QLineEdit>(dialog, "LogLength");
    auto* averages = Child<QSpinBox>(dialog, "LogAverages");
    auto* smoothing = Child<QComboBox>(dialog, "LogSmoothing");
    auto* display = Child<QComboBox>(dialog, "LogDisplay");
    auto* noise = Child<QCheckBox>(dialog, "LogNoise");
    ASSERT_TRUE(log && stepped && length && averages && smoothing && display && noise);
    EXPECT_TRUE(noise->isChecked());
    EXPECT_TRUE(log->isChecked());
    EXPECT_EQ(length->text(), QStringLiteral("5.0"));
    EXPECT_EQ(averages->value(), 4);
    EXPECT_EQ(smoothing->currentText(), QStringLiteral("1/12"));
    EXPECT_EQ(display->currentIndex(), 1);
    EXPECT_TRUE(length->isEnabled());

    // The stepped method leaves the log sweep's fields disabled; OK takes the choice and limits
    // the length.
    stepped->click();
    EXPECT_FALSE(length->isEnabled());
    EXPECT_FALSE(display->isEnabled());
    EXPECT_FALSE(noise->isEnabled());
    log->click();
    noise->setChecked(false);
    length->setText(QStringLiteral("45"));
    smoothing->setCurrentIndex(5);
    display->setCurrentIndex(2);
    TSweepSettings out = record;
    dialog.AcceptSweepDialog(out);
    EXPECT_TRUE(out.logSweep.chosen);
    EXPECT_FLOAT_EQ(out.logSweep.seconds, 20.0f);
    EXPECT_EQ(out.logSweep.smoothing, 3);
    EXPECT_EQ(out.logSweep.display, 2);
    EXPECT_FALSE(out.logSweep.noiseFloor);
    length->setText(QStringLiteral("x"));  // unreadable: the record's length stays
    dialog.AcceptSweepDialog(out);
    EXPECT_FLOAT_EQ(out.logSweep.seconds, 20.0f);

    struct Texts {
        char letter;
        const char *title, *stepped, *log, *none, *response, *noise, *floor;
    } texts[] = {{'D', "Methode", "gestuft", "gleitend (log)", "keine", "Frequenzgang", "Rauschteppich", "Pegel, Rauschteppich"},
                 {'E', "Method", "stepped", "log sweep", "none", "Response", "Noise floor", "Level, noise floor"}};
    for (const Texts& t : texts) {
        dialog.SetLanguage(t.letter);
        EXPECT_EQ(Child<QGroupBox>(dialog, "MethodGroup")->title(), QString::fromUtf8(t.title));
        EXPECT_EQ(stepped->text(), QString::fromUtf8(t.stepped));
        EXPECT_EQ(log->text(), QString::fromUtf8(t.log));
        EXPECT_EQ(smoothing->itemText(0), QString::fromUtf8(t.none));
        EXPECT_EQ(display->itemText(0), QString::fromUtf8(t.response));
        EXPECT_EQ(noise->text(), QString::fromUtf8(t.noise));
        EXPECT_EQ(display->itemText(3), QString::fromUtf8(t.floor));
    }
    // Every control of the group lies inside it, none over another.
    QGroupBox* methods = Child<QGroupBox>(dialog, "MethodGroup");
    const auto controls = methods->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (const QWidget* a : controls) {
        EXPECT_TRUE(QRect(QPoint(0, 0), methods->size()).contains(a->geometry())) << a->objectName().toStdString();
        for (const QWidget* b : controls)
            if (a != b)
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->objectName().toStdString() << " " << b->objectName().toStdString();
    }
    // The group lies inside the dialog and above its buttons.
    const QRect group = Child<QGroupBox>(dialog, "MethodGroup")->geometry();
    EXPECT_TRUE(dialog.rect().contains(group));
    EXPECT_LT(group.bottom(), Child<QPushButton>(dialog, "OKBtn")->geometry().top());
    EXPECT_GT(group.top(), Child<QGroupBox>(dialog, "GroupBox3")->geometry().bottom());
}

TEST(LogSweepSettingsFile, KeysRoundTripAndBadValuesFallBack)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("zvt14a.cfg")).toStdString();
    const TLogSweepSettings written{true, 7.5f, 8, 24, 3, true};
    WriteLogSweepSettings(file, written);
    TLogSweepSettings read;
    ReadLogSweepSettings(file, read);
    EXPECT_EQ(read, written);

    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"LOGLENGTH", "300"}, {"LOGAVERAGES", "0"}, {"LOGSMOOTHING", "5"}, {"LOGSHOW", "9"}})
        WritePrivateProfileString("WOB", key, value, file);
    ReadLogSweepSettings(file, read);
    EXPECT_FLOAT_EQ(read.seconds, 20.0f);
    EXPECT_EQ(read.averages, 1);
    EXPECT_EQ(read.smoothing, 0);
    EXPECT_EQ(read.display, 0);
    EXPECT_TRUE(read.noiseFloor);
    // As every flag of the file: only "FALSE" is false.
    WritePrivateProfileString("WOB", "LOGNOISE", "FALSE", file);
    ReadLogSweepSettings(file, read);
    EXPECT_FALSE(read.noiseFloor);
}

class LogSweepTabTest : public AudioLayerTest {
protected:
    std::vector<std::pair<std::string, std::string>> CardSettings() override
    {
        return {{"LowCut", "100"}, {"HighCut", "5000"}, {"Harmonic2", "-60"}, {"Harmonic3", "-70"}};
    }
    void SetUp() override
    {
        AudioLayerTest::SetUp();
        SetRates(48000, 48000);
        settings.fromHz = 20;
        settings.toHz = 20000;
        settings.logSweep = {true, 1.0f, 1, 0, 0};
        settings.measurePhase = true;
        settings.digitalLevel = -2.0f;  // the card's distortion would clip a full-scale sweep
        tab.setLogX = [this](bool log) { logX.push_back(log); };
    }
    void RunLogSweep()
    {
        tab.Start();
        ASSERT_TRUE(host.locked);
        ASSERT_TRUE(WaitFor([this] { return !tab.Running(); }, 30000));
        QCoreApplication::processEvents();
    }

    TSweepSettings settings;
    StatusSweepDiagram diagram;
    CountingSweepAudio audio;
    RecordingSweepHost host;
    LogSweepTab tab{settings, diagram, audio, host};
    std::vector<bool> logX;
};

// START runs the log sweep: the tab locks, shows its progress, and the response goes into the
// diagram as the stepped sweep draws it, level (the band-pass) and phase per point.
TEST_F(LogSweepTabTest, StartDrawsTheResponseIntoTheDiagram)
{
    RunLogSweep();
    EXPECT_FALSE(host.locked);
    ASSERT_TRUE(tab.LastResult().has_value());
    const LogSweepCurve& c = tab.LastResult()->curves[0];
    ASSERT_EQ(diagram.points.size(), c.points.size());
    EXPECT_FALSE(host.frequencies.empty());  // the progress
    ASSERT_FALSE(host.levels.empty());
    EXPECT_TRUE(host.levels.back().first.startsWith(QStringLiteral("Verz. "))) << host.levels.back().first.toStdString()
                                                                                << host.levels.size();
    for (const auto& [index, p] : diagram.points) {
        const double f = p.x;
        const double u1 = std::tan(M_PI * f / 48000) / std::tan(M_PI * 100 / 48000);
        const double u2 = std::tan(M_PI * f / 48000) / std::tan(M_PI * 5000 / 48000);
        const std::complex<double> s1(0, u1), s2(0, u2);
        const std::complex<double> h = s1 * s1 / (s1 * s1 + M_SQRT2 * s1 + 1.0) / (s2 * s2 + M_SQRT2 * s2 + 1.0);
        EXPECT_NEAR(p.curve1, 20.0 * std::log10(std::abs(h)), 0.05) << f;
        EXPECT_NEAR(p.curve2, c.points[static_cast<size_t>(index)].phase, 1e-3) << f;
    }
    EXPECT_EQ(logX, std::vector<bool>{true});
}

// The display choice: the impulse response over its samples on a linear axis (its peak at the
// delay, as the status line tells),
// the harmonics H2 and H3 at the model's levels up to a third of the top; the response again
// gives the axis back.
TEST_F(LogSweepTabTest, DisplayChoiceRedrawsTheLastResult)
{
    RunLogSweep();
    settings.logSweep.display = 1;
    tab.SettingsChanged();
    EXPECT_EQ(logX.back(), false);
    const LogSweepCurve& c = tab.LastResult()->curves[0];
    ASSERT_EQ(diagram.points.size(), c.impulse.size());
    EXPECT_EQ(diagram.points[0].x, 1.0f);
    int peak = 0;
    for (const auto& [i, p] : diagram.points)
        if (std::fabs(p.curve1) > std::fabs(diagram.points[peak].curve1))
            peak = i;
    EXPECT_EQ(diagram.points[peak].x, 241.0f);  // 5 ms at 48 kHz before the peak
    EXPECT_NEAR(c.impulseStartMs + peak * c.impulseStepMs, c.delayFrames * 1000.0 / 48000, 1e-9);
    EXPECT_TRUE(diagram.status.startsWith(QStringLiteral("Spitze bei %1 ms = Abtastwert 241")
                                              .arg(c.delayFrames * 1000.0 / 48000, 0, 'f', 3)))
        << diagram.status.toStdString();

    settings.logSweep.display = 2;
    tab.SettingsChanged();
    EXPECT_EQ(logX.back(), true);
    ASSERT_FALSE(diagram.points.empty());
    for (const auto& [i, p] : diagram.points) {
        EXPECT_LE(p.x, 20000.0 / 3.0 + 1e-3);
        if (p.x > 500 && p.x < 1500) {  // in the pass band, where the filter shapes them little
            const double f = p.x;
            auto mag = [](double g) {
                const double u1 = std::tan(M_PI * g / 48000) / std::tan(M_PI * 100 / 48000);
                const double u2 = std::tan(M_PI * g / 48000) / std::tan(M_PI * 5000 / 48000);
                const std::complex<double> s1(0, u1), s2(0, u2);
                return std::abs(s1 * s1 / (s1 * s1 + M_SQRT2 * s1 + 1.0) / (s2 * s2 + M_SQRT2 * s2 + 1.0));
            };
            const double a = std::pow(10.0, -2.0 / 20.0);  // the sweep's amplitude
            EXPECT_NEAR(p.curve1, -60.0 + 20.0 * std::log10(a * mag(2 * f) / mag(f)), 1.0) << f;
            EXPECT_NEAR(p.curve2, -70.0 + 20.0 * std::log10(a * a * mag(3 * f) / mag(f)), 1.0) << f;
        }
    }
    tab.Leave();
    EXPECT_EQ(logX.back(), true);
}

// STOP ends the run without drawing; an output that does not open is reported as the stepped
// sweep reports it, with help context 17.
TEST_F(LogSweepTabTest, StopAndFailingOutput)
{
    settings.logSweep.seconds = 5.0f;
    tab.Start();
    tab.Stop();
    ASSERT_TRUE(WaitFor([this] { return !tab.Running(); }));
    EXPECT_FALSE(tab.LastResult().has_value());
    EXPECT_TRUE(diagram.points.empty());
    EXPECT_FALSE(host.locked);

    CardKey("FailOutOpen", "4");
    tab.Start();
    EXPECT_FALSE(host.locked);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].first, MessageKind::Error);
    EXPECT_TRUE(host.messages[0].second.startsWith(QStringLiteral("ERROR at Frequency Output ("))) << host.messages[0].second.toStdString();
}

// The noise floor asked for in the dialog: a silent run follows the sweep and "Level, noise
// floor" draws the level as curve 1 and the floor as curve 2, the floor of the card's
// NoiseFloor=-100 far below the pass band's level. Without the silent run that display draws
// the response.
TEST_F(LogSweepTabTest, NoiseFloorDisplayDrawsLevelAndFloor)
{
    settings.logSweep.noiseFloor = true;
    settings.logSweep.display = 3;
    RunLogSweep();
    ASSERT_TRUE(tab.LastResult().has_value());
    const LogSweepCurve& c = tab.LastResult()->curves[0];
    ASSERT_EQ(diagram.points.size(), c.points.size());
    for (const auto& [i, p] : diagram.points) {
        EXPECT_FLOAT_EQ(p.curve1, static_cast<float>(c.points[static_cast<size_t>(i)].level));
        EXPECT_FLOAT_EQ(p.curve2, static_cast<float>(c.points[static_cast<size_t>(i)].noise));
        if (p.x > 300 && p.x < 2000)
            EXPECT_LT(p.curve2, p.curve1 - 60.0f) << p.x;
    }
    EXPECT_TRUE(diagram.status.contains(QStringLiteral("Rauschteppich"))) << diagram.status.toStdString();
    // Both curves on one level scale reaching 100 dB below its top, whatever range the diagram held.
    const std::pair<float, float> scale{std::min(settings.levelMin, settings.levelMax - 100.0f), settings.levelMax};
    EXPECT_EQ(diagram.y, scale);
    EXPECT_EQ(diagram.y2, scale);

    settings.logSweep.noiseFloor = false;
    RunLogSweep();
    EXPECT_TRUE(std::isnan(tab.LastResult()->curves[0].points[0].noise));
    for (const auto& [i, p] : diagram.points)
        EXPECT_FLOAT_EQ(p.curve2, static_cast<float>(tab.LastResult()->curves[0].points[static_cast<size_t>(i)].phase));
}
