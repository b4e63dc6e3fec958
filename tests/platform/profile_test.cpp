// Profile files: reading with the classic semantics, in-place writes, atomic replacement.
#include "platform/profile.h"
#include "platform/profile_values.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "test_files.h"

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets a new temporary directory and the path of a profile in it that does not exist
// yet, so a test starts from a missing file unless it writes one first.
class ProfileFileTest : public ::testing::Test {
protected:
    // As another program's save: this instance's cached copy stays.
    void OtherInstanceSaves(const std::string& text) const
    {
        // The stream empties and refills the same file, without the temporary and rename of a real
        // save. It closes at the end of the function, so the text is complete before the next
        // profile call.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }

    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
};

TEST_F(ProfileFileTest, MissingFileGivesDefaultAndFirstWriteCreatesIt)
{
    // Reading must not create the file; only the write two lines below does. 154 is the size of
    // the caller's buffer, which limits the length of the result.
    EXPECT_EQ(GetPrivateProfileString("MAIN", "SPRACHE", "D", 154, file), "D");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
    EXPECT_TRUE(WritePrivateProfileString("MAIN", "SPRACHE", "E", file));
    EXPECT_EQ(ReadAll(file), "[MAIN]\nSPRACHE=E\n");
    EXPECT_EQ(GetPrivateProfileString("MAIN", "SPRACHE", "D", 154, file), "E");
}

TEST_F(ProfileFileTest, NamesMatchWithoutCaseAndValuesAreTrimmed)
{
    // Covers blanks inside the section brackets, before the key and around the value. One pair of
    // double or single quotes is taken off, and blanks inside the quotes survive: "a b " keeps its
    // last one.
    WriteAll(file, "; a comment\n[ main ]\n  sprache =  E  \nQuoted=\"a b \"\nSingle='x'\n[Other]\nSPRACHE=X\n");
    EXPECT_EQ(GetPrivateProfileString("MAIN", "SPRACHE", "D", 154, file), "E");
    EXPECT_EQ(GetPrivateProfileString("main", "quoted", "", 154, file), "a b ");
    EXPECT_EQ(GetPrivateProfileString("MAIN", "SINGLE", "", 154, file), "x");
    EXPECT_EQ(GetPrivateProfileString("OTHER", "sprache", "D", 154, file), "X");
    EXPECT_EQ(GetPrivateProfileString("MAIN", "missing", "dflt", 154, file), "dflt");
    EXPECT_EQ(GetPrivateProfileString("NOSECTION", "SPRACHE", "dflt", 154, file), "dflt");
}

TEST_F(ProfileFileTest, ResultIsCutToTheBufferLessOne)
{
    // One place of the buffer is reserved for the terminating zero of the classic interface: 154
    // gives at most 153 characters, and 1 gives none. The default is cut in the same way, 200
    // characters to 153.
    WriteAll(file, "[S]\nK=" + std::string(300, 'a') + "\n");
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", 154, file).size(), 153u);
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", 30, file).size(), 29u);
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", 1, file), "");
    EXPECT_EQ(GetPrivateProfileString("S", "absent", std::string(200, 'd'), 154, file).size(), 153u);
}

TEST_F(ProfileFileTest, WriteReplacesInPlaceAndKeepsEveryOtherLineByteForByte)
{
    // The last line has no line end on purpose: appending [NEW] has to finish that line first, or
    // the section header would be glued to x=1.
    const std::string before =
        "# hand-edited\n[Main]\n  Sprache = D \nUnknownKey=keep me\n\n[fft]\nwin=3\n"
        "garbage line without equals\n[Tail]\nx=1";
    WriteAll(file, before);
    EXPECT_TRUE(WritePrivateProfileString("MAIN", "SPRACHE", "E", file));
    EXPECT_TRUE(WritePrivateProfileString("FFT", "WIN", "8", file));
    EXPECT_TRUE(WritePrivateProfileString("FFT", "SAMPLES", "1024", file));
    EXPECT_TRUE(WritePrivateProfileString("NEW", "K", "v", file));
    // Only the text after the equals sign is replaced, so the indent and the blank before the sign
    // stay while the blank after D goes. SAMPLES joins the end of [fft], behind the garbage line
    // and before [Tail]. A new section goes to the end of the file after an empty line.
    EXPECT_EQ(ReadAll(file),
              "# hand-edited\n[Main]\n  Sprache =E\nUnknownKey=keep me\n\n[fft]\nwin=8\n"
              "garbage line without equals\nSAMPLES=1024\n[Tail]\nx=1\n\n[NEW]\nK=v\n");
}

TEST_F(ProfileFileTest, CrLfFilesKeepTheirLineEnds)
{
    WriteAll(file, "[MAIN]\r\nA=1\r\n");
    WritePrivateProfileString("MAIN", "A", "2", file);
    // B is a new line with no old line end to keep, so it has to take over the CR LF used by the
    // rest of the file.
    WritePrivateProfileString("MAIN", "B", "3", file);
    EXPECT_EQ(ReadAll(file), "[MAIN]\r\nA=2\r\nB=3\r\n");
    EXPECT_EQ(GetPrivateProfileString("MAIN", "A", "", 154, file), "2");
}

TEST_F(ProfileFileTest, EditBehindTheProgramsBackIsSeen)
{
    // The edit below makes the file 9 bytes long instead of 8, so it shows in the size even if
    // both writes carry the same time stamp.
    WritePrivateProfileString("S", "K", "1", file);
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", 154, file), "1");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "[S]\nK=22\n";
    }
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", 154, file), "22");
}

