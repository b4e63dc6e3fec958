// Print page geometry and the printer information block.
#include "diagram/diagram_output_page.h"

#include <gtest/gtest.h>

namespace {

struct PageCase {
    int dpi, pageWidth, pageHeight;
    bool landscape;
    int fs, x0, y0, w, h, bw, bh;
};

class PageGeometryTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageGeometryTest, PlaceAndSize)
{
    const PageCase& c = GetParam();
    const PrintPageGeometry g = ComputePrintPageGeometry(c.dpi, c.pageWidth, c.pageHeight, c.landscape);
    EXPECT_EQ(g.fontSize, c.fs);
    EXPECT_EQ(g.x0, c.x0);
    EXPECT_EQ(g.y0, c.y0);
    EXPECT_EQ(g.width, c.w);
    EXPECT_EQ(g.height, c.h);
    EXPECT_EQ(g.bitmapWidth, c.bw);
    EXPECT_EQ(g.bitmapHeight, c.bh);
    EXPECT_EQ(g.pageWidth, c.pageWidth);
    EXPECT_EQ(g.pageHeight, c.pageHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageGeometryTest,
    ::testing::Values(
        // A4 at 600 dpi, portrait: upper half, 2/3 inch left, 1/2 inch top, 1/4 inch right.
        PageCase{600, 4960, 7016, false, 16, 400, 300, 4410, 3508, 1102, 877},
        // A4 at 300 dpi.
        PageCase{300, 2480, 3508, false, 8, 200, 150, 2205, 1754, 551, 438},
        // Landscape: full width, 2/3 inch off top and bottom.
        PageCase{600, 7016, 4960, true, 16, 0, 400, 7016, 4160, 1754, 1040},
        // Truncating divisions: 1/2 of 7015, dpi/75 before doubling.
        PageCase{599, 4960, 7015, false, 14, 399, 299, 4412, 3507, 1103, 876},
        // Below 75 dpi the text size is 0.
        PageCase{72, 595, 842, false, 0, 48, 36, 529, 421, 132, 105}));

TEST(PrinterInfo, BlockOfLabelledValues)
{
    PrinterFacts p{"Laser 5", 2, 24, 1};
    const auto lines = PrinterInfoLines(p, ComputePrintPageGeometry(600, 4960, 7016, false));
    const std::vector<std::string> expected{
        "",
        "Printer      : Laser 5",
        "Auflösung DPI: 600",
        "NUMCOLORS    : 2",
        "BITSPIXEL    : 24",
        "PLANES       : 1",
        "Seitenbreite : 4960",
        "Seitenhöhe   : 7016",
        "Druckreite   : 4410",
        "Druckhöhe    : 3508",
        "Druck x0     : 400",
        "Druck y0     : 300",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace
