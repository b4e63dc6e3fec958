// Breaking the status text into lines of a given width.
#include "diagram/status_lines.h"

namespace {

// How good a break at the space at position i is: 4 after a separator, 3 before a word that begins
// with a letter, 2 at another space, 1 before a unit ("dB", "Hz", "%"), which stays with its
// number unless nothing else fits; 0 no break.
int BreakQuality(const QString& text, int i)
{
    if (text[i] != QLatin1Char(' '))
        return 0;
    int before = i;
    while (before > 0 && text[before - 1] == QLatin1Char(' '))
        --before;
    if (before > 0 && text[before - 1] == QLatin1Char('|'))
        return 4;
    int after = i;
    while (after < text.size() && text[after] == QLatin1Char(' '))
        ++after;
    if (after < text.size() && text[after] == QLatin1Char('|'))
        return 1;  // keep a separator at the end of its line, not at the start of the next
    const QString word = text.mid(after, 2);
    if (word == QLatin1String("dB") || word == QLatin1String("Hz") || word.startsWith(QLatin1Char('%')))
        return 1;
    if (after < text.size() && text[after].isLetter())
        return 3;
    return 2;
}

}  // namespace

QStringList WrapStatusText(const QString& text, const QFontMetrics& fm, int width)
{
    QStringList lines;
    int start = 0;
    const int n = static_cast<int>(text.size());
    while (true) {
        const QString rest = text.mid(start);
        if (fm.horizontalAdvance(rest) <= width || width <= 0) {
            lines << rest;
            return lines;
        }
        // The longest line that fits for each quality of break; take the best quality found.
        int best[5] = {-1, -1, -1, -1, -1};
        for (int i = start + 1; i < n; ++i) {
            const int q = BreakQuality(text, i);
            if (q == 0 || text[i - 1] == QLatin1Char(' '))
                continue;  // break at the first space of a run
            if (fm.horizontalAdvance(text.mid(start, i - start)) > width)
                break;
            best[q] = i;
        }
        int end = -1;
        for (int q = 4; q >= 1 && end < 0; --q)
            end = best[q];
        if (end < 0) {
            // One word wider than the line: cut it where it stops fitting (at least one character).
            end = start + 1;
            while (end < n && text[end] != QLatin1Char(' ') &&
                   fm.horizontalAdvance(text.mid(start, end + 1 - start)) <= width)
                ++end;
            lines << text.mid(start, end - start);
            start = end;
        } else {
            lines << text.mid(start, end - start);
            start = end;
        }
        while (start < n && text[start] == QLatin1Char(' '))
            ++start;
        if (start >= n)
            return lines;
    }
}
