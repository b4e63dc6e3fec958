// The readout panel's readings: they agree with the diagram's status line figure for figure on
// spectra the analyzer's FFT makes from tones synthesised here, and with the tones' own levels,
// frequency and harmonics; hold, copy, the panel's section and its place on the screens.
#include "readouts/readings.h"
#include "readouts/readings_panel.h"
#include "readouts/window_placement.h"

#include "analysis/harmonic_breakdown.h"
#include "analysis/thd_status_line.h"
#include "analysis/thdn.h"
#include "dsp/fft.h"
#include "platform/profile.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "test_files.h"

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);
constexpr double kRate = 44100.0;

struct Tone {
    double frequency;
    double amplitude;                 // peak, full scale 1
    std::vector<double> harmonicsDb;  // H2, H3, ... relative to the fundamental
    double noiseRms = 0.0;
};

// The magnitude spectrum the analyzer makes of the tone at N points with the window.
std::vector<float> SpectrumOf(const Tone& t, int32_t n, int window, unsigned seed)
{
    MakeWindow(window, n);
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, t.noiseRms > 0.0 ? t.noiseRms : 1.0);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int32_t m = 0; m < n; ++m) {
        double v = t.amplitude * std::sin(2.0 * kPi * t.frequency * m / kRate + 0.3);
        for (std::size_t k = 0; k < t.harmonicsDb.size(); ++k) {
            const double a = t.amplitude * std::pow(10.0, t.harmonicsDb[k] / 20.0);
            v += a * std::sin(2.0 * kPi * static_cast<double>(k + 2) * t.frequency * m / kRate + 0.9 * k);
        }
        if (t.noiseRms > 0.0)
            v += gauss(random);
        x[static_cast<std::size_t>(m)] = static_cast<float>(v);
    }
    FftMagnitude(x.data(), n, window);
    x.resize(static_cast<std::size_t>(n / 2));
    return x;
}

double PowerSumDb(const std::vector<double>& levels)
{
    double sum = 0.0;
    for (double l : levels)
        sum += std::pow(10.0, l / 10.0);
    return 10.0 * std::log10(sum);
}

// The numbers of a status line text in order of appearance.
std::vector<double> Numbers(const QString& text)
{
    std::vector<double> out;
    static const QRegularExpression number(QStringLiteral("-?\\d+(\\.\\d+)?"));
    for (auto it = number.globalMatch(text); it.hasNext();)
        out.push_back(it.next().captured(0).toDouble());
    return out;
}

class ReadingsTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
    }
    static void Prepare(int32_t n, int window)
    {
        Analysis().analysisSampleRate = kRate;
        Analysis().analysisFftSize = n;
        Analysis().analysisWindowType = window;
    }
};

