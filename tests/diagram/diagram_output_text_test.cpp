// Text export: separators, curve columns, the x range filter, number form and the file write.
#include "diagram/diagram_output_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

// Checks the text export without a window: the separator setting, the number form, the rows built
// from plain columns and the final write to disk. The formatting tests compare whole strings, so a
// missing row end or a stray separator shows up. A small three-point data set feeds most of the
// row tests, and its visibility flags decide which columns appear. The file tests write to
// temporary folders and compare bytes and system error codes.
struct SeparatorCase {
    const char* setting;
    const char* written;
};

class TextSeparatorTest : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(TextSeparatorTest, TranslatesOnlyTheTwoEscapes)
{
    EXPECT_EQ(TextSeparator(GetParam().setting), GetParam().written);
}

// An escape counts only when it is the whole setting. "\\t\\t" is four characters and stays as it
// is, as does a lone backslash, and an empty setting joins the values directly.
INSTANTIATE_TEST_SUITE_P(Separators, TextSeparatorTest,
                         ::testing::Values(SeparatorCase{",", ","}, SeparatorCase{"\\t", "\t"},
                                           SeparatorCase{"\\n", "\r\n"},
                                           SeparatorCase{";", ";"},
                                           SeparatorCase{" | ", " | "},
                                           SeparatorCase{"\\t\\t", "\\t\\t"},
                                           SeparatorCase{"\\", "\\"},
                                           SeparatorCase{"", ""}));

struct NumberCase {
    float value;
    const char* text;
};

class TextNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TextNumberTest, TwoDecimalsNoPadding)
{
    EXPECT_EQ(FormatTextNumber(GetParam().value), GetParam().text);
}

// The expected texts follow the stored float, not the decimal in the source. 21533.2f is really
// 21533.19921875 and still rounds to 21533.20. Large magnitudes are written out in full, without
// an exponent or digit grouping.
INSTANTIATE_TEST_SUITE_P(Numbers, TextNumberTest,
                         ::testing::Values(NumberCase{1000.0f, "1000.00"},
                                           NumberCase{-23.45f, "-23.45"},
                                           NumberCase{0.0f, "0.00"},
                                           NumberCase{-0.5f, "-0.50"},
                                           NumberCase{12.345f, "12.35"},   // 12.3450002...
                                           NumberCase{2.675f, "2.67"},     // 2.6749999...
                                           NumberCase{21533.2f, "21533.20"},
                                           NumberCase{-10000000.0f, "-10000000.00"}));

// Three points of a spectrum: x, curve 1, curve 2, curve 3.
struct Fixture {
    std::vector<float> x{20.0f, 1000.0f, 20000.0f};
    std::vector<float> c1{-10.0f, -23.45f, -80.5f};
    std::vector<float> c2{-11.0f, -30.12f, -81.25f};
    std::vector<float> c3{-9.0f, -5.0f, -10000000.0f};

    DiagramTextColumns Columns(bool s1, bool s2, bool s3) const
    {
        DiagramTextColumns c;
        c.x = x;
        c.curve1 = c1;
        c.curve2 = c2;
        c.curve3 = c3;
        // The number of points is given separately from the vector lengths, so a test can lower it
        // without touching the data.
        c.pointCount = 3;
        // The limits equal the first and last x value, so the three rows pass only because both
        // ends are inclusive.
        c.xMin = 20;
        c.xMax = 20000;
        c.showCurve1 = s1;
        c.showCurve2 = s2;
        c.showCurve3 = s3;
        return c;
    }
};

struct VisibilityCase {
    bool show1, show2, show3;
    const char* separator;
    const char* middleRow;  // the row of x = 1000
};

class TextRowsTest : public ::testing::TestWithParam<VisibilityCase> {};

