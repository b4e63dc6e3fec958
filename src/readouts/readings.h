// The readings of one finished spectrum per channel, taken from the very functions the diagram's
// status line uses (band level, THD+N, harmonic breakdown), so the panel and the status line
// always show the same figures; and the panel's copy text.
#pragma once

#include <QString>

#include <array>

struct ChannelReadings {
    bool measured = false;        // the channel was measured (its box on the first tab checked)
    double levelDb = -192.0;      // band level in the chosen unit (the status line's "Level")
    bool fundamentalFound = false;
    double fundamentalHz = 0.0;   // the fundamental's measured frequency (centre of its lobe)
    bool leakage = false;         // THD+N is decided by the window's leakage, not the signal
    double thdnDb = -192.0, thdnPercent = 0.0;  // the status line's THD+N
    double sinadDb = 0.0;         // -THD+N: all power over the power outside the notch
    bool breakdownValid = false;  // the harmonic breakdown found its fundamental
    double thdDb = -192.0, thdPercent = 0.0;
    // H2 .. H5 in dB relative to the fundamental; counted false above half the rate or the band.
    std::array<double, 4> harmonicDb{{-192.0, -192.0, -192.0, -192.0}};
    std::array<bool, 4> counted{};
};

struct SpectrumReadings {
    ChannelReadings left, right;
    QString unitText;  // "dbFS", "dbV", ...
};

// Readings of one spectrum (N/2 linear magnitudes, Analysis() set up for it as the analyzer sets
// it before the status line). unitOffsetDb is the status line's unit offset. Analysis() is left
// as it was found (the automatic fundamental search writes into it).
ChannelReadings ReadChannel(const float* spectrum, double unitOffsetDb);

// Both channels; a channel not measured (null spectrum or its flag off) reads nothing.
SpectrumReadings ReadSpectrum(const float* left, const float* right, bool leftOn, bool rightOn,
                              const QString& unitText, double unitOffsetDb);

// The figures as the panel shows them, "." as decimal point; "-" where nothing was measured.
QString FormatLevel(const ChannelReadings& c, const QString& unitText);
QString FormatFrequency(const ChannelReadings& c);  // two decimals and " Hz"
QString FormatThdn(const ChannelReadings& c, char language);  // dB and %, or the leakage text
QString FormatThd(const ChannelReadings& c);
QString FormatSinad(const ChannelReadings& c);
QString FormatHarmonic(const ChannelReadings& c, int order);  // order 2 .. 5

// The panel as text for the clipboard: a header line and one line per quantity with both
// channels, tab-separated, in the language 'D' or 'E'.
QString ReadingsText(const SpectrumReadings& r, char language);