TEST_F(ProfileFileTest, FailedWriteLeavesTheOldFileAndReportsFalse)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into a read-only directory";
    WritePrivateProfileString("S", "K", "1", file);
    // Without write permission on the directory no temporary can be created beside the file and
    // nothing can be renamed over it. The checks up to the second chmod are EXPECTs, so the
    // permission is restored even when one fails and the directory can be cleaned up.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0500), 0);
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "2", file));
    ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    EXPECT_EQ(ReadAll(file), "[S]\nK=1\n");
    // The refused value 2 must not linger in memory either: a read after the failure gives what
    // the file holds.
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", 154, file), "1");
}

TEST_F(ProfileFileTest, WriteIntoMissingDirectoryFailsCleanly)
{
    const std::string nowhere = QDir(dir.path()).filePath("no/such/dir/x.cfg").toStdString();
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "1", nowhere));
    EXPECT_EQ(GetPrivateProfileString("S", "K", "d", 154, nowhere), "d");
}

TEST_F(ProfileFileTest, BatchReplacesTheFileOnceAndLeavesNoTemporaries)
{
    {
        // The writes stay in memory while the batch lives, and its destructor saves them. The
        // inner braces are therefore needed: the checks after them look at the saved file.
        ProfileWriteBatch batch(file);
        for (int i = 0; i < 50; ++i)
            WritePrivateProfileString("S", "K" + std::to_string(i), std::to_string(i), file);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
        // Reads inside the batch see the pending values.
        EXPECT_EQ(GetPrivateProfileString("S", "K7", "", 154, file), "7");
    }
    EXPECT_EQ(GetPrivateProfileString("S", "K49", "", 154, file), "49");
    // One entry means the profile itself and no temporary beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(ProfileFileTest, GarbageFilesNeverBreakReadsOrWrites)
{
    std::string binary;
    // 7919 is odd, so each run of 256 steps yields every byte value once, line ends, brackets and
    // zero bytes included. 4096 bytes hold 16 such runs.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919) & 0xFF);
    // The last content is given with its length because a plain literal would end at the first
    // zero byte. Its 13 bytes stop at the B, so that line also has no line end.
    const std::string cases[] = {
        binary,
        "[MAIN",                                 // truncated section line
        "[MAIN]\nSPRACHE",                       // truncated key line
        std::string(50 * 1024 * 1024, 'x'),      // 50 MB of one line
        std::string("[MAIN]\nA=\0\0\0B\n", 13),  // embedded zero bytes
    };
    for (const std::string& content : cases) {
        WriteAll(file, content);
        // None of the contents has a complete SPRACHE line in [MAIN], so the default comes back.
        // From the second round on, the round before ended with E saved under the same path, so D
        // also shows that the new content was read.
        EXPECT_EQ(GetPrivateProfileString("MAIN", "SPRACHE", "D", 154, file), "D");
        EXPECT_TRUE(WritePrivateProfileString("MAIN", "SPRACHE", "E", file));
        EXPECT_EQ(GetPrivateProfileString("MAIN", "SPRACHE", "D", 154, file), "E");
        // What the program did not write is still there.
        EXPECT_NE(ReadAll(file).find(content.substr(0, 64)), std::string::npos);
    }
}

// ---- value forms ----

TEST(ProfileValueForms, IntegerParsing)
{
    // The limits are those of a signed 32-bit number: 2147483647 passes and one more is refused,
    // not wrapped. A refused text gives nullopt, which the caller can tell from a real 0.
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        {"0", 0}, {"-1", -1}, {"+5", 5}, {"44100", 44100}, {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt}, {"", std::nullopt},
        {"-", std::nullopt}, {"1.0", std::nullopt}, {"12a", std::nullopt}, {"0x10", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseProfileInteger(c.text), c.value) << c.text;
}

TEST(ProfileValueForms, DecimalParsing)
{
    // The whole text has to be a finite number with a decimal point: a comma, an exponent without
    // digits, nan and the overflowing 1e999 are refused. Digits may be missing on one side of the
    // point, but not on both.
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"8.722", 8.722}, {"-110", -110.0}, {"+1.5", 1.5}, {".5", 0.5}, {"5.", 5.0},
        {"1e3", 1000.0}, {"-2.5E-1", -0.25}, {"", std::nullopt}, {".", std::nullopt},
        {"1,5", std::nullopt}, {"abc", std::nullopt}, {"1e", std::nullopt}, {"nan", std::nullopt},
        {"1e999", std::nullopt}, {"--1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseProfileDecimal(c.text), c.value) << c.text;
}

TEST(ProfileValueForms, SingleParsingRefusesWhatAFloatCannotHold)
{
    // The largest float is about 3.4028e38, so -3e38 passes and 3.5e38 is refused, though a double
    // holds it. Too small is no error: 1e-50 becomes 0.
    struct Case {
        const char* text;
        std::optional<float> value;
    } cases[] = {
        {"8.722", 8.722f}, {"-3e38", -3e38f}, {"3.5e38", std::nullopt}, {"-1e39", std::nullopt},
        {"1e300", std::nullopt}, {"1e-50", 0.0f}, {"x", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseProfileSingle(c.text), c.value) << c.text;
}

TEST(ProfileValueForms, FlagIsFalseOnlyForExactlyFALSE)
{
    EXPECT_FALSE(ParseProfileFlag("FALSE"));
    // Everything but the exact capital word counts as true, even the empty text, 0 and FALSE with
    // a blank behind it.
    for (const char* t : {"TRUE", "false", "False", "", "0", "FALSE "})
        EXPECT_TRUE(ParseProfileFlag(t)) << t;
}

TEST(ProfileValueForms, DecimalFormatting)
{
    // 0.25 is an exact half in binary and rounds to the even digit, 0.2. A negative value that
    // rounds to nothing loses its sign, so -0.04 gives 0.0. Large values are written out without
    // an exponent.
    struct Case {
        double value;
        int places;
        const char* text;
    } cases[] = {
        {8.722, 4, "8.7220"}, {-110.0, 0, "-110"}, {12.6, 4, "12.6000"}, {6.02, 3, "6.020"},
        {497.0, 1, "497.0"}, {0.25, 1, "0.2"}, {-0.04, 1, "0.0"}, {0.001, 7, "0.0010000"},
        {1e20, 0, "100000000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatProfileDecimal(c.value, c.places), c.text) << c.value;
    EXPECT_EQ(FormatProfileInteger(-45), "-45");
    EXPECT_EQ(FormatProfileFlag(true), "TRUE");
}

TEST(ProfileValueForms, CutTextNeverSplitsACharacter)
{
    EXPECT_EQ(CutText("abcdef", 3), "abc");
    // The last character takes two bytes, so the text is 4 bytes long. A cut at 3 would leave half
    // of it, and the whole character goes instead.
    EXPECT_EQ(CutText("ab\xC3\xBC", 3), "ab");
    EXPECT_EQ(CutText("short", 120), "short");
}

TEST_F(ProfileFileTest, WrittenTextReadsBackAsItWas)
{
    // Reading trims outer blanks and takes off one pair of quotes, so a value that has either gets
    // an extra pair when written. Quotes inside the text need none, and neither does a single
    // quote mark, which forms no pair.
    struct Case {
        std::string value;
        std::string line;  // as it stands in the file
    } cases[] = {
        {" ", "K=\" \""},
        {"\t", "K=\"\t\""},
        {";", "K=;"},
        {"", "K="},
        {"a \"quoted\" word", "K=a \"quoted\" word"},
        {"\"all quoted\"", "K=\"\"all quoted\"\""},
        {"'x'", "K=\"'x'\""},
        {"\"", "K=\""},
        {"\" \"", "K=\"\" \"\""},
        {"  lead and trail\t", "K=\"  lead and trail\t\""},
        {"inner blank", "K=inner blank"},
    };
    for (const Case& c : cases) {
        WriteAll(file, "");
        ProfileWriter(file, "S").Text("K", c.value);
        EXPECT_EQ(ReadAll(file), "[S]\n" + c.line + "\n") << c.value;
        // The default differs from every value in the table, so a key that is present but empty is
        // told apart from a missing one.
        EXPECT_EQ(ProfileReader(file, "S", 154).Text("K", "<absent>"), c.value) << c.line;
    }
}

TEST_F(ProfileFileTest, WrittenTextStaysOnItsLine)
{
    ProfileWriter w(file, "FFT");
    // Each CR or LF becomes one blank, so the CR LF before "end" leaves two. Kept as they are, the
    // line ends would turn the middle part into an INCONAME key of its own.
    w.Text("COMMENT", "one\nINCONAME=/etc/passwd\r\nend");
    ProfileReader r(file, "FFT", 154);
    EXPECT_EQ(r.Text("COMMENT", ""), "one INCONAME=/etc/passwd  end");
    EXPECT_EQ(r.Text("INCONAME", "none"), "none");
}

}  // namespace

// ---- Saves under faults ------------------------------------------------------------------------

namespace {

struct Failure {
    std::string file, reason;
};

// Collects what the profile layer tells the user about failed saves.
class SaveFailureTest : public ProfileFileTest {
protected:
    void SetUp() override
    {
        // The receiver holds a pointer to this fixture, so TearDown has to take it away before the
        // object is destroyed.
        SetProfileFailureReceiver([this](const std::string& f, const std::string& r) { told.push_back({f, r}); });
    }
    void TearDown() override { SetProfileFailureReceiver(nullptr); }
    std::vector<Failure> told;
};

}  // namespace

TEST_F(ProfileFileTest, StaleTemporariesOfOurPatternGoAtTheNextSave)
{
    const std::string stale = file + ".tmp-Ab12Cd";
    // A temporary of this file is its full name, .tmp- and six characters. These three each miss
    // that in one way: eight characters, another suffix, another file's name.
    const std::string foreign[] = {file + ".tmp-toolong1", file + ".bak", QDir(dir.path()).filePath("x.cfg.tmp-Ab12Cd").toStdString()};
    WriteAll(stale, "[MAIN]\nhalf");
    for (const std::string& f : foreign)
        WriteAll(f, "keep");
    ASSERT_TRUE(WritePrivateProfileString("MAIN", "SPRACHE", "E", file));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(stale)));
    for (const std::string& f : foreign)
        EXPECT_EQ(ReadAll(f), "keep") << f;
    // The saved profile and the three foreign files; the stale one is gone.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

TEST_F(SaveFailureTest, AFailedSaveIsToldOnceWithThePathAndTheReason)
{
    // A directory where the file should be: the rename cannot replace it (also as root).
    ASSERT_TRUE(QDir(dir.path()).mkdir("zvt14a.cfg"));
    EXPECT_FALSE(WritePrivateProfileString("MAIN", "SPRACHE", "E", file));
    {
        ProfileWriteBatch batch(file);
        WritePrivateProfileString("MAIN", "A", "1", file);
        WritePrivateProfileString("MAIN", "B", "2", file);
        EXPECT_FALSE(batch.Flush());
    }
    // Counted after the batch has ended, so a report from its destructor would show too. Three
    // failed attempts at the same file, the single write, the flush and the batch's end at most,
    // give one message.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, file);
    EXPECT_NE(told[0].reason.find("directory"), std::string::npos) << told[0].reason;
    EXPECT_TRUE(QDir(QString::fromStdString(file)).exists());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);  // no temporary left

    // After a save that works, the next failure is told again.
    ASSERT_TRUE(QDir(dir.path()).rmdir("zvt14a.cfg"));
    // The successful save is what makes the next failure news again; the directory is then put
    // back to cause it.
    EXPECT_TRUE(WritePrivateProfileString("MAIN", "SPRACHE", "E", file));
    ASSERT_TRUE(QFile::remove(QString::fromStdString(file)));
    ASSERT_TRUE(QDir(dir.path()).mkdir("zvt14a.cfg"));
    EXPECT_FALSE(WritePrivateProfileString("MAIN", "SPRACHE", "D", file));
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(SaveFailureTest, AMissingDirectoryIsToldWithItsReason)
{
    const std::string nowhere = QDir(dir.path()).filePath("gone/zvt14a.cfg").toStdString();
    EXPECT_FALSE(WritePrivateProfileString("MAIN", "SPRACHE", "E", nowhere));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, nowhere);
    EXPECT_NE(told[0].reason.find("No such file"), std::string::npos) << told[0].reason;
}

TEST_F(ProfileFileTest, ASymbolicLinkStaysALinkAndItsTargetIsReplaced)
{
    // The target lies in another directory, so the count at the end shows that no temporary is
    // left beside the target.
    QTemporaryDir elsewhere;
    const std::string target = QDir(elsewhere.path()).filePath("real.cfg").toStdString();
    WriteAll(target, "[MAIN]\nSPRACHE=D\n");
    ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileString("MAIN", "SPRACHE", "E", file));
    struct stat st {};
    // lstat describes the link itself; stat would follow it and could not tell whether the link
    // had been replaced by a plain file.
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadAll(target), "[MAIN]\nSPRACHE=E\n");
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(ProfileFileTest, KeysAnotherInstanceSavedMeanwhileAreKept)
{
    WriteAll(file, "[MAIN]\nA=1\n");
    ProfileWriteBatch batch(file);
    EXPECT_EQ(GetPrivateProfileString("MAIN", "A", "", 154, file), "1");
    WritePrivateProfileString("MAIN", "MINE", "x", file);
    // Another instance saves its keys while this one holds the file in memory.
    WriteAll(file, "[MAIN]\nA=2\nTHEIRS=y\n[OTHER]\nK=v\n");
    // The flush merges into the file as it is now. A was only read here, so the other instance's 2
    // stays, and MINE goes to the end of [MAIN], after THEIRS.
    EXPECT_TRUE(batch.Flush());
    EXPECT_EQ(ReadAll(file), "[MAIN]\nA=2\nTHEIRS=y\nMINE=x\n[OTHER]\nK=v\n");
}