TEST_P(TextRowsTest, ColumnsFollowCurveVisibility)
{
    const VisibilityCase& p = GetParam();
    Fixture f;
    const std::string rows = FormatDiagramTextRows(f.Columns(p.show1, p.show2, p.show3), p.separator);
    // Three rows, each ended by CR LF; the middle one (x = 1000) is checked whole.
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Each step skips the two characters of the row end. After the last match, at is the position
    // behind it, which equals the text length only if the final row was terminated too.
    for (std::size_t end; (end = rows.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(rows.substr(at, end - at));
    EXPECT_EQ(at, rows.size()) << "text after the last CR LF";
    // Stops the test before lines[1] is read from a list that is too short.
    ASSERT_EQ(lines.size(), 3u) << rows;
    EXPECT_EQ(lines[1], p.middleRow);
}

// Columns keep the order 1, 2, 3, and a hidden curve leaves no gap. With no curve shown, only x
// remains, without a separator behind it.
INSTANTIATE_TEST_SUITE_P(
    Visibility, TextRowsTest,
    ::testing::Values(
        VisibilityCase{true, false, false, ",", "1000.00,-23.45"},
        VisibilityCase{true, true, false, ",", "1000.00,-23.45,-30.12"},
        VisibilityCase{false, true, false, ",", "1000.00,-30.12"},
        VisibilityCase{true, false, true, ",", "1000.00,-23.45,-5.00"},
        VisibilityCase{true, true, true, ",", "1000.00,-23.45,-30.12,-5.00"},
        VisibilityCase{false, false, false, ",", "1000.00"},
        VisibilityCase{true, true, false, "\\t", "1000.00\t-23.45\t-30.12"},
        VisibilityCase{true, true, false, ";", "1000.00;-23.45;-30.12"}));

TEST(TextRows, NewlineSeparatorPutsEveryValueOnItsOwnLine)
{
    Fixture f;
    const std::string rows = FormatDiagramTextRows(f.Columns(true, true, false), "\\n");
    // The separator equals the row end here, so three rows of three values become nine lines with
    // no mark between the rows.
    EXPECT_EQ(rows,
              "20.00\r\n-10.00\r\n-11.00\r\n"
              "1000.00\r\n-23.45\r\n-30.12\r\n"
              "20000.00\r\n-80.50\r\n-81.25\r\n");
}

TEST(TextRows, EmptyCurve3EntriesAreWrittenAsTheyStand)
{
    Fixture f;
    const std::string rows = FormatDiagramTextRows(f.Columns(true, false, true), ",");
    // The large negative entry gets its column like an ordinary number. It is neither left blank
    // nor does it drop the row.
    EXPECT_NE(rows.find("20000.00,-80.50,-10000000.00\r\n"), std::string::npos) << rows;
}

TEST(TextRows, OnlyRowsInsideTheXRangeInclusive)
{
    // 99.9 and 1000.1 lie just outside the limits and 100 and 1000 exactly on them, so both a
    // strict comparison and one on rounded values would be caught.
    std::vector<float> x{0.0f, 50.0f, 99.9f, 100.0f, 500.0f, 1000.0f, 1000.1f, 2000.0f};
    std::vector<float> v(x.size(), 1.0f);
    DiagramTextColumns c;
    c.x = x;
    // No visibility flag is set in this test, and the expected rows hold a single value: by
    // default only one curve is shown.
    c.curve1 = c.curve2 = c.curve3 = v;
    c.pointCount = int(x.size());
    c.xMin = 100;
    c.xMax = 1000;
    EXPECT_EQ(FormatDiagramTextRows(c, ","), "100.00,1.00\r\n500.00,1.00\r\n1000.00,1.00\r\n");
}

TEST(TextRows, OnlyThePointsInUse)
{
    Fixture f;
    DiagramTextColumns c = f.Columns(true, false, false);
    // The third point lies inside the x range but past the count, so it must not be written.
    c.pointCount = 2;
    EXPECT_EQ(FormatDiagramTextRows(c, ","), "20.00,-10.00\r\n1000.00,-23.45\r\n");
    c.pointCount = 0;
    EXPECT_EQ(FormatDiagramTextRows(c, ","), "");
}

TEST(TextFile, WritesBytesAndReplacesALongerFile)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("values.txt");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The new text has 11 bytes. Without truncation, 989 of these would remain behind it. The
        // inner block closes the file, so the bytes are on disk before the next write.
        old.write(QByteArray(1000, 'x'));
    }
    ASSERT_EQ(WriteDiagramTextFile(path.toStdString(), "1.00,2.00\r\n"), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("1.00,2.00\r\n"));
}

TEST(TextFile, NonAsciiFileName)
{
    QTemporaryDir dir;
    // The path is passed on as UTF-8, and Qt then looks for the same name, so a wrong conversion
    // would create a file under another name.
    const QString path = QDir(dir.path()).filePath(QString::fromUtf8("Messung äöü.txt"));
    ASSERT_EQ(WriteDiagramTextFile(path.toStdString(), "x"), 0);
    EXPECT_TRUE(QFile::exists(path));
}

TEST(TextFile, FailuresGiveTheSystemCode)
{
    QTemporaryDir dir;
    EXPECT_EQ(WriteDiagramTextFile(QDir(dir.path()).filePath("missing/v.txt").toStdString(), "x"),
              ENOENT);
    // The path names an existing folder, which opens for reading but not for writing, hence a
    // different code from the missing parent above.
    EXPECT_EQ(WriteDiagramTextFile(dir.path().toStdString(), "x"), EISDIR);
    // A full device: the write or the close reports it.
    if (QFile::exists("/dev/full"))
        EXPECT_EQ(WriteDiagramTextFile("/dev/full", std::string(100000, 'x')), ENOSPC);
}

}  // namespace
