// Where the printed diagram goes on the page, in printer pixels, and the block of printer
// information that printing adds to the feature log.
#pragma once

#include <string>
#include <vector>

struct PrintPageGeometry {
    int dpi = 0;           // the printer's vertical resolution
    int fontSize = 0;      // text size of the print bitmap: (dpi / 75) * 2
    int pageWidth = 0;     // the printer's page as reported
    int pageHeight = 0;
    int x0 = 0, y0 = 0;    // top left corner of the picture
    int width = 0;         // printable width and height of the picture
    int height = 0;
    int bitmapWidth = 0;   // the print bitmap is drawn 4 times enlarged: width / 4, height / 4
    int bitmapHeight = 0;
};

// Portrait: the picture takes the upper half of the page, 2/3 inch from the left, 1/2 inch from
// the top and 1/4 inch short of the right edge. Landscape: full width, 2/3 inch off top and
// bottom. All divisions truncate.
PrintPageGeometry ComputePrintPageGeometry(int dpi, int pageWidth, int pageHeight, bool landscape);

// What the printer reports besides the geometry.
struct PrinterFacts {
    std::string name;
    int numColors = 0;
    int bitsPerPixel = 0;
    int planes = 1;
};

// The feature-log block: an empty line, then one "label: value" line each for the printer, its
// resolution, colours, bits, planes, the page and the picture geometry.
std::vector<std::string> PrinterInfoLines(const PrinterFacts& printer, const PrintPageGeometry& g);
