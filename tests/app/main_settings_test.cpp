// The main window's configuration sections: defaults, fallbacks, forms and round trips.
#include "app/main_settings.h"
#include "platform/profile.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "test_files.h"

#include <fstream>

namespace {

// Gives each test a temporary directory of its own, which is removed with the fixture, so no
// settings carry over from one test to the next. A test sets up its input with Write, or leaves
// the file missing, then reads it through Load and checks the struct or the text saved from it.
class MainSettingsTest : public ::testing::Test {
protected:
    // Must stay declared before file: members are initialised in declaration order, and the path
    // below is built from this directory.
    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();

    void Write(const std::string& text) { WriteAll(file, text); }
    // Starts from a fresh struct on each call, so a second Load in a test shows what the file
    // holds and not what an earlier struct kept.
    TMainSettings Load()
    {
        TMainSettings s;
        s.volumes.AUDIOINCHANNEL = 0;  // the main window sets 0 just before it reads
        LoadMainSettings(file, s);
        return s;
    }
};

TEST_F(MainSettingsTest, NoFileGivesEveryDefault)
{
    // Nothing has been written yet, so this load meets a path with no file behind it.
    const TMainSettings s = Load();
    EXPECT_EQ(s.main.SPRACHE, 'D');
    EXPECT_EQ(s.main.INDEV, 0);
    EXPECT_EQ(s.main.OUTDEV, 0);
    EXPECT_FALSE(s.main.INCOAKT);
    EXPECT_EQ(s.main.LEFT, 200);
    EXPECT_FLOAT_EQ(s.calibration.InputFullScaleMv, 497.0f);
    EXPECT_FLOAT_EQ(s.calibration.OutputFullScaleMv, 123.0f);
    EXPECT_EQ(s.calibration.InLev4Cal, -1);
    EXPECT_EQ(s.volumes.FGVOLUME, 20);
    EXPECT_EQ(s.volumes.FGINVOLUME, 100);
    // Load preset this field to 0, so the -1 can only come from reading the absent key.
    EXPECT_EQ(s.volumes.AUDIOINCHANNEL, -1);
    // This is the value for an absent key. A key that is present but unreadable gives 8.685889
    // instead, as the next test shows.
    EXPECT_FLOAT_EQ(s.spectrum.calScale, 8.722f);
    EXPECT_FLOAT_EQ(s.spectrum.calOffset, 12.6f);
    EXPECT_EQ(s.spectrum.windowType, 8);
    EXPECT_EQ(s.spectrum.fftPoints, 1024);
    EXPECT_EQ(s.spectrum.averageCount, 1);
    EXPECT_EQ(s.spectrum.diagramComment, "remark:");
    EXPECT_FLOAT_EQ(s.spectrum.yMin, -110.0f);
    EXPECT_EQ(s.spectrum.xMax, 28000);
    EXPECT_EQ(s.sweep.fromHz, 20);
    EXPECT_EQ(s.sweep.toHz, 28000);
    EXPECT_EQ(s.sweep.steps, 50);
    EXPECT_FALSE(s.sweep.linearSteps);
    EXPECT_TRUE(s.sweep.monoWithReference);
    EXPECT_FLOAT_EQ(s.sweep.digitalLevel, 0.0f);
    EXPECT_EQ(s.sweep.startSineMs, 100);
    EXPECT_FLOAT_EQ(s.scope.Position1, 6.02f);
    EXPECT_FLOAT_EQ(s.scope.Position2, 2.0f);
    EXPECT_EQ(s.scope.ScopeRate, 44100);
    EXPECT_EQ(s.scope.ScopeWindowHeight, -1);
    EXPECT_TRUE(s.scope.TriggerRising);
    EXPECT_EQ(s.diagram.WIDTH, 450);
    EXPECT_EQ(s.diagram.HEIGHT, 320);
}

// Absent and unparsable are different cases with different results.
TEST_F(MainSettingsTest, AbsentAgainstUnparsable)
{
    // Mixes three kinds of bad input: text that is no number (abc, zz), empty values, and numbers
    // the key does not accept (FGVOLUME=-1, INDEV=16). FGINVOLUME=55, InLev4Cal=80 and OUTDEV=2
    // are good values among them and must come through unchanged.
    Write("[VOLUME]\nPEGFAK=abc\nPEGOFS=\nAUDIOINCHANNEL=x\nFGVOLUME=-1\nFGINVOLUME=55\n"
          "[FFT]\nDIAYMIN=low\nWIN=-1\nAVERAGE=-16\nSAMPLES=\n"
          "[WOB]\nFROM=0\nTO=zz\nSTEPS=0\nPEGDIG=-1\nSTARTMESS=-1\n"
          "[EICH]\nINPUT=-1\nOUTPUT=bad\nInLev4Cal=80\n"
          "[OSZI]\nyposCh1=?\nSAMPLEF=70000\n"
          "[MAIN]\nINDEV=16\nOUTDEV=2\nLEFT=x\n");
    const TMainSettings s = Load();
    // Three keys here have a different result from the absent case: PEGFAK 8.685889 against 8.722,
    // DIAYMIN -100 against -110, and yposCh1 0 against 6.02. AUDIOINCHANNEL differs too, with 0
    // against -1. For PEGOFS both cases give 12.6.
    EXPECT_FLOAT_EQ(s.spectrum.calScale, 8.685889f);
    EXPECT_FLOAT_EQ(s.spectrum.calOffset, 12.6f);
    EXPECT_EQ(s.volumes.AUDIOINCHANNEL, 0);
    EXPECT_EQ(s.volumes.FGVOLUME, 20);
    EXPECT_EQ(s.volumes.FGINVOLUME, 55);
    EXPECT_FLOAT_EQ(s.spectrum.yMin, -100.0f);
    EXPECT_EQ(s.spectrum.windowType, 8);
    // A negative count is not replaced by the default 1: -16 is read as 16.
    EXPECT_EQ(s.spectrum.averageCount, 16);
    EXPECT_EQ(s.spectrum.fftPoints, 1024);
    // Zero is refused as well as unreadable text: FROM=0 gives 20 and STEPS=0 gives 50.
    EXPECT_EQ(s.sweep.fromHz, 20);
    EXPECT_EQ(s.sweep.toHz, 28000);
    EXPECT_EQ(s.sweep.steps, 50);
    EXPECT_FLOAT_EQ(s.sweep.digitalLevel, 0.0f);
    EXPECT_EQ(s.sweep.startSineMs, 100);
    EXPECT_FLOAT_EQ(s.calibration.InputFullScaleMv, 497.0f);
    EXPECT_FLOAT_EQ(s.calibration.OutputFullScaleMv, 123.0f);
    EXPECT_EQ(s.calibration.InLev4Cal, 80);
    EXPECT_FLOAT_EQ(s.scope.Position1, 0.0f);
    EXPECT_EQ(s.scope.ScopeRate, 44100);
    // INDEV=16 falls back to 0, while OUTDEV=2 is kept.
    EXPECT_EQ(s.main.INDEV, 0);
    EXPECT_EQ(s.main.OUTDEV, 2);
    EXPECT_EQ(s.main.LEFT, 200);
}

// A value out of the range its field holds takes the key's fallback and is written back in the
// key's own form, never wrapped or turned to infinity (which would be written as 0).
TEST_F(MainSettingsTest, OutOfRangeValuesAreWrittenBackAsTheirFallback)
{
    // One key per case, as stored and as expected after a load and a save. 1e39 is above the
    // largest float, about 3.4e38, so a plain conversion would give infinity. DBMODE=3 is the
    // accepted neighbour of the refused 4, and shows that the check does not reject too much.
    struct Case {
        const char* section;
        const char* key;
        const char* stored;
        const char* writtenBack;
    } cases[] = {
        {"FFT", "DBMODE", "-1", "0"},       {"FFT", "DBMODE", "256", "0"},      {"FFT", "DBMODE", "4", "0"},
        {"FFT", "DBMODE", "3", "3"},        {"FFT", "DIAYMIN", "-1e39", "-100"}, {"FFT", "DIAYMAX", "1e39", "0"},
        {"EICH", "INPUT", "1e39", "497.0"}, {"EICH", "OUTPUT", "-1e300", "123.0"},
        {"VOLUME", "PEGFAK", "1e39", "8.6859"}, {"VOLUME", "PEGOFS", "1e39", "12.6000"},
        {"WOB", "DIAYMIN", "1e39", "-45"},  {"WOB", "DIAYMAX", "1e39", "5"},    {"WOB", "PMIN", "1e39", "-90"},
        {"WOB", "PMAX", "1e39", "90"},      {"WOB", "PEGDIG", "1e39", "0.0"},
        {"OSZI", "yposCh1", "1e39", "0.000"}, {"OSZI", "yposCh2", "-1e39", "0.000"},
        {"OSZI", "SAMPLEF", "-1", "44100"}, {"OSZI", "SAMPLEF", "65536", "44100"},
    };
    for (const Case& c : cases) {
        Write(std::string("[") + c.section + "]\n" + c.key + "=" + c.stored + "\n");
        TMainSettings s;
        LoadMainSettings(file, s);
        SaveMainSettings(file, s);
        // The check below has to see what the save put on disk, not a copy of the file cached
        // earlier.
        ForgetCachedProfiles();
        // The default "<absent>" matches no expected text, so a key that the save left out fails
        // here too.
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "<absent>", 154, file), c.writtenBack)
            << c.section << " " << c.key << "=" << c.stored;
    }
}

