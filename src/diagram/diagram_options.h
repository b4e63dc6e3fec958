// The diagram's options record: what the options dialog edits and the diagram applies as a whole.
// Colours are kept as 0x00BBGGRR values (red in the low byte), the form the configuration file
// stores them in; ColorFromRef / RefFromColor convert to and from QColor.
#pragma once

#include <QColor>

#include <cstdint>
#include <string>

using ColorRef = uint32_t;  // 0x00BBGGRR

// Built-in colours.
constexpr ColorRef kColBlack = 0x000000;
constexpr ColorRef kColAqua = 0xFFFF00;    // 16776960
constexpr ColorRef kColYellow = 0x00FFFF;  // 65535
constexpr ColorRef kColRed = 0x0000FF;     // 255
constexpr ColorRef kColBlue = 0xFF0000;    // 16711680
constexpr ColorRef kColGreen = 0x008000;   // 32768
constexpr ColorRef kColSilver = 0xC0C0C0;  // 12632256
constexpr ColorRef kColGray = 0x808080;    // frame
constexpr ColorRef kColWhite = 0xFFFFFF;
constexpr ColorRef kColOlive = 0x008080;   // watermark

inline QColor ColorFromRef(ColorRef c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

inline ColorRef RefFromColor(const QColor& c)
{
    return ColorRef(c.red()) | (ColorRef(c.green()) << 8) | (ColorRef(c.blue()) << 16);
}

// Values at creation, before the stored settings are read.
struct TDiagramOptions {
    bool PeakK1 = false;              // curve 3 holds the maximum of curve 1
    bool PeakK2 = false;              // curve 3 holds the maximum of curve 2
    bool ResetPeakRequested = false;  // set by the dialog's reset button, consumed by ApplyOptions
    bool ShowCurve1 = true;           // curve 1 drawn and exported
    bool ShowCurve2 = false;          // curve 2 drawn and exported
    bool MeasureFrequency = false;    // cursor mode "Frequenz"
    bool MeasureLevel = true;         // cursor mode "Pegel"
    bool MeasureSlope = false;        // cursor mode "Flanken"
    bool YStepAuto = true;            // y spin buttons step automatically, else by YStep
    bool XLog = true;                 // logarithmic x axis
    int32_t DiffMode = 0;             // 0 none, 1 curve1-curve2, 2 curve2-curve1, 3 sum
    float YStep = 5.0f;               // manual step of the y spin buttons
    float YMinSetting = 0.0f;         // copies of the ranges for the dialog; the diagram keeps
    float YMaxSetting = 0.0f;         // them equal to its ranges after every layout, and takes
    int32_t XMinSetting = 0;          // them back in ApplyOptions
    int32_t XMaxSetting = 0;
    ColorRef ColCur = kColBlack;      // cursor lines
    ColorRef ColDia = kColAqua;       // plot background
    ColorRef ColGrid = kColYellow;    // grid lines
    ColorRef ColLine1 = kColRed;      // curve 1 and left-axis labels
    ColorRef ColLine2 = kColBlue;     // curve 2 and right-axis labels
    ColorRef ColLine3 = kColGreen;    // curve 3
    ColorRef ColMargin = kColSilver;  // margins, window background, comment and status lines
    ColorRef ColText = kColBlack;     // x labels, captions, status text
    std::string Separator = ",";      // field separator of the text export, up to 255 characters
};