// A save writes only what this instance changed since it read (or last wrote) a key, or what
// the file lacks: a key another instance changed meanwhile keeps that instance's value unless
// this one changed it too.
TEST_F(ProfileFileTest, ASaveLeavesKeysThisInstanceDidNotChangeAsTheFileHasThem)
{
    WriteAll(file, "[MAIN]\nSAME=1\nMINE=2\nBOTH=3\nGONE=4\nQUOTED=\" a \"\n");
    // These first reads set what this instance knows of each key; the writes below are compared
    // with them.
    for (const char* key : {"SAME", "MINE", "BOTH", "GONE", "QUOTED"})
        GetPrivateProfileString("MAIN", key, "", 154, file);
    // Another instance saves its changes (and has dropped a key).
    OtherInstanceSaves("[MAIN]\nSAME=10\nMINE=20\nBOTH=30\nQUOTED=x\n");
    // A later read sees the other's value; what this instance read first stays what it knows.
    EXPECT_EQ(GetPrivateProfileString("MAIN", "SAME", "", 154, file), "10");
    {
        ProfileWriteBatch batch(file);  // as the close writes every key of its sections
        WritePrivateProfileString("MAIN", "SAME", "1", file);     // unchanged: the other's stays
        WritePrivateProfileString("MAIN", "MINE", "5", file);     // changed here: this one's
        WritePrivateProfileString("MAIN", "BOTH", "6", file);     // changed by both: the last save's
        WritePrivateProfileString("MAIN", "GONE", "4", file);     // missing from the file: written
        // The read gave the value without its quotes, while the write passes them along. The
        // comparison has to see both as the same text, or x would be overwritten.
        WritePrivateProfileString("MAIN", "QUOTED", "\" a \"", file);  // the same value, as read
        WritePrivateProfileString("MAIN", "NEW", "7", file);      // never read: written
    }
    EXPECT_EQ(ReadAll(file), "[MAIN]\nSAME=10\nMINE=5\nBOTH=6\nQUOTED=x\nGONE=4\nNEW=7\n");
    // What this instance wrote is what it knows now: written again unchanged, another's later
    // change stays.
    OtherInstanceSaves("[MAIN]\nSAME=10\nMINE=50\nBOTH=6\nQUOTED=x\nGONE=4\nNEW=7\n");
    // The known value is 5 since the batch, so this write changes nothing and 50 stays. The 8
    // below differs from 5 and is written.
    WritePrivateProfileString("MAIN", "MINE", "5", file);
    EXPECT_EQ(GetPrivateProfileString("MAIN", "MINE", "", 154, file), "50");
    WritePrivateProfileString("MAIN", "MINE", "8", file);
    EXPECT_EQ(GetPrivateProfileString("MAIN", "MINE", "", 154, file), "8");
}