// Left a clean tone, right one with known harmonics and a little noise: the panel shows what the
// status line shows (level to 0.01 dB, THD+N to 0.1 dB, each harmonic and THD of the breakdown),
// and both are the tones' own figures.
TEST_F(ReadingsTest, PanelAndStatusLineAgreeAndReadTheTonesOwnFigures)
{
    const struct {
        int32_t n;
        int window;
        double frequency;
        double unitOffset;
    } cases[] = {{16384, 8, 997.3, 0.0}, {4096, 8, 1234.5, 6.02}, {8192, 3, 441.7, -2.2}, {16384, 8, 3001.0, 0.0}};
    const Tone left{0, 0.5, {}, 0.0};
    const std::vector<double> harmonics{-60.0, -70.0, -75.0, -80.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " points, window " + std::to_string(c.window) + ", " +
                     std::to_string(c.frequency) + " Hz");
        Reset();
        Analysis().harmonicBreakdownOn = true;
        Tone l = left;
        l.frequency = c.frequency;
        const Tone r{c.frequency, 0.25, harmonics, 1e-6};
        const std::vector<float> sl = SpectrumOf(l, c.n, c.window, 1);
        const std::vector<float> sr = SpectrumOf(r, c.n, c.window, 2);
        Prepare(c.n, c.window);

        const QString levelLine =
            QString::fromStdString(FormatLevelReadout(sl.data(), sr.data(), "dbV", c.unitOffset));
        const QString thdLine = QString::fromStdString(FormatThdStatusLine(sl.data(), sr.data()));
        const double fundamentalAfterStatus = Analysis().fundamental;
        const SpectrumReadings p = ReadSpectrum(sl.data(), sr.data(), true, true, QStringLiteral("dbV"), c.unitOffset);
        // The panel leaves the analysis as the status line left it.
        EXPECT_EQ(Analysis().fundamental, fundamentalAfterStatus);

        // "Level:  LI <l>dbV |  RE <r>dbV | Filter: none"
        const std::vector<double> levels = Numbers(levelLine);
        ASSERT_GE(levels.size(), 2u) << levelLine.toStdString();
        EXPECT_EQ(FormatLevel(p.left, p.unitText), QString::number(levels[0], 'f', 2) + QStringLiteral(" dbV"));
        EXPECT_EQ(FormatLevel(p.right, p.unitText), QString::number(levels[1], 'f', 2) + QStringLiteral(" dbV"));
        // The sines' levels, 20·log10 A (a full-scale sine is 0 dB) plus the unit offset; the band
        // level reads 0.08 dB high.
        EXPECT_NEAR(p.left.levelDb, 20.0 * std::log10(0.5) + c.unitOffset, 0.12);
        EXPECT_NEAR(p.right.levelDb, 20.0 * std::log10(0.25) + c.unitOffset, 0.12);

        // "THD+N:  LI <f>Hz <thdn>dB |  RE <f>Hz <thdn>dB | ..." (or the leakage text in place
        // of a THD+N that the window decides: the clean tone's).
        static const QRegularExpression channel(QStringLiteral(" (LI|RE) (\\d+)Hz (-?\\d+\\.\\d)dB"));
        const QRegularExpressionMatch right = channel.match(thdLine, thdLine.indexOf(QStringLiteral(" RE ")) - 1);
        ASSERT_TRUE(right.hasMatch()) << thdLine.toStdString();
        EXPECT_EQ(FormatThdn(p.right, 'D'), right.captured(3) + QStringLiteral(" dB  ") +
                                                QString::number(p.right.thdnPercent, 'f', 4) + QStringLiteral(" %"));
        EXPECT_EQ(FormatSinad(p.right), right.captured(3).mid(1) + QStringLiteral(" dB"));
        const QString leftPart = thdLine.left(thdLine.indexOf(QStringLiteral(" RE ")));
        if (p.left.leakage) {
            EXPECT_TRUE(leftPart.endsWith(QStringLiteral("Hz Fensterleckage | "))) << leftPart.toStdString();
            EXPECT_EQ(FormatThdn(p.left, 'D'), QStringLiteral("Fensterleckage"));
            EXPECT_EQ(FormatSinad(p.left), QStringLiteral("-"));
        } else {
            EXPECT_TRUE(leftPart.endsWith(QStringLiteral("Hz %1dB | ").arg(p.left.thdnDb, 0, 'f', 1))) << leftPart.toStdString();
        }
        // The status line names the fundamental to whole Hz at its bin; the panel its measured
        // frequency, which lies within a hundredth of a Hz of the tone.
        EXPECT_NEAR(p.left.fundamentalHz, c.frequency, 0.01);
        EXPECT_NEAR(p.right.fundamentalHz, c.frequency, 0.01);
        EXPECT_LE(std::fabs(p.right.fundamentalHz - right.captured(2).toDouble()), Analysis().binWidth);
        EXPECT_EQ(FormatFrequency(p.right), QString::number(p.right.fundamentalHz, 'f', 2) + QStringLiteral(" Hz"));

        // The breakdown beside it, right channel: H2 .. H5 and THD as the status line prints them.
        const HarmonicBreakdown b = ComputeHarmonicBreakdown(sr.data());
        const QString rightPart = thdLine.mid(thdLine.lastIndexOf(QStringLiteral(" RE ")));
        for (int order = 2; order <= 5; ++order) {
            const QString expected = QStringLiteral("H%1 %2").arg(order).arg(b.harmonicDb[static_cast<std::size_t>(order - 2)], 0, 'f', 1);
            EXPECT_TRUE(rightPart.contains(expected)) << expected.toStdString() << " in " << rightPart.toStdString();
            EXPECT_EQ(FormatHarmonic(p.right, order), QString::number(b.harmonicDb[static_cast<std::size_t>(order - 2)], 'f', 1) + QStringLiteral(" dB"));
            EXPECT_NEAR(p.right.harmonicDb[static_cast<std::size_t>(order - 2)], harmonics[static_cast<std::size_t>(order - 2)], 0.2);
        }
        EXPECT_TRUE(rightPart.contains(QStringLiteral("THD %1 dB").arg(p.right.thdDb, 0, 'f', 1)));
        EXPECT_NEAR(p.right.thdDb, PowerSumDb(harmonics), 0.2);
        EXPECT_NEAR(p.right.thdPercent, 100.0 * std::pow(10.0, PowerSumDb(harmonics) / 20.0), 0.002);
        // THD+N holds the harmonics and the noise (-105 dB below the tone over the band): the
        // harmonics decide it; SINAD is its negative.
        EXPECT_NEAR(p.right.thdnDb, PowerSumDb(harmonics), 0.3);
        EXPECT_DOUBLE_EQ(p.right.sinadDb, -p.right.thdnDb);
        EXPECT_NEAR(p.right.thdnPercent, 100.0 * std::pow(10.0, p.right.thdnDb / 20.0), 1e-9);
        // A clean tone has no harmonics to speak of.
        EXPECT_LT(p.left.thdDb, -100.0);
    }
}

