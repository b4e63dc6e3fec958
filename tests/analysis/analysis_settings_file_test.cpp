// Section ANALYSE: what each stored value gives, the weighting chosen by the stored name, and
// the eight keys as they are written, and the harmonic breakdown's key once it was used.
#include "analysis/analysis_settings_file.h"
#include "analysis/thdn.h"
#include "platform/profile.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "test_files.h"

#include <string>

namespace {

class AnalysisSettingsFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();

    // The state at program start: the data model's values, the flat "none" table active.
    void SetUp() override
    {
        ForgetCachedProfiles();
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
        Analysis().weightingCurve.active = true;
        Analysis().filterName = "none";
    }
    void TearDown() override
    {
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
    }
};

TEST_F(AnalysisSettingsFile, StoredValuesAndTheirFallbacks)
{
    struct Case {
        const char* section;  // the keys after [ANALYSE]
        bool thd, level, automatic;
        double fundamental;
        int32_t low, high;
        double threshold;
    } cases[] = {
        {"", false, false, true, 1000, 100, 20000, 0.001},
        {"THDMESS=TRUE\nNOISEMESS=TRUE\nFUNDAUTO=FALSE\nFUNDAMENTAL=1234\nFVON=20\nFBIS=15000\nFUNDLOW=0.0316228\n",
         true, true, false, 1234, 20, 15000, 0.0316228},
        // Only exactly "FALSE" is false.
        {"THDMESS=false\nNOISEMESS=0\nFUNDAUTO=FALSE\n", true, true, false, 1000, 100, 20000, 0.001},
        // Zero and unparsable values fall back; negative ones are taken as their magnitude.
        {"FUNDAMENTAL=0\nFVON=0\nFBIS=0\nFUNDLOW=0\n", false, false, true, 1000, 100, 20000, 0.001},
        {"FUNDAMENTAL=-440\nFVON=-50\nFBIS=-12000\n", false, false, true, 440, 50, 12000, 0.001},
        {"FUNDAMENTAL=1000.5\nFVON=x\nFBIS=\nFUNDLOW=abc\n", false, false, true, 1000, 100, 20000, 0.001},
        {"FVON=-2147483648\n", false, false, true, 1000, 2147483647, 20000, 0.001},
        // A negative threshold is no amplitude: it falls back like 0.
        {"FUNDLOW=-0.5\n", false, false, true, 1000, 100, 20000, 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        WriteAll(file, std::string("[ANALYSE]\n") + c.section);
        LoadAnalysisSettings(file);
        const AnalysisSettings& s = Analysis();
        EXPECT_EQ(s.thdMeasurementOn, c.thd);
        EXPECT_EQ(s.levelMeasurementOn, c.level);
        EXPECT_EQ(s.fundamentalAuto, c.automatic);
        EXPECT_EQ(s.fundamental, c.fundamental);
        EXPECT_EQ(s.lowFrequency, c.low);
        EXPECT_EQ(s.highFrequency, c.high);
        EXPECT_DOUBLE_EQ(s.fundamentalThreshold, c.threshold);
    }
}

TEST_F(AnalysisSettingsFile, HarmonicBreakdownKeyIsKeptOnlyOnceItWasSwitchedOn)
{
    // The eight keys as every save writes them (all at their values before the file is read).
    const std::string eight = "THDMESS=FALSE\nNOISEMESS=FALSE\nFUNDAUTO=TRUE\nFUNDAMENTAL=1234\nFVON=100\nFBIS=20000\n"
                              "FUNDLOW=0.0100000\nFILTER=none\n";
    struct Case {
        const char* stored;  // the keys after [ANALYSE]
        bool loaded;         // the breakdown after reading them
        bool switchedTo;     // then set so and saved
        const char* written; // what follows the eight keys
    } cases[] = {
        {"", false, false, ""},  // never switched on: the section stays as it always was
        {"", false, true, "HARMONICS=TRUE\n"},
        {"HARMONICS=TRUE\n", true, false, "HARMONICS=FALSE\n"},
        {"HARMONICS=FALSE\n", false, false, "HARMONICS=FALSE\n"},
        {"HARMONICS=yes\n", true, true, "HARMONICS=TRUE\n"},  // only exactly "FALSE" is false
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Analysis() = AnalysisSettings();
        WriteAll(file, std::string("[ANALYSE]\n") + c.stored);
        LoadAnalysisSettings(file);
        EXPECT_EQ(Analysis().harmonicBreakdownOn, c.loaded);
        Analysis() = AnalysisSettings();
        Analysis().harmonicBreakdownOn = c.switchedTo;
        SaveAnalysisSettings(file);
        const std::string saved = ReadAll(file);
        const std::string expected = *c.stored ? std::string("[ANALYSE]\n") + c.written + eight
                                               : std::string("[ANALYSE]\n") + eight + c.written;
        EXPECT_EQ(saved, expected);
    }
}

TEST_F(AnalysisSettingsFile, StoredFilterNameSelectsTheWeighting)
{
    struct Case {
        const char* stored;  // nullptr: no FILTER key
        const char* name;
        bool active;
        int points;
    } cases[] = {
        {nullptr, "none", false, 3},
        {"A Weighting", "A Weighting", true, 15},
        {"DEEMPH 75", "DEEMPH 75", true, 9},
        // No user curve survives a restart: the flat table stays, active, under the name.
        {"USER", "USER", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteAll(file, c.stored ? std::string("[ANALYSE]\nFILTER=") + c.stored + "\n" : std::string());
        LoadAnalysisSettings(file);
        EXPECT_EQ(Analysis().filterName, c.name);
        EXPECT_EQ(Analysis().weightingCurve.active, c.active);
        EXPECT_EQ(Analysis().weightingCurve.pointCount, c.points);
    }
}

TEST_F(AnalysisSettingsFile, EightKeysAreWrittenInTheirFormsAndReadBack)
{
    WriteAll(file, "[MAIN]\nSPRACHE=E\n[ANALYSE]\nMINE=1\nFBIS=9\n");
    AnalysisSettings& s = Analysis();
    s.thdMeasurementOn = true;
    s.fundamentalAuto = false;
    s.fundamental = 1234;
    s.lowFrequency = 20;
    s.highFrequency = 15000;
    s.fundamentalThreshold = 0.0316227766;
    SelectWeighting("CCIR ARM");
    SaveAnalysisSettings(file);
    EXPECT_EQ(ReadAll(file),
              "[MAIN]\nSPRACHE=E\n[ANALYSE]\nMINE=1\nFBIS=15000\nTHDMESS=TRUE\nNOISEMESS=FALSE\n"
              "FUNDAUTO=FALSE\nFUNDAMENTAL=1234\nFVON=20\nFUNDLOW=0.0316228\nFILTER=CCIR ARM\n");

    s = AnalysisSettings();
    LoadAnalysisSettings(file);
    EXPECT_EQ(s.fundamental, 1234.0);
    EXPECT_EQ(s.filterName, "CCIR ARM");
    EXPECT_TRUE(s.weightingCurve.active);

    // A fundamental found by the search is written to whole Hz, halves to even.
    struct Case {
        double fundamental;
        const char* written;
    } cases[] = {{1000.5, "FUNDAMENTAL=1000\n"}, {1001.5, "FUNDAMENTAL=1002\n"}, {0.0, "FUNDAMENTAL=0\n"}};
    for (const Case& c : cases) {
        s.fundamental = c.fundamental;
        SaveAnalysisSettings(file);
        EXPECT_NE(ReadAll(file).find(c.written), std::string::npos) << c.written;
    }
}

}  // namespace