// Two processes that save key after key at the same time: every key of both arrives.
TEST_F(ProfileFileTest, TwoInstancesSavingAtOnceLoseNoKey)
{
    constexpr int kKeys = 60;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Separate processes share no memory, so only the file can bring their keys together. A
        // save made from an outdated copy would drop keys that the other process had just written.
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // The child leaves by _exit, which runs no destructors: otherwise it would remove the
            // temporary directory that the parent and the other child still use.
            for (int i = 0; i < kKeys; ++i)
                WritePrivateProfileString("MAIN", "K" + std::to_string(c) + "_" + std::to_string(i), "v", file);
            ::_exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The children wrote behind this process's back, so the check has to start from the file and
    // not from a copy in memory.
    ForgetCachedProfiles();
    int missing = 0;
    // Adds 1 for each of the 120 keys that does not read back as v, so a failure reports one
    // total.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kKeys; ++i)
            missing += GetPrivateProfileString("MAIN", "K" + std::to_string(c) + "_" + std::to_string(i), "", 154, file) != "v";
    EXPECT_EQ(missing, 0);
}

TEST_F(ProfileFileTest, TheBufferCutNeverSplitsACharacter)
{
    WriteAll(file, "[MAIN]\nNAME=ab\xC3\xA4\xE2\x82\xAC\n");  // "abä€"
    // The value is 2 + 2 + 3 = 7 bytes long and the terminating zero takes one place. Buffer 4 has
    // room for 3 bytes, half of the third character, so only ab remains; buffer 7 has room for 6
    // and drops the last character, which first fits with 8.
    const struct {
        std::size_t buffer;
        std::string expected;
    } cases[] = {{3, "ab"}, {4, "ab"}, {5, "ab\xC3\xA4"}, {6, "ab\xC3\xA4"}, {7, "ab\xC3\xA4"},
                 {8, "ab\xC3\xA4\xE2\x82\xAC"}};
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileString("MAIN", "NAME", "", c.buffer, file), c.expected) << c.buffer;
}