// What is not measured reads "-": a channel switched off, a spectrum without a tone above the
// threshold (no fundamental, so no THD+N, SINAD or harmonics), a harmonic above half the rate.
TEST_F(ReadingsTest, WhatIsNotMeasuredReadsADash)
{
    const std::vector<float> silent(8192, 0.0f);
    Prepare(16384, 8);
    const SpectrumReadings p = ReadSpectrum(silent.data(), silent.data(), true, false, QStringLiteral("dbFS"), 0.0);
    EXPECT_EQ(FormatLevel(p.left, p.unitText), QStringLiteral("-192.00 dbFS"));
    EXPECT_EQ(FormatLevel(p.right, p.unitText), QStringLiteral("-"));
    for (const QString& s : {FormatFrequency(p.left), FormatThdn(p.left, 'E'), FormatThd(p.left), FormatSinad(p.left),
                             FormatHarmonic(p.left, 2), FormatHarmonic(p.right, 5)})
        EXPECT_EQ(s, QStringLiteral("-"));

    // 6 kHz: H4 (24 kHz) and H5 lie above half of 44.1 kHz.
    const std::vector<float> high = SpectrumOf(Tone{6000.0, 0.5, {-60.0, -60.0, -60.0, -60.0}}, 16384, 8, 3);
    Prepare(16384, 8);
    const ChannelReadings c = ReadChannel(high.data(), 0.0);
    EXPECT_NE(FormatHarmonic(c, 3), QStringLiteral("-"));
    EXPECT_EQ(FormatHarmonic(c, 4), QStringLiteral("-"));
    EXPECT_EQ(FormatHarmonic(c, 5), QStringLiteral("-"));
}

