// The device test's HTML report: the table of figures with their standards, the run's details
// and the curves drawn by a diagram window of its own (never shown) into inline SVG.
#include "device_test/device_test_report.h"

#include "diagram/diagram_window.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// One size for the window, the SVG's size, its view box and the rendering, so that a unit in the
// picture equals one pixel.
constexpr QSize kPictureSize(640, 360);
// The level axis runs over the level played plus 100 dB: the diagram draws an axis of positive
// values only (40 stands for -60 dBFS, 100 for full scale).
constexpr double kLevelAxisShift = 100.0;

// Any language other than 'D' gives English. The literals hold umlauts and dashes and are decoded
// as UTF-8, so the source has to be stored and compiled as UTF-8.
QString Pick(char language, const char* german, const char* english)
{
    return QString::fromUtf8(language == 'D' ? german : english);
}

// For text that goes into the HTML as content, such as device and file names, in which < or &
// would otherwise be read as markup.
QString Escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// QString::number ignores the locale, so the decimal separator is a point in the German report
// too.
QString Fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// The dash marks a channel without a reading; the note below the table explains it with the same
// words in both languages.
QString Value(const std::optional<double>& v, int decimals = 1)
{
    return v ? Fixed(*v, decimals) : QStringLiteral("–");
}

// Empty means that the response has no such corner within the range, hence a text instead of a
// dash. From 1000 Hz on the value is in kHz: 63.46 gives "63.5 Hz" and 1500 gives "1.50 kHz". The
// choice is made before rounding, so 999.96 still reads "1000.0 Hz".
QString Frequency(const std::optional<double>& f, char language)
{
    if (!f)
        return Pick(language, "außerhalb 20 Hz – 20 kHz", "beyond 20 Hz – 20 kHz");
    return *f >= 1000.0 ? Fixed(*f / 1000.0, 2) + QStringLiteral(" kHz") : Fixed(*f, 1) + QStringLiteral(" Hz");
}

// ---- pictures -------------------------------------------------------------------------------

struct Curves {
    QString title, xCaption, yCaption;
    bool xLog = true;
    // Rising values, parallel by index to first and second: DrawSvg takes the axis ends from the
    // first and the last of them.
    std::vector<double> x;
    // An empty entry is a point without a reading. It keeps its place, so the indices of the two
    // curves do not shift against x.
    std::vector<std::optional<double>> first, second;  // curve 1 and curve 2
};

// The diagram window of the report: reads its colours and fonts from a copy of the settings, so
// that the copy takes what its destruction writes.
class ReportDiagram {
public:
    // Without a temporary directory no window is made: get() then returns null and DrawSvg gives
    // an empty picture, while the rest of the report is still written.
    explicit ReportDiagram(const std::string& configFile)
    {
        if (!dir_.isValid())
            return;
        const QString copy = QDir(dir_.path()).filePath(QStringLiteral("zvt14a.cfg"));
        // With no settings file named, or when copying fails, the window is given a path at which
        // no file exists.
        if (!configFile.empty())
            QFile::copy(QString::fromStdString(configFile), copy);
        diagram_ = std::make_unique<TDiagramm>(copy.toStdString());
        // Lets the widget be laid out and painted without appearing on the screen.
        diagram_->setAttribute(Qt::WA_DontShowOnScreen);
        diagram_->resize(kPictureSize);
    }
    // The window stays owned by this object; the pointer must not be used after it is gone.
    TDiagramm* get() const { return diagram_.get(); }

private:
    // Declared before diagram_ on purpose: members are destroyed in reverse order, so the window
    // goes first and can still write its settings into the directory, which is removed afterwards.
    QTemporaryDir dir_;
    std::unique_ptr<TDiagramm> diagram_;
};

