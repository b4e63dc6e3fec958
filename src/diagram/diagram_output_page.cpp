// Print page arithmetic and the printer information block.
#include "diagram/diagram_output_page.h"

// Derives the picture's rectangle on the page from resolution and page size in integer arithmetic,
// then formats such figures as log lines; neither function keeps state or checks its input.
PrintPageGeometry ComputePrintPageGeometry(int dpi, int pageWidth, int pageHeight, bool landscape)
{
    PrintPageGeometry g;
    g.dpi = dpi;
    // The division comes first, so 600 dpi gives 16, 100 dpi gives 2 and a value under 75 gives 0.
    g.fontSize = (dpi / 75) * 2;
    g.pageWidth = pageWidth;
    g.pageHeight = pageHeight;
    g.width = pageWidth;
    g.height = pageHeight;
    if (!landscape) {
        g.x0 = dpi * 2 / 3;
        g.y0 = dpi / 2;
        // At 600 dpi on a page 4800 wide this is 4800 - 400 - 150 = 4250, and the bitmap width
        // becomes 1062.
        g.width = pageWidth - g.x0 - dpi / 4;
        g.height = pageHeight / 2;
    } else {
        g.x0 = 0;
        g.y0 = dpi * 2 / 3;
        g.height = pageHeight - 2 * g.y0;
    }
    g.bitmapWidth = g.width / 4;
    g.bitmapHeight = g.height / 4;
    return g;
}

std::vector<std::string> PrinterInfoLines(const PrinterFacts& p, const PrintPageGeometry& g)
{
    auto n = [](int v) { return std::to_string(v); };
    return {
        "",
        "Printer      : " + p.name,
        "Auflösung DPI: " + n(g.dpi),
        "NUMCOLORS    : " + n(p.numColors),
        "BITSPIXEL    : " + n(p.bitsPerPixel),
        "PLANES       : " + n(p.planes),
        "Seitenbreite : " + n(g.pageWidth),
        "Seitenhöhe   : " + n(g.pageHeight),
        "Druckreite   : " + n(g.width),
        "Druckhöhe    : " + n(g.height),
        "Druck x0     : " + n(g.x0),
        "Druck y0     : " + n(g.y0),
    };
}