TEST_F(MainSettingsTest, FlagsAndWordsAreCaseSensitive)
{
    // For each key one exact spelling gives one result, and every other text tried gives the
    // opposite: FALSE for INCOAKT, LOG for METHODE, Refmess for REFMESS. So "false" switches
    // INCOAKT on, and so does an empty value, although an absent key leaves it off.
    struct Case {
        const char* file;
        bool incoakt, linear, reference;
    } cases[] = {
        {"[MAIN]\nINCOAKT=false\n[WOB]\nMETHODE=lin\nREFMESS=refmess\n", true, true, false},
        {"[MAIN]\nINCOAKT=FALSE\n[WOB]\nMETHODE=LOG\nREFMESS=Refmess\n", false, false, true},
        {"[MAIN]\nINCOAKT=\n[WOB]\nMETHODE=log\nREFMESS=norefmess\n", true, true, false},
        {"[MAIN]\nINCOAKT=TRUE\n[WOB]\nMETHODE=LIN\nREFMESS=REFMESS\n", true, true, false},
    };
    for (const Case& c : cases) {
        Write(c.file);
        const TMainSettings s = Load();
        EXPECT_EQ(s.main.INCOAKT, c.incoakt) << c.file;
        EXPECT_EQ(s.sweep.linearSteps, c.linear) << c.file;
        EXPECT_EQ(s.sweep.monoWithReference, c.reference) << c.file;
    }
}

TEST_F(MainSettingsTest, TextsAreCut)
{
    // The comment is 20 bytes over its limit of 120. SPRACHE keeps only its first letter, so
    // "English" becomes 'E'.
    Write("[FFT]\nCOMMENT=" + std::string(140, 'c') + "\n[MAIN]\nINCONAME=" + std::string(200, 'p') +
          "\nSPRACHE=English\n");
    const TMainSettings s = Load();
    EXPECT_EQ(s.spectrum.diagramComment.size(), 120u);
    // A path is read whole: a cut one would name another file.
    EXPECT_EQ(s.main.INCONAME, std::string(200, 'p'));
    EXPECT_EQ(s.main.SPRACHE, 'E');
}

// A cut never leaves half of a character, and a comment whose cut ends in a blank reads back
// as it was written: the first and the second save give the same file.
TEST_F(MainSettingsTest, CutTextsKeepWholeCharactersAndSaveTheSameTwice)
{
    // "ä" takes two bytes in UTF-8, at positions 120 and 121. A plain cut at 120 bytes would keep
    // only the first of them, so the whole character is dropped and 119 bytes remain.
    const std::string umlauts = std::string(119, 'x') + "\xC3\xA4\xC3\xB6";  // the cut falls inside "ä"
    const std::string blankEnd = std::string(119, 'y') + " tail";               // the cut ends in " "
    Write("[FFT]\nCOMMENT=" + umlauts + "\n[WOB]\nCOMMENT=" + blankEnd + "\n");
    TMainSettings s = Load();
    EXPECT_EQ(s.spectrum.diagramComment, std::string(119, 'x'));
    EXPECT_EQ(s.sweep.comment, std::string(119, 'y') + " ");
    SaveMainSettings(file, s);
    const std::string first = ReadAll(file);
    s = Load();
    // The blank is the 120th byte and must survive the save. If reading trimmed it, the comment
    // would shrink to 119 bytes and the second save would differ from the first.
    EXPECT_EQ(s.sweep.comment, std::string(119, 'y') + " ");
    SaveMainSettings(file, s);
    EXPECT_EQ(ReadAll(file), first);
}