// Sets up a hidden diagram window for the curves, feeds it the points and renders it into an SVG
// held in memory. It returns an empty string when there are fewer than two points, no reading at
// all, or a step of the drawing fails; the report then leaves that picture out.
QString DrawSvg(const Curves& c, const DeviceTestReportInfo& info)
{
    // The shortest of the three columns decides, so no index runs past the end of one of them.
    const std::size_t n = std::min({c.x.size(), c.first.size(), c.second.size()});
    if (n < 2)
        return {};
    ReportDiagram holder(info.configFile);
    TDiagramm* d = holder.get();
    if (!d)
        return {};
    d->SetLanguage(info.language);
    // The start values are the wrong way round: if lo is still above hi after the loop, no point
    // had a reading and there is no range to draw.
    double lo = 1e300, hi = -1e300;
    // Both curves share one axis, so both go into the range. Values at the -192 dB floor are left
    // out, as a single one would squeeze the real curve into a narrow strip.
    for (std::size_t i = 0; i < n; ++i)
        for (const auto& v : {c.first[i], c.second[i]})
            if (v && *v > -192.0) {
                lo = std::min(lo, *v);
                hi = std::max(hi, *v);
            }
    if (lo > hi)
        return {};
    // Whole steps of 5 dB round the values, at least 10 dB.
    float yMax = static_cast<float>(std::ceil((hi + 1.0) / 5.0) * 5.0);
    // The margin of 1 dB keeps a curve off the frame: readings from -97.4 to -3.2 dB give
    // floor(-98.4 / 5) · 5 = -100 and ceil(-2.2 / 5) · 5 = 0.
    float yMin = static_cast<float>(std::floor((lo - 1.0) / 5.0) * 5.0);
    // Takes effect on flat curves: readings that all lie at -1 dB give 0 and -5, and the lower end
    // is then moved to -10.
    if (yMax - yMin < 10.0f)
        yMin = yMax - 10.0f;
    // Starts from the window's own options and overrides those the picture depends on, so the
    // remaining ones keep the values the window had.
    TDiagramOptions o = d->Options();
    o.XLog = c.xLog;
    o.PeakK1 = o.PeakK2 = false;
    o.DiffMode = 0;
    // The axis ends are whole numbers, rounded outwards so that the first and last points stay
    // inside: 19.7 gives 19.
    const int xMin = static_cast<int>(std::floor(c.x.front())), xMax = static_cast<int>(std::ceil(c.x[n - 1]));
    o.XMinSetting = xMin;
    o.XMaxSetting = xMax;
    o.YMinSetting = yMin;
    o.YMaxSetting = yMax;
    d->ApplyOptions(o);
    d->ShowCurves(true, true);
    d->ShowAxes(true, false);
    d->SetLeftCaption(c.yCaption);
    d->SetXCaption(c.xCaption);
    d->SetYRange(yMin, yMax);
    d->SetXRange(xMin, xMax);
    // Takes the index of the last point, not the count: n points run from 0 to n - 1, the same
    // indices the loop below passes to SetPoint.
    d->InitDiagram(c.title, static_cast<int>(n) - 1, yMax, yMin, xMax, xMin);
    d->SetYRange(yMin, yMax);
    for (std::size_t i = 0; i < n; ++i) {
        // A point without a reading lies at the floor of the readings (drawn at the bottom).
        const float values[2] = {static_cast<float>(c.first[i].value_or(-192.0)),
                                 static_cast<float>(c.second[i].value_or(-192.0))};
        d->SetPoint(values, 2, static_cast<float>(c.x[i]), static_cast<int>(i));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The generator writes to the buffer, and the buffer into bytes, so these have to outlive the
    // painting.
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(kPictureSize);
    svg.setViewBox(QRect(QPoint(0, 0), kPictureSize));
    svg.setResolution(96);
    svg.setTitle(c.title);
    QPainter painter;
    if (!painter.begin(&svg))
        return {};
    const bool drawn = d->RenderToPainter(painter, kPictureSize, DiagramFontSize, true);
    // The generator completes the document when painting ends, so bytes must not be read before
    // this call.
    painter.end();
    if (!drawn)
        return {};
    QString text = QString::fromUtf8(bytes);
    // Inline in HTML the document starts at its <svg> element.
    const qsizetype start = text.indexOf(QStringLiteral("<svg"));
    // Cuts off the XML declaration and document type in front of the element, which do not belong
    // inside an HTML body. If no element is found, the picture counts as failed.
    return start >= 0 ? text.mid(start) : QString();
}

// Turns one channel of the response into a column for DrawSvg. A response point has no empty
// state; a level at or below -192 dB stands for a missing reading and becomes empty here.
std::vector<std::optional<double>> Column(const std::vector<ResponsePoint>& points, bool right)
{
    std::vector<std::optional<double>> v;
    for (const ResponsePoint& p : points)
        v.push_back((right ? p.right : p.left) > -192.0 ? std::optional<double>(right ? p.right : p.left) : std::nullopt);
    return v;
}

// The curve points carry optional values already, so these pass through unchanged.
std::vector<std::optional<double>> Column(const std::vector<FigureCurvePoint>& points, bool right)
{
    std::vector<std::optional<double>> v;
    for (const FigureCurvePoint& p : points)
        v.push_back(right ? p.value.right : p.value.left);
    return v;
}

// The earlier run's values at this run's x (the nearest of its points within 2 %, else none).
template <typename Point>
std::vector<std::optional<double>> Matched(const std::vector<double>& x, const std::vector<Point>& earlier,
                                           const std::function<double(const Point&)>& xOf,
                                           const std::function<std::optional<double>(const Point&)>& valueOf)
{
    // The result has one entry per x, in the same order. The tolerance is 2 % of x, but at least
    // 0.02: at 1000 the points 985 and 1010 both qualify and 1010 wins, being nearer. Of two
    // equally near points the first is kept. An entry is also empty when the nearest point itself
    // has no reading.
    std::vector<std::optional<double>> v;
    for (double at : x) {
        std::optional<double> found;
        double best = 1e300;
        for (const Point& p : earlier) {
            const double d = std::fabs(xOf(p) - at);
            if (d < best && d <= 0.02 * std::max(1.0, std::fabs(at))) {
                best = d;
                found = valueOf(p);
            }
        }
        v.push_back(found);
    }
    return v;
}

// The earlier run's right channel at the frequencies x: its own point within 2 %, else the
// straight line over log frequency between the two points round it (each run measures extra
// points round its own corners, so the two runs' points need not coincide).
std::vector<std::optional<double>> Interpolated(const std::vector<double>& x, const std::vector<ResponsePoint>& earlier)
{
    const auto level = [](const ResponsePoint& q) {
        return q.right > -192.0 ? std::optional<double>(q.right) : std::nullopt;
    };
    // Point is named explicitly because it cannot be deduced from a lambda passed for a
    // std::function parameter.
    std::vector<std::optional<double>> v = Matched<ResponsePoint>(
        x, earlier, [](const ResponsePoint& q) { return q.frequency; }, level);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // A point matched directly keeps its own reading, and the logarithm below needs a positive
        // x.
        if (v[i] || x[i] <= 0.0)
            continue;
        for (std::size_t k = 0; k + 1 < earlier.size(); ++k) {
            const ResponsePoint &a = earlier[k], &b = earlier[k + 1];
            // Both neighbours need a reading, otherwise the gap stays open. Frequencies beyond the
            // earlier run's range lie between no two points and stay empty, so nothing is
            // extrapolated.
            if (a.frequency > 0.0 && a.frequency < x[i] && x[i] < b.frequency && level(a) && level(b)) {
                // The share of the way on the logarithmic axis: 200 Hz between 100 Hz at -1 dB and
                // 400 Hz at -3 dB gives log 2 / log 4 = 0.5, hence -2 dB.
                const double t = std::log(x[i] / a.frequency) / std::log(b.frequency / a.frequency);
                v[i] = a.right + t * (b.right - a.right);
                break;
            }
        }
    }
    return v;
}

}  // namespace

