// Breaking the status text into lines: every line fits, separators are the first breaks, a number
// stays with its label and unit, nothing but the spaces at a break is lost.
#include "diagram/status_lines.h"

#include <QFont>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

QFontMetrics Metrics()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    return QFontMetrics(font);
}

TEST(StatusLines, BreakAfterSeparatorsFirstAndKeepNumbersWithTheirNames)
{
    const QFontMetrics fm = Metrics();
    const QString text = QStringLiteral("THD+N:  le 1001Hz -59.6dB |  ri  no fundamental wave |   Filter: none ||  le H2 -60.0 "
                                        "H3 -70.1 H4 -101.3 H5 -90.0 THD -59.6 dB 0.1051 % noise -85.3 dB");
    const struct {
        int width;
        int minLines;
    } cases[] = {{4000, 1}, {450, 2}, {250, 3}, {120, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const QStringList lines = WrapStatusText(text, fm, c.width);
        EXPECT_GE(lines.size(), c.minLines);
        QString joined;
        for (const QString& line : lines) {
            EXPECT_LE(fm.horizontalAdvance(line), c.width) << line.toStdString();
            EXPECT_FALSE(line.startsWith(QLatin1Char(' ')) || line.endsWith(QLatin1Char(' '))) << line.toStdString();
            // A name is never parted from the number after it, a number never from its unit.
            EXPECT_FALSE(line.endsWith(QLatin1String("H2")) || line.endsWith(QLatin1String("THD")) ||
                         line.startsWith(QLatin1String("dB")) || line.startsWith(QLatin1Char('%')))
                << line.toStdString();
            joined += line;
        }
        QString spaceless = text;
        EXPECT_EQ(joined.remove(QLatin1Char(' ')), spaceless.remove(QLatin1Char(' ')));
    }
    // Where a separator's break fits, the line ends at it.
    const QStringList lines = WrapStatusText(text, fm, 450);
    EXPECT_TRUE(lines[0].endsWith(QLatin1Char('|'))) << lines[0].toStdString();
}

TEST(StatusLines, ShortEmptyAndUnbreakableTexts)
{
    const QFontMetrics fm = Metrics();
    EXPECT_EQ(WrapStatusText(QString(), fm, 100), QStringList{QString()});
    EXPECT_EQ(WrapStatusText(QStringLiteral("Level: -20 dB"), fm, 400), QStringList{QStringLiteral("Level: -20 dB")});
    // One word wider than the line is cut where it stops fitting; no width at all keeps one line.
    const QString word(60, QLatin1Char('W'));
    const QStringList cut = WrapStatusText(word, fm, 100);
    EXPECT_GT(cut.size(), 1);
    EXPECT_EQ(cut.join(QString()), word);
    for (const QString& line : cut)
        EXPECT_LE(fm.horizontalAdvance(line), 100);
    EXPECT_EQ(WrapStatusText(word, fm, 0), QStringList{word});
}

}  // namespace