TEST_F(ReadingsTest, PanelHoldsCopiesAndStoresItsPlace)
{
    QTemporaryDir dir;
    const std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    const std::vector<float> a = SpectrumOf(Tone{1000.0, 0.5, {-50.0}}, 4096, 8, 4);
    const std::vector<float> b = SpectrumOf(Tone{2000.0, 0.1, {-40.0}}, 4096, 8, 5);
    Prepare(4096, 8);
    {
        TReadings panel(file);
        panel.SetLanguage('E');
        // Hidden, it computes nothing.
        panel.TakeSpectrum(a.data(), a.data(), true, true, QStringLiteral("dbFS"), 0.0);
        EXPECT_FALSE(panel.Shown().left.measured);
        panel.show();
        panel.TakeSpectrum(a.data(), a.data(), true, true, QStringLiteral("dbFS"), 0.0);
        const QString level = panel.ValueText(0, 0);
        EXPECT_EQ(level, FormatLevel(ReadChannel(a.data(), 0.0), QStringLiteral("dbFS")));
        EXPECT_EQ(panel.ValueText(5, 1), FormatHarmonic(ReadChannel(a.data(), 0.0), 2));
        // Held, a new spectrum changes nothing; released, the next one shows.
        panel.findChild<QCheckBox*>(QStringLiteral("HoldCheck"))->click();
        EXPECT_TRUE(panel.Held());
        panel.TakeSpectrum(b.data(), b.data(), true, true, QStringLiteral("dbFS"), 0.0);
        EXPECT_EQ(panel.ValueText(0, 0), level);
        panel.CopyClick();
        const QString copied = QApplication::clipboard()->text();
        EXPECT_TRUE(copied.startsWith(QStringLiteral("Reading\tLeft\tRight\n"))) << copied.toStdString();
        EXPECT_TRUE(copied.contains(QStringLiteral("Level\t") + level + QLatin1Char('\t') + level)) << copied.toStdString();
        EXPECT_TRUE(copied.contains(QStringLiteral("Fundamental\t") + panel.ValueText(1, 0)));
        panel.SetHeld(false);
        panel.TakeSpectrum(b.data(), b.data(), true, true, QStringLiteral("dbFS"), 0.0);
        EXPECT_NE(panel.ValueText(0, 0), level);
        panel.SetLanguage('D');
        EXPECT_EQ(panel.windowTitle(), QStringLiteral("Messwerte"));
        panel.setGeometry(120, 140, 380, 300);
    }
    ForgetCachedProfiles();
    EXPECT_EQ(GetPrivateProfileString("READINGS", "LEFT", "", 40, file), "120");
    EXPECT_EQ(GetPrivateProfileString("READINGS", "TOP", "", 40, file), "140");
    EXPECT_EQ(GetPrivateProfileString("READINGS", "WIDTH", "", 40, file), "380");
    EXPECT_EQ(GetPrivateProfileString("READINGS", "HEIGHT", "", 40, file), "300");
    EXPECT_EQ(GetPrivateProfileString("READINGS", "VISIBLE", "", 40, file), "TRUE");
    // Read back; unparsable values give the default size at the system's place.
    {
        TReadings panel(file);
        EXPECT_EQ(panel.StoredGeometry(), QRect(120, 140, 380, 300));
        EXPECT_TRUE(panel.StoredVisible());
    }
    WriteAll(file, "[READINGS]\nLEFT=x\nTOP=\nWIDTH=-5\nHEIGHT=abc\nVISIBLE=FALSE\n");
    TReadings panel(file);
    EXPECT_FALSE(panel.StoredVisible());
    EXPECT_LE(panel.StoredGeometry().width(), 0);
}