// Draws a picture for each measured curve and leaves the others empty. The diagram is fed two
// curves, so without an earlier run they show left and right; with one they show the right channel
// of both runs, and the left channel is not drawn.
DeviceTestPictures DrawDeviceTestPictures(const DeviceTestFigures& f, const DeviceTestReportInfo& info,
                                          const EarlierDeviceTest* earlier)
{
    const char l = info.language;
    DeviceTestPictures p;
    const QString freq = Pick(l, "Frequenz [Hz]", "Frequency [Hz]");
    if (f.response && !f.responseFigures.points.empty()) {
        Curves c{Pick(l, "Frequenzgang: links (1), rechts (2)", "Frequency response: left (1), right (2)"), freq,
                 QStringLiteral("Level [dB FS]"), true, {}, {}, {}};
        for (const ResponsePoint& pt : f.responseFigures.points)
            c.x.push_back(pt.frequency);
        c.first = Column(f.responseFigures.points, false);
        c.second = Column(f.responseFigures.points, true);
        // The earlier run has to have measured the response too; otherwise the picture stays with
        // left and right.
        if (earlier && earlier->figures.response) {
            // Beside an earlier run: the right channel now (1) and then (2).
            c.title = Pick(l, "Frequenzgang rechts: jetzt (1), früher (2)", "Frequency response, right: now (1), earlier (2)");
            // Has to come before the next line, which overwrites second: this run's right channel
            // moves to curve 1 and makes room for the earlier one.
            c.first = c.second;
            c.second = Interpolated(c.x, earlier->figures.responseFigures.points);
        }
        p.response = DrawSvg(c, info);
    }
    // Shared by both THD+N curves; before is null when there is nothing to compare with. The
    // earlier points are matched by x without interpolation, so a point the earlier run did not
    // measure nearby is left without a reading.
    auto curve = [&](const std::vector<FigureCurvePoint>& points, const std::vector<FigureCurvePoint>* before,
                     const QString& title, const QString& titleBeside, const QString& xCaption, bool xLog) {
        Curves c{title, xCaption, QStringLiteral("THD+N [dB]"), xLog, {}, {}, {}};
        for (const FigureCurvePoint& pt : points)
            c.x.push_back(pt.x);
        c.first = Column(points, false);
        c.second = Column(points, true);
        if (before) {
            c.title = titleBeside;
            c.first = c.second;
            c.second = Matched<FigureCurvePoint>(
                c.x, *before, [](const FigureCurvePoint& q) { return q.x; },
                [](const FigureCurvePoint& q) { return q.value.right; });
        }
        return DrawSvg(c, info);
    };
    const bool beside = earlier && earlier->figures.curves;
    if (f.curves) {
        // Works on copies, so the figures keep their levels in dBFS; this run's x of -60 becomes
        // 40.
        std::vector<FigureCurvePoint> shifted = f.thdnOverLevel, before;
        for (FigureCurvePoint& q : shifted)
            q.x += kLevelAxisShift;
        if (beside) {
            // The earlier run needs the same shift, because Matched compares the x of both runs
            // directly. On the shifted scale its 2 % mean 0.8 dB at 40 and 2 dB at 100.
            before = earlier->figures.thdnOverLevel;
            for (FigureCurvePoint& q : before)
                q.x += kLevelAxisShift;
        }
        p.thdnOverLevel = curve(shifted, beside ? &before : nullptr,
                                Pick(l, "THD+N über dem Pegel (997 Hz): links (1), rechts (2)",
                                     "THD+N over level (997 Hz): left (1), right (2)"),
                                Pick(l, "THD+N über dem Pegel, rechts: jetzt (1), früher (2)",
                                     "THD+N over level, right: now (1), earlier (2)"),
                                Pick(l, "Pegel [dBFS + 100]", "Level [dBFS + 100]"), false);
        // Frequencies are positive already and need no shift; the axis is logarithmic here, unlike
        // the one for the level.
        p.thdnOverFrequency = curve(f.thdnOverFrequency, beside ? &earlier->figures.thdnOverFrequency : nullptr,
                                    Pick(l, "THD+N über der Frequenz (-1 dBFS): links (1), rechts (2)",
                                         "THD+N over frequency (-1 dBFS): left (1), right (2)"),
                                    Pick(l, "THD+N über der Frequenz, rechts: jetzt (1), früher (2)",
                                         "THD+N over frequency, right: now (1), earlier (2)"),
                                    freq, true);
    }
    return p;
}

