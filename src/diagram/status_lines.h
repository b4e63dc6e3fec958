// The diagram's status text broken into lines that fit a width, for the window's status field and
// for the pictures and prints.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStringList>

// Lines of text, each at most width pixels wide in fm where a break allows it. Breaks come after
// a "|" separator first, then at a space before a word that begins with a letter (so "H2 -60.0"
// or "-59.6 dB" stay together), then at any space; a single word wider than width is cut. Spaces
// at a break are dropped; everything else of the text is kept in order. An empty text is one empty
// line.
QStringList WrapStatusText(const QString& text, const QFontMetrics& fm, int width);