// The widest figures the panel shows stay inside their own column at the smallest size the
// panel takes, at its default and when wide, in both languages: a large row steps down to a
// smaller type only when it has to.
TEST_F(ReadingsTest, TheWidestFiguresStayInTheirColumnsAtEverySize)
{
    QTemporaryDir dir;
    ChannelReadings wide;
    wide.measured = wide.fundamentalFound = wide.breakdownValid = true;
    wide.levelDb = -188.88;
    wide.fundamentalHz = 22050.0;
    wide.thdnDb = -100.0;
    wide.thdnPercent = 0.001;
    wide.sinadDb = 100.0;
    wide.thdDb = -188.8;
    wide.thdPercent = 0.0;
    wide.harmonicDb = {-188.8, -188.8, -188.8, -188.8};
    wide.counted = {true, true, true, true};
    ChannelReadings leaking = wide;
    leaking.leakage = true;
    // Harmonics stronger than the fundamental (a filter's stop band): the widest THD there is.
    leaking.thdDb = 20.0;
    leaking.thdPercent = 1000.0;
    std::map<int, double> thdnWidthAt;
    for (const char language : {'D', 'E'})
        for (const int width : {0, 420, 800})
            for (const ChannelReadings& c : {wide, leaking}) {
                TReadings panel(QDir(dir.path()).filePath("zvt14a.cfg").toStdString());
                panel.SetLanguage(language);
                panel.show();
                // The smallest size the panel lets itself be made (still no wider than its
                // default), then the default and a wide one.
                EXPECT_LE(panel.minimumWidth(), 420);
                const QSize size(width == 0 ? panel.minimumWidth() : width, 330);
                panel.resize(size);
                QApplication::processEvents();
                ASSERT_EQ(panel.size(), size);
                panel.ShowReadings(SpectrumReadings{c, c, QStringLiteral("dbFS")});
                for (int row = 0; row < 9; ++row) {
                    const QRect l = panel.FigureRect(row, 0), r = panel.FigureRect(row, 1);
                    const std::string where = std::string(1, language) + " " + std::to_string(width) + " row " +
                                              std::to_string(row) + " " + panel.ValueText(row, 0).toStdString();
                    EXPECT_GT(l.width(), 0) << where;
                    EXPECT_LT(l.right(), r.left()) << where;
                    EXPECT_TRUE(panel.rect().contains(l) && panel.rect().contains(r)) << where;
                    // Right of the names' column (a quarter of the width, or the widest name).
                    EXPECT_GE(l.left(), size.width() / 4) << where;
                    EXPECT_GT(l.left(), QFontMetrics(panel.font()).horizontalAdvance(
                                            language == 'D' ? QStringLiteral("Grundwelle") : QStringLiteral("Fundamental")))
                        << where;
                }
                if (!c.leakage)
                    thdnWidthAt[width] = panel.FigureRect(2, 0).width();
            }
    // The large type where there is room for it.
    EXPECT_LT(thdnWidthAt[0], thdnWidthAt[800]);
}

TEST(WindowPlacementTest, StoredPlacesComeBackOnTheScreens)
{
    const QList<QRect> one{QRect(0, 0, 1024, 768)};
    const QList<QRect> two{QRect(0, 0, 1024, 768), QRect(1024, 0, 800, 600)};
    const QSize minimum(300, 260), fallback(420, 330);
    const struct {
        const char* what;
        QRect stored;
        QList<QRect> screens;
        QRect placed;
    } cases[] = {
        {"inside stays", {100, 100, 400, 300}, one, {100, 100, 400, 300}},
        {"off the right edge comes back", {900, 100, 400, 300}, one, {624, 100, 400, 300}},
        {"far off the top left", {-3000, -3000, 400, 300}, one, {0, 0, 400, 300}},
        {"larger than the screen shrinks", {0, 0, 2000, 1500}, one, {0, 0, 1024, 768}},
        {"below the minimum grows", {10, 10, 50, 40}, one, {10, 10, 300, 260}},
        {"no size takes the fallback", {10, 10, 0, 0}, one, {10, 10, 420, 330}},
        {"on the second screen stays there", {1200, 50, 400, 300}, two, {1200, 50, 400, 300}},
        {"where the second screen was", {2000, 700, 400, 300}, one, {624, 468, 400, 300}},
        {"no screens: as stored", {-50, -50, 400, 300}, {}, {-50, -50, 400, 300}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceOnScreens(c.stored, minimum, fallback, c.screens), c.placed) << c.what;
}

}  // namespace