namespace {

struct Row {
    // The figure's title also serves as the key by which AddRows finds the row for the earlier
    // run's value.
    QString figure, standard, unit;
    // Finished text, not yet escaped. The earlier fields stay empty when the earlier run lacks the
    // figure, and the table then shows a dash.
    QString left, right, earlierLeft, earlierRight;
    // The value is then in left, and right stays empty.
    bool spans = false;  // one value for both channels
};

// Called first for this run, which creates the rows, then for the earlier run, which fills in the
// rows that exist. A figure measured by the earlier run alone therefore does not appear. Both
// calls need the same language, as rows are found by their translated title.
void AddRows(std::vector<Row>& rows, const DeviceTestFigures& f, char l, bool earlierRun)
{
    // Fills the figures' values of this run (earlierRun false) or of the earlier one.
    std::size_t i = 0;
    auto add = [&](const QString& figure, const QString& standard, const QString& unit, const QString& left,
                   const QString& right, bool spans = false) {
        if (!earlierRun) {
            rows.push_back({figure, standard, unit, left, right, {}, {}, spans});
            return;
        }
        // Both passes go through the figures in the same order, so the search goes on behind the
        // last row found instead of starting over.
        for (; i < rows.size(); ++i)
            if (rows[i].figure == figure) {
                rows[i].earlierLeft = left;
                rows[i].earlierRight = right;
                ++i;
                return;
            }
        // Not found: the value is dropped and the next figure is looked for from the top again,
        // because the cursor has run to the end.
        i = 0;
    };
    const QString aes17 = QStringLiteral("AES17-2020");
    const QString iec = QStringLiteral("IEC 60268-3");
    if (f.response) {
        const ResponseFigures& r = f.responseFigures;
        add(Pick(l, "Frequenzgang: -3-dB-Punkt unten", "Frequency response: lower -3 dB point"), aes17, QString(),
            Frequency(r.left.low3, l), Frequency(r.right.low3, l));
        add(Pick(l, "Frequenzgang: -3-dB-Punkt oben", "Frequency response: upper -3 dB point"), aes17, QString(),
            Frequency(r.left.high3, l), Frequency(r.right.high3, l));
        add(Pick(l, "Frequenzgang: -0,5-dB-Punkt unten", "Frequency response: lower -0.5 dB point"), aes17, QString(),
            Frequency(r.left.low05, l), Frequency(r.right.low05, l));
        add(Pick(l, "Frequenzgang: -0,5-dB-Punkt oben", "Frequency response: upper -0.5 dB point"), aes17, QString(),
            Frequency(r.left.high05, l), Frequency(r.right.high05, l));
        add(Pick(l, "Welligkeit zwischen den -0,5-dB-Punkten", "Ripple between the -0.5 dB points"), aes17,
            QStringLiteral("dB"), Fixed(r.left.ripple, 2), Fixed(r.right.ripple, 2));
    }
    if (f.noise) {
        add(Pick(l, "Rauschpegel unbewertet (20 Hz – 20 kHz)", "Noise level, unweighted (20 Hz – 20 kHz)"), aes17,
            QStringLiteral("dBFS"), Value(f.noiseLevel.left), Value(f.noiseLevel.right));
        add(Pick(l, "Rauschpegel A-bewertet", "Noise level, A-weighted"), aes17 + QStringLiteral(", IEC 61672"),
            QStringLiteral("dBFS"), Value(f.noiseLevelA.left), Value(f.noiseLevelA.right));
    }
    if (f.dynamicRange)
        add(Pick(l, "Dynamikumfang (997 Hz, -60 dBFS, A-bewertet)", "Dynamic range (997 Hz, -60 dBFS, A-weighted)"),
            aes17, QStringLiteral("dB"), Value(f.dynamicRangeDb.left), Value(f.dynamicRangeDb.right));
    // Joins dB and percent in one cell: -60 gives "-60.0 (0.1 %)". Three significant digits
    // instead of fixed decimals keep very small ratios readable.
    auto percent = [](const std::optional<double>& db) {
        return db ? Value(db) + QStringLiteral(" (") + QString::number(DbToPercent(*db), 'g', 3) + QStringLiteral(" %)")
                  : QStringLiteral("–");
    };
    if (f.thd) {
        add(Pick(l, "THD+N (997 Hz, -1 dBFS)", "THD+N (997 Hz, -1 dBFS)"), aes17, QStringLiteral("dB (%)"),
            percent(f.thdn.left), percent(f.thdn.right));
        add(Pick(l, "THD (997 Hz, -1 dBFS, H2 – H9)", "THD (997 Hz, -1 dBFS, H2 – H9)"), iec, QStringLiteral("dB (%)"),
            percent(f.thdDb.left), percent(f.thdDb.right));
    }
    if (f.imd) {
        add(Pick(l, "Intermodulation SMPTE (60 Hz + 7 kHz, 4:1)", "Intermodulation SMPTE (60 Hz + 7 kHz, 4:1)"),
            QStringLiteral("SMPTE RP120, IEC 60268-3"), QStringLiteral("dB (%)"), percent(f.imdSmpte.db.left),
            percent(f.imdSmpte.db.right));
        // The tones played are part of the title: 19000 and 20000 Hz read "(19 + 20 kHz)". An
        // earlier run with another pair thus has a different title, and its value is not set
        // beside this one.
        add(Pick(l, "Intermodulation CCIF (Differenzton)", "Intermodulation CCIF (difference frequency)") +
                QStringLiteral(" (%1 + %2 kHz)").arg(f.imdCcif.first / 1000.0).arg(f.imdCcif.second / 1000.0),
            iec, QStringLiteral("dB (%)"), percent(f.imdCcif.db.left), percent(f.imdCcif.db.right));
    }
    // The columns stand for the channel that receives the leak, so rightToLeft goes into the left
    // one. The frequency in the title keeps the rows apart and pairs them with the same frequency
    // of the earlier run.
    if (f.crosstalk)
        for (const CrosstalkFigure& c : f.crosstalkFigures)
            add(Pick(l, "Übersprechen in den Kanal, %1", "Crosstalk into the channel, %1").arg(Frequency(c.frequency, l)), iec,
                QStringLiteral("dB"), Value(c.rightToLeft), Value(c.leftToRight));
    // Balance and phase compare the two channels with each other, so there is a single value,
    // which spans both columns.
    if (f.balance) {
        add(Pick(l, "Balance rechts - links (1 kHz)", "Balance right - left (1 kHz)"), iec, QStringLiteral("dB"),
            Value(f.balanceDb, 2), QString(), true);
        add(Pick(l, "Phase rechts gegen links (1 kHz)", "Phase right against left (1 kHz)"), iec, QStringLiteral("°"),
            Value(f.phaseDegrees, 1), QString(), true);
    }
}

}  // namespace