TEST_F(MainSettingsTest, SavedFileHoldsEveryKeyInItsForm)
{
    // Loading the missing file yields the defaults, and the save then creates the file.
    SaveMainSettings(file, Load());
    const std::string text = ReadAll(file);
    // Each section is searched as one block, so the order of its keys and the number of decimals
    // count as well: one for INPUT, four for PEGFAK, three for yposCh1. The order of the sections
    // among themselves is not checked. PEGFAK and PEGOFS stand under [VOLUME] although the struct
    // keeps them in spectrum.
    for (const char* line :
         {"[MAIN]\nINDEV=0\nOUTDEV=0\nSPRACHE=D\nINCONAME=\nOUTCONAME=\nINCOAKT=FALSE\nOUTCOAKT=FALSE\nLEFT=200\nTOP=200\n",
          "[EICH]\nINPUT=497.0\nOUTPUT=123.0\nInLev4Cal=-1\n",
          "[VOLUME]\nFGVOLUME=20\nFGINVOLUME=100\nPEGFAK=8.7220\nPEGOFS=12.6000\nAUDIOINCHANNEL=-1\n",
          "[FFT]\nWIN=8\nSAMPLES=1024\nAVERAGE=1\nCOMMENT=remark:\nDIAYMIN=-110\nDIAYMAX=0\nDBMODE=0\nDIAXMIN=10\nDIAXMAX=28000\n",
          "[WOB]\nFROM=20\nTO=28000\nSTEPS=50\nMETHODE=LOG\nREFMESS=Refmess\nPHASE=FALSE\nCOMMENT=remark:\n"
          "DIAYMIN=-45\nDIAYMAX=5\nPMIN=-90\nPMAX=90\nPEGDIG=0.0\nSTARTMESS=100\n",
          "[OSZI]\nDIV1=10\nDIV2=10\nTB=5\nGND1=FALSE\nGND2=FALSE\nTRIPOS=TRUE\nTRICH1=TRUE\nyposCh1=6.020\n"
          "yposCh2=2.000\nSAMPLEF=44100\nOMESSW=1024\nWIDTH=-1\nHEIGHT=-1\nLEFT=-1\nTOP=-1\n",
          "[DIAGRAMM]\nWIDTH=450\nHEIGHT=320\nLEFT=0\nTOP=0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(MainSettingsTest, SaveAndLoadRoundTrip)
{
    // Apart from calScale, the numbers chosen fit the decimals their keys are written with, such
    // as 1234.5 with one and -1.125 with three, so they must come back unchanged.
    TMainSettings s = Load();
    s.main.SPRACHE = 'E';
    s.main.INCONAME = "/home/u/mic.cor";
    s.main.OUTCOAKT = true;
    s.calibration.InputFullScaleMv = 1234.5f;
    s.calibration.InLev4Cal = 75;
    s.spectrum.calScale = 8.685889f;
    s.spectrum.yMin = -130.0f;
    s.spectrum.diagramComment = "Verst\xC3\xA4rker A, 1 kHz";
    s.sweep.linearSteps = true;
    s.sweep.monoWithReference = false;
    s.sweep.digitalLevel = -6.5f;
    s.scope.Position2 = -1.125f;
    s.diagram.WIDTH = 800;
    SaveMainSettings(file, s);
    const TMainSettings r = Load();
    EXPECT_EQ(r.main.SPRACHE, 'E');
    EXPECT_EQ(r.main.INCONAME, s.main.INCONAME);
    EXPECT_TRUE(r.main.OUTCOAKT);
    EXPECT_FLOAT_EQ(r.calibration.InputFullScaleMv, 1234.5f);
    EXPECT_EQ(r.calibration.InLev4Cal, 75);
    // PEGFAK is written with four decimals, so 8.685889 is stored as 8.6859. The comparison is
    // therefore with the rounded value and not with s.
    EXPECT_NEAR(r.spectrum.calScale, 8.6859f, 1e-5);
    EXPECT_FLOAT_EQ(r.spectrum.yMin, -130.0f);
    EXPECT_EQ(r.spectrum.diagramComment, s.spectrum.diagramComment);
    EXPECT_TRUE(r.sweep.linearSteps);
    EXPECT_FALSE(r.sweep.monoWithReference);
    EXPECT_FLOAT_EQ(r.sweep.digitalLevel, -6.5f);
    EXPECT_FLOAT_EQ(r.scope.Position2, -1.125f);
    EXPECT_EQ(r.diagram.WIDTH, 800);
}

TEST_F(MainSettingsTest, HandEditedFileKeepsUnknownKeysSpacingAndCase)
{
    // Sections and keys are in another case than the program's own, to show that they are still
    // found. MyOwnKey, Extra and the [SDSOUND] section are not among the keys the program saves.
    const std::string before = "; my settings\n[main]\n  sprache = E\nMyOwnKey = hello\n"
                               "[Volume]\npegfak=9.5\nExtra=1\n[SDSOUND]\nSomeCard_db=16\n";
    Write(before);
    TMainSettings s = Load();
    EXPECT_EQ(s.main.SPRACHE, 'E');
    EXPECT_FLOAT_EQ(s.spectrum.calScale, 9.5f);
    SaveMainSettings(file, s);
    // "E" already equals what would be saved, so its line keeps the spaces. 9.5 does not equal its
    // saved form 9.5000, so that value is rewritten, but under the file's own spelling "pegfak".
    const std::string after = ReadAll(file);
    // A value the program has not changed stays as the file has it, spacing included.
    for (const char* kept : {"; my settings\n[main]\n  sprache = E\n", "MyOwnKey = hello\n",
                             "[Volume]\npegfak=9.5000\nExtra=1\n", "[SDSOUND]\nSomeCard_db=16\n"})
        EXPECT_NE(after.find(kept), std::string::npos) << kept << "\n---\n" << after;
    // Known keys are not duplicated under the program's spelling.
    EXPECT_EQ(after.find("SPRACHE"), std::string::npos);
    // The search is case-sensitive, so it would find only a second key added in capitals, not the
    // "pegfak" line itself.
    EXPECT_EQ(after.find("PEGFAK"), std::string::npos);
}

TEST_F(MainSettingsTest, DamagedFilesGiveDefaults)
{
    std::string binary;
    // The multiplier 131 is odd, so every run of 256 steps yields each byte value once, zero bytes
    // and line breaks included. The content is the same on every run, so a failure can be
    // repeated.
    for (int i = 0; i < 10000; ++i)
        binary += static_cast<char>((i * 131 + 7) & 0xFF);
    // The other two contents are a file that breaks off inside a value with no line end, and a
    // single line of 50 MiB made only of '='.
    for (const std::string& content :
         {binary, std::string("[VOLUME]\nPEGFAK=8.7"), std::string(50 * 1024 * 1024, '=')}) {
        Write(content);
        const TMainSettings s = Load();
        EXPECT_EQ(s.main.SPRACHE, 'D');
        EXPECT_EQ(s.spectrum.windowType, 8);
        SaveMainSettings(file, s);
        // Saving over the damaged content must leave a file that can be loaded again.
        EXPECT_EQ(Load().sweep.steps, 50);
    }
}

}  // namespace