// Gathers the rows and pictures first, then puts the page together from top to bottom: the run's
// details, the table of figures with its note, and the curves. The result is one self-contained
// string, with styles and pictures inline; DeviceTestReportHtml writes no file itself.
QString DeviceTestReportHtml(const DeviceTestFigures& f, const DeviceTestReportInfo& info, const EarlierDeviceTest* earlier)
{
    const char l = info.language;
    std::vector<Row> rows;
    // This run has to come first: the second pass just fills rows that are already there.
    AddRows(rows, f, l, false);
    if (earlier)
        AddRows(rows, earlier->figures, l, true);
    const DeviceTestPictures pictures = DrawDeviceTestPictures(f, info, earlier);

    QString h;
    h += QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n<title>%2</title>\n")
             .arg(l == 'D' ? QStringLiteral("de") : QStringLiteral("en"),
                  Pick(l, "Zorvatone Gerätetest", "Zorvatone device test"));
    h += QStringLiteral(
        "<style>\nbody{font-family:'Liberation Sans',Arial,sans-serif;margin:2em;color:#111}\n"
        "table{border-collapse:collapse;margin:1em 0}\nth,td{border:1px solid #999;padding:4px 8px;text-align:left}\n"
        "th{background:#e8e8e8}\ntd.n{text-align:right;font-variant-numeric:tabular-nums}\n"
        "td.e{color:#555}\ndiv.picture{margin:0.5em 0 1.5em 0}\n</style>\n</head>\n<body>\n");
    h += QStringLiteral("<h1>%1</h1>\n").arg(Pick(l, "Gerätetest", "Device test"));
    h += QStringLiteral("<table class=\"run\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\">\n");
    auto detail = [&](const QString& name, const QString& value) {
        // Both texts go in with a single arg call, which does not look for markers in what it has
        // inserted; with chained calls a device name holding "%2" would be replaced itself.
        h += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(Escaped(name), Escaped(value));
    };
    detail(Pick(l, "Ausgabegerät", "Output device"), info.outputDevice);
    detail(Pick(l, "Eingabegerät", "Input device"), info.inputDevice);
    detail(Pick(l, "Format", "Format"), QStringLiteral("%1 Hz, %2 bits, 2 %3").arg(info.rate).arg(info.bits).arg(Pick(l, "Kanäle", "channels")));
    detail(Pick(l, "Datum", "Date"), info.date);
    detail(Pick(l, "Programm", "Program"), QStringLiteral("Zorvatone ") + info.version);
    detail(Pick(l, "Durchlauf", "Run"), info.quick ? Pick(l, "schnell (--quick)", "quick (--quick)") : Pick(l, "vollständig", "full"));
    // Without a calibration the value is 0 and the line is left out.
    if (info.fullScaleMv > 0.0)
        detail(Pick(l, "Vollaussteuerung am Eingang", "Input full scale"), Fixed(info.fullScaleMv, 1) + QStringLiteral(" mV"));
    if (earlier)
        detail(Pick(l, "Früherer Lauf", "Earlier run"), earlier->date + QStringLiteral(" (") + earlier->file + QStringLiteral(")"));
    // Shown when blocks clipped, as a hint that the figures may suffer from it; a run without
    // clipping has no such line.
    if (f.overloads > 0)
        detail(Pick(l, "Übersteuerte Blöcke", "Overloaded blocks"), QString::number(f.overloads));
    h += QStringLiteral("</table>\n");

    h += QStringLiteral("<h2>%1</h2>\n<table class=\"figures\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\">\n<tr><th>%2</th><th>%3</th><th>%4</th><th>%5</th><th>%6</th>")
             .arg(Pick(l, "Kennwerte", "Figures"), Pick(l, "Kennwert", "Figure"), Pick(l, "Norm", "Standard"),
                  Pick(l, "Einheit", "Unit"), Pick(l, "Links", "Left"), Pick(l, "Rechts", "Right"));
    // Adds two columns to the heading. Each row below adds two cells under the same condition, or
    // one that spans two, so that the table stays even.
    if (earlier)
        h += QStringLiteral("<th>%1</th><th>%2</th>").arg(Pick(l, "Links (früher)", "Left (earlier)"),
                                                           Pick(l, "Rechts (früher)", "Right (earlier)"));
    h += QStringLiteral("</tr>\n");
    for (const Row& r : rows) {
        h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td>").arg(Escaped(r.figure), Escaped(r.standard), Escaped(r.unit));
        if (r.spans)
            h += QStringLiteral("<td class=\"n\" colspan=\"2\">%1</td>").arg(Escaped(r.left));
        else
            h += QStringLiteral("<td class=\"n\">%1</td><td class=\"n\">%2</td>").arg(Escaped(r.left), Escaped(r.right));
        if (earlier) {
            // Empty means that the second AddRows pass found no counterpart for this row.
            const QString el = r.earlierLeft.isEmpty() ? QStringLiteral("–") : r.earlierLeft;
            if (r.spans)
                h += QStringLiteral("<td class=\"n e\" colspan=\"2\">%1</td>").arg(Escaped(el));
            else
                h += QStringLiteral("<td class=\"n e\">%1</td><td class=\"n e\">%2</td>")
                         .arg(Escaped(el), Escaped(r.earlierRight.isEmpty() ? QStringLiteral("–") : r.earlierRight));
        }
        h += QStringLiteral("</tr>\n");
    }
    h += QStringLiteral("</table>\n");
    h += QStringLiteral("<p>%1</p>\n").arg(Escaped(Pick(
        l,
        "Übersprechen: in der Spalte links, was vom rechten Kanal in den linken gelangt; rechts, was vom linken in den "
        "rechten gelangt (dB unter dem Pegel des gespeisten Kanals). Ein Strich: nicht gemessen.",
        "Crosstalk: the left column holds what leaks from the right channel into the left, the right column what "
        "leaks from the left into the right (dB below the driven channel). A dash: not measured.")));

    const struct {
        // Refers to the strings in pictures, which lives until the end of the function, and so
        // avoids copying whole SVG texts. The caption is held by value because Pick returns a
        // temporary.
        const QString& svg;
        QString caption;
    } figures[] = {
        {pictures.response, Pick(l, "Frequenzgang", "Frequency response")},
        {pictures.thdnOverLevel, Pick(l, "THD+N über dem Pegel", "THD+N over level")},
        {pictures.thdnOverFrequency, Pick(l, "THD+N über der Frequenz", "THD+N over frequency")},
    };
    // The heading is written with the first picture that exists, so a run without curves does not
    // end in an empty section.
    bool heading = false;
    for (const auto& fig : figures) {
        if (fig.svg.isEmpty())
            continue;
        if (!heading) {
            h += QStringLiteral("<h2>%1</h2>\n").arg(Pick(l, "Kurven", "Curves"));
            heading = true;
        }
        // The SVG is markup and goes in unescaped, while the caption is escaped. The single arg
        // call matters here as well, since the picture's text may contain percent signs.
        h += QStringLiteral("<h3>%1</h3>\n<div class=\"picture\">%2</div>\n").arg(Escaped(fig.caption), fig.svg);
    }
    h += QStringLiteral("</body>\n</html>\n");
    return h;
}

// QSaveFile writes to a temporary file and puts it in place of the target at commit, so after a
// failure an existing report is still there unchanged. The conditions run in order and stop at the
// first failure, whose text goes to error; error may be null.
bool WriteDeviceTestReport(const QString& file, const QString& text, QString* error)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}
