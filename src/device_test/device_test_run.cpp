// The device test's steps: the signal each plays, the block it records and the figures it reads.
#include "device_test/device_test_run.h"

#include "device_test/figure_readings.h"

#include <algorithm>
#include <cmath>

namespace {

// Level in dB given to a channel that must stay quiet: both channels during the noise step, and
// the undriven one in a crosstalk step, where the same generator still runs the tone on the other
// side.
constexpr int32_t kSilentLevel = -100;
// A tone that arrives this far below what was played is not there (a device that is off, a
// cable that is not plugged in): no figure is read from it.
constexpr double kMissingToneDb = 30.0;

// Frequency goes to the generator as a float and levels as whole dB, so a caller with a fractional
// level has to round it first. The two channels have separate levels because the crosstalk steps
// drive only one of them.
TGeneratorParams Sine(double f, int32_t levelLeft, int32_t levelRight)
{
    TGeneratorParams p;
    p.Waveform = 0;
    p.Frequency = static_cast<float>(f);
    p.LevelL = levelLeft;
    p.LevelR = levelRight;
    return p;
}

TGeneratorParams Silence()
{
    TGeneratorParams p;
    p.Waveform = kWaveformSilence;
    p.LevelL = p.LevelR = kSilentLevel;
    return p;
}

// Both channels get the same pair at the same level. The frequencies and ratio come from the pair,
// and the intermodulation steps hand the same pair to the reading, so what is played and what is
// looked for cannot drift apart.
TGeneratorParams TwoTones(const TwoTonePair& pair, int32_t level)
{
    TGeneratorParams p;
    p.Waveform = kWaveformTwoTones;
    p.Frequency = pair.first;
    p.Frequency2 = pair.second;
    p.TwoToneRatio = pair.ratio;
    p.LevelL = p.LevelR = level;
    return p;
}

// Turns a raw dB reading into an optional: infinities, NaN and anything at or below the -192 dB
// floor become "no figure". A reading of -95.3 passes unchanged, while -192.0 itself is dropped.
std::optional<double> Valid(double db)
{
    if (!std::isfinite(db) || db <= -192.0)
        return std::nullopt;
    return db;
}

}  // namespace

// A full run gives 13 levels, -60 to 0 dB in steps of 5; a quick one gives 7, in steps of 10. They
// must stay whole numbers, since the step that plays them casts each to an integer but records the
// uncast value as the curve's x.
std::vector<double> ThdnCurveLevels(bool quick)
{
    std::vector<double> levels;
    for (int l = -60; l <= 0; l += quick ? 10 : 5)
        levels.push_back(l);
    return levels;
}

// Quick keeps indices 0, 5, 10 and so on: 20, 63, 200, 630, 2000, 6300 and 20000 Hz. Centres at or
// above 0.48 of the rate are dropped to stay clear of half the rate: at 32000 Hz the limit is
// 15360, so 16000 and 20000 go, while at 44100 Hz it is 21168 and all remain.
std::vector<double> ThdnCurveFrequencies(bool quick, int32_t rate)
{
    // The third-octave centres of 20 Hz .. 20 kHz (quick: every fifth).
    static const double centres[] = {20,   25,   31.5, 40,   50,   63,   80,    100,   125,   160,   200,
                                     250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000,  2500,
                                     3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
    std::vector<double> f;
    const int count = static_cast<int>(std::size(centres));
    for (int i = 0; i < count; ++i)
        if ((!quick || i % 5 == 0) && centres[i] < 0.48 * rate)
            f.push_back(centres[i]);
    return f;
}

// Used both for the request to the response source and for the progress estimate, so a change here
// moves the two together.
int ResponsePoints(bool quick)
{
    return quick ? 16 : 40;
}

double ResponseSweepSeconds(bool quick)
{
    return quick ? 1.0 : 3.0;
}

double ResponseStepWeight(bool quick)
{
    // A one-block step takes about 0.6 s (the settle delay, the lead-in and the block, the
    // reading); the sweep takes its length, its lead and tail, the input's warm-up and the
    // deconvolution, about a second on top.
    return (ResponseSweepSeconds(quick) + 1.0) / 0.6;
}

// Points added inside each coarse interval that holds a corner, not in total.
int CornerRefinePoints(bool quick)
{
    return quick ? 2 : 3;
}

// Gives 16 + 4 * 2 = 24 points for a quick run and 40 + 4 * 3 = 52 for a full one. This is an
// estimate for the progress display and does not limit how many intervals are refined.
int ResponseWeightPoints(bool quick)
{
    // Two corners on each side of 1 kHz, each in an interval of its own (the common case of a
    // band-pass on one channel or the same one on both).
    return ResponsePoints(quick) + 4 * CornerRefinePoints(quick);
}

// Each frequency becomes two steps, one per driven channel, so adding one here lengthens the run
// by two blocks.
std::vector<double> CrosstalkFrequencies()
{
    return {100.0, 1000.0, 10000.0};
}

// The steps built here capture this, so they refer to this very object; a copied or moved
// DeviceTest would carry steps that still work on the old one.
DeviceTest::DeviceTest(DeviceTestIo& io, FrequencyResponseSource& response, DeviceTestOptions options)
    : io_(io), response_(response), options_(options)
{
    // The rate has to be known before BuildSteps, which uses it to decide which frequencies of the
    // THD+N curve get a step at all.
    rate_ = io_.Rate();
    BuildSteps();
}

// The names are in the order of the steps, so the index that Run reports to its progress callback
// picks the matching name. Any language other than 'D' gives English. The literals hold umlauts,
// hence the UTF-8 conversion.
QStringList DeviceTest::StepNames(char language) const
{
    QStringList names;
    for (const Step& s : steps_)
        names << QString::fromUtf8(language == 'D' ? s.german : s.english);
    return names;
}

// Builds the list once, in the order the steps will run; nothing is played or recorded yet. Each
// step is a closure that plays its signal, reads the block and stores into figures_, returning
// false with error set to end the run. A group's flag in figures_ is set only after a step has got
// through its acquisition, so a failed group is not marked as measured.
void DeviceTest::BuildSteps()
{
    const bool quick = options_.quick;
    const auto chosen = [this](DeviceTestGroup g) { return options_.chosen[static_cast<std::size_t>(g)]; };
    // Plays signal, records one block and transforms it.
    // Plays signal and records blocks blocks of it; their spectra are averaged as powers (the
    // mean of the squared magnitudes), as the analyzer's averages are, so that a noise reading
    // scatters less.
    auto acquire = [this](const TGeneratorParams& signal, BlockSpectra& spectra, QString& error, int blocks = 1) {
        // The signal is started once and keeps playing while the blocks are captured one after the
        // other.
        if (!io_.Play(signal, error))
            return false;
        std::vector<double> sumLeft, sumRight;
        for (int b = 0; b < blocks; ++b) {
            CapturedBlock block;
            // The lead-in is recorded on top of the transform length, so the block is longer than
            // the part the spectrum needs.
            if (!io_.Capture(kDeviceTestFftSize + kDeviceTestLeadIn, block, error))
                return false;
            // Counts blocks that had an overload, not the overloads inside them: a block with 50
            // of them adds 1.
            figures_.overloads += block.overloads > 0 ? 1 : 0;
            if (!MakeBlockSpectra(block, rate_, kDeviceTestFftSize, spectra)) {
                error = QStringLiteral("the block was short");
                return false;
            }
            // The first pass sizes the sums and fills them with zeros; on later passes the size is
            // the same, so resize leaves what has been added so far.
            sumLeft.resize(spectra.left.size());
            sumRight.resize(spectra.right.size());
            for (std::size_t i = 0; i < spectra.left.size(); ++i) {
                sumLeft[i] += double{spectra.left[i]} * spectra.left[i];
                sumRight[i] += double{spectra.right[i]} * spectra.right[i];
            }
        }
        // A single block is left as it was transformed. With more, each bin becomes the root of
        // the mean square: magnitudes 3 and 4 give sqrt(12.5), about 3.54. Only these magnitudes
        // are averaged, so a reading that needs phase should take one block, as the balance step
        // does.
        if (blocks > 1)
            for (std::size_t i = 0; i < spectra.left.size(); ++i) {
                spectra.left[i] = static_cast<float>(std::sqrt(sumLeft[i] / blocks));
                spectra.right[i] = static_cast<float>(std::sqrt(sumRight[i] / blocks));
            }
        return true;
    };
    // The noise figures average this many blocks (a quick run half as many).
    const int kNoiseBlocks = quick ? 2 : 4;
    // Added to the played level it gives the lowest level at which a tone still counts as present:
    // a tone played at -1 dB must arrive at -31 dB or above.
    const double missing = -kMissingToneDb;

    if (chosen(DeviceTestGroup::Response))
        steps_.push_back({"Frequenzgang", "Frequency response", [this, quick](QString& error) {
                              ResponseRequest r;
                              r.fromHz = kBandLowHz;
                              // The upper end is capped below half the rate: at 44100 Hz it cannot
                              // exceed 21168 Hz.
                              r.toHz = std::min(kBandHighHz, 0.48 * rate_);
                              r.points = ResponsePoints(quick);
                              r.levelDb = kTestLevelDb;
                              r.sweepSeconds = ResponseSweepSeconds(quick);
                              // Copied from what Run was given, so the source can stop in the
                              // middle of this long step; Run itself asks only between steps.
                              r.cancelled = cancelled_;
                              // The points measured so far of the most the step measures; a
                              // request's progress counts as its share of the points it asked for.
                              const int most = ResponseWeightPoints(quick);
                              int before = 0;
                              int asked = r.points;
                              // In a full run with 52 points expected, half of the first request
                              // reports 20 / 52, about 0.38, and one finished refinement after it
                              // 43 / 52, about 0.83. More than four refined intervals would pass
                              // 1, hence the cap. The references to before and asked hold because
                              // the requests are used only while this step runs.
                              r.progress = [this, &before, &asked, most](int done, int total) {
                                  if (responseProgress_ && total > 0)
                                      responseProgress_(std::min(1.0, (before + double(done) / total * asked) / most));
                              };
                              ResponseFigures& f = figures_.responseFigures;
                              if (!response_.Measure(r, f.points, error))
                                  return false;
                              before = r.points;
                              // Recomputes both channels' corners from the points as they stand
                              // now and returns the frequencies. It runs twice: first to find
                              // where to refine, then to take the final corners from the refined
                              // curve.
                              const auto corners = [&f] {
                                  std::vector<double> x, l, rr;
                                  for (const ResponsePoint& p : f.points) {
                                      x.push_back(p.frequency);
                                      l.push_back(p.left);
                                      rr.push_back(p.right);
                                  }
                                  f.left = ResponseCornersOf(x, l, f.referenceHz);
                                  f.right = ResponseCornersOf(x, rr, f.referenceHz);
                                  return x;
                              };
                              const std::vector<double> x = corners();
                              // On a coarse grid (a stepped sweep's 16 or 40 points, a factor of
                              // about 1.6 or 1.2 apart) a corner lies in a wide interval where the
                              // curve bends most: a few more points inside each such interval
                              // bring the interpolated corner to the device's own. The log
                              // sweep's dense grid needs none.
                              const int extra = CornerRefinePoints(quick);
                              asked = extra;
                              for (const auto& [a, b] : CornerIntervals(x, {&f.left, &f.right})) {
                                  if (b / a <= kCornerRefineAbove)
                                      continue;
                                  // Splits the interval into extra + 1 equal ratios and asks only
                                  // for the inner points, as its ends are already measured. From
                                  // 100 to 160 Hz with 3 extra points the ratio is 1.6^(1/4),
                                  // about 1.125, so the request runs from about 112.5 to 142.3 Hz.
                                  const double step = std::pow(b / a, 1.0 / (extra + 1));
                                  // The copy keeps the level, sweep length, cancel check and
                                  // progress callback of the first request; only the range and the
                                  // number of points change.
                                  ResponseRequest more = r;
                                  more.fromHz = a * step;
                                  more.toHz = b / step;
                                  more.points = extra;
                                  std::vector<ResponsePoint> added;
                                  if (!response_.Measure(more, added, error))
                                      return false;
                                  for (const ResponsePoint& p : added) {
                                      // A point on one already measured (a source that rounds
                                      // its frequencies) adds nothing.
                                      const bool known = std::any_of(f.points.begin(), f.points.end(), [&p](const ResponsePoint& q) {
                                          // The tolerance is relative, 0.1 percent: at 1000 Hz a
                                          // point within 1 Hz of a measured one counts as the
                                          // same.
                                          return std::fabs(q.frequency - p.frequency) <= 1e-3 * p.frequency;
                                      });
                                      if (!known && std::isfinite(p.frequency) && p.frequency > 0.0)
                                          f.points.push_back(p);
                                  }
                                  // Counts the points asked for, even if some were dropped as
                                  // duplicates, to match how progress is estimated.
                                  before += extra;
                              }
                              // Refined points were appended at the end, so the curve has to be
                              // put back in frequency order before the corners are read from it
                              // again.
                              std::sort(f.points.begin(), f.points.end(),
                                        [](const ResponsePoint& p, const ResponsePoint& q) { return p.frequency < q.frequency; });
                              corners();
                              figures_.response = true;
                              return true;
                          },
                          ResponseStepWeight(quick)});
    if (chosen(DeviceTestGroup::Noise))
        steps_.push_back({"Rauschpegel (digitale Stille)", "Noise level (digital silence)", [=, this](QString& error) {
                              BlockSpectra s;
                              if (!acquire(Silence(), s, error, kNoiseBlocks))
                                  return false;
                              // Unweighted and A-weighted levels are read from the same averaged
                              // spectra, so the two differ by the weighting alone and not by a new
                              // recording.
                              figures_.noiseLevel = {BandNoiseLevel(s.left, rate_, false), BandNoiseLevel(s.right, rate_, false)};
                              figures_.noiseLevelA = {BandNoiseLevel(s.left, rate_, true), BandNoiseLevel(s.right, rate_, true)};
                              figures_.noise = true;
                              return true;
                          }});
    if (chosen(DeviceTestGroup::DynamicRange))
        steps_.push_back({"Dynamikumfang (997 Hz, -60 dBFS)", "Dynamic range (997 Hz, -60 dBFS)", [=, this](QString& error) {
                              BlockSpectra s;
                              if (!acquire(Sine(kTestToneHz, kDynamicRangeLevelDb, kDynamicRangeLevelDb), s, error, kNoiseBlocks))
                                  return false;
                              // THD+N of the quiet tone, A-weighted, plus the 60 dB it lies below full scale.
                              auto range = [&](const std::vector<float>& spectrum) -> std::optional<double> {
                                  const auto thdn = ThdnAt(spectrum, rate_, kTestToneHz, true, kDynamicRangeLevelDb + missing);
                                  if (!thdn)
                                      return std::nullopt;
                                  // With the tone at -60 dB and a THD+N of -40 dB relative to it,
                                  // this gives 40 + 60 = 100 dB. A missing tone has already
                                  // returned empty, so silence cannot pass for a huge range.
                                  return -*thdn - kDynamicRangeLevelDb;
                              };
                              figures_.dynamicRangeDb = {range(s.left), range(s.right)};
                              figures_.dynamicRange = true;
                              return true;
                          }});
    if (chosen(DeviceTestGroup::Thd))
        steps_.push_back({"THD+N und THD (997 Hz, -1 dBFS)", "THD+N and THD (997 Hz, -1 dBFS)", [=, this](QString& error) {
                              BlockSpectra s;
                              if (!acquire(Sine(kTestToneHz, kTestLevelDb, kTestLevelDb), s, error))
                                  return false;
                              // One block serves both THD+N and THD, with the same limit for a
                              // missing tone.
                              const double min = kTestLevelDb + missing;
                              figures_.thdn = {ThdnAt(s.left, rate_, kTestToneHz, false, min),
                                               ThdnAt(s.right, rate_, kTestToneHz, false, min)};
                              figures_.thdDb = {ThdAt(s.left, rate_, kTestToneHz, min), ThdAt(s.right, rate_, kTestToneHz, min)};
                              figures_.thd = true;
                              return true;
                          }});
    if (chosen(DeviceTestGroup::Curves)) {
        for (double level : ThdnCurveLevels(quick))
            steps_.push_back({"THD+N über dem Pegel", "THD+N over level", [=, this](QString& error) {
                                  BlockSpectra s;
                                  const auto l = static_cast<int32_t>(level);
                                  if (!acquire(Sine(kTestToneHz, l, l), s, error))
                                      return false;
                                  // Each step appends one point, so the curve's order is the order
                                  // of the steps. A point whose tone did not arrive is still
                                  // added, with its level but without a value for that channel.
                                  figures_.thdnOverLevel.push_back(
                                      {level,
                                       {ThdnAt(s.left, rate_, kTestToneHz, false, level + missing),
                                        ThdnAt(s.right, rate_, kTestToneHz, false, level + missing)}});
                                  figures_.curves = true;
                                  return true;
                              }});
        // The frequencies were filtered by the rate when the list was built, so no check is needed
        // inside the step.
        for (double f : ThdnCurveFrequencies(quick, rate_))
            steps_.push_back({"THD+N über der Frequenz", "THD+N over frequency", [=, this](QString& error) {
                                  BlockSpectra s;
                                  if (!acquire(Sine(f, kTestLevelDb, kTestLevelDb), s, error))
                                      return false;
                                  // The response's own corners lower a tone at the ends of the band: it is
                                  // looked for down to 30 dB below what was played, as everywhere.
                                  figures_.thdnOverFrequency.push_back(
                                      {f,
                                       {ThdnAt(s.left, rate_, f, false, kTestLevelDb + missing),
                                        ThdnAt(s.right, rate_, f, false, kTestLevelDb + missing)}});
                                  figures_.curves = true;
                                  return true;
                              }});
    }
    if (chosen(DeviceTestGroup::Imd)) {
        steps_.push_back({"Intermodulation SMPTE (60 Hz + 7 kHz, 4:1)", "Intermodulation SMPTE (60 Hz + 7 kHz, 4:1)",
                          [=, this](QString& error) {
                              const TwoTonePair pair = SmpteTones();
                              BlockSpectra s;
                              if (!acquire(TwoTones(pair, kTestLevelDb), s, error))
                                  return false;
                              auto read = [&](const std::vector<float>& spectrum) {
                                  const ImdResult r = ImdOf(spectrum, rate_, ImdStandard::Smpte, pair.first, pair.second);
                                  // Two filters apply: the reading must call itself valid, and its
                                  // dB value must lie above the floor.
                                  return r.valid ? Valid(r.db) : std::nullopt;
                              };
                              figures_.imdSmpte = {pair.first, pair.second, pair.ratio, {read(s.left), read(s.right)}};
                              figures_.imd = true;
                              return true;
                          }});
        steps_.push_back({"Intermodulation CCIF", "Intermodulation CCIF", [=, this](QString& error) {
                              const TwoTonePair pair = CcifTones(rate_);
                              // The frequencies are stored without values, so the figures still
                              // tell which pair was meant. The step succeeds, because a low rate
                              // is no reason to end the run.
                              if (pair.second >= 0.48 * rate_) {
                                  figures_.imdCcif = {pair.first, pair.second, pair.ratio, {}};
                                  return true;  // the pair does not fit below half this rate
                              }
                              BlockSpectra s;
                              if (!acquire(TwoTones(pair, kTestLevelDb), s, error))
                                  return false;
                              auto read = [&](const std::vector<float>& spectrum) {
                                  const ImdResult r = ImdOf(spectrum, rate_, ImdStandard::Ccif, pair.first, pair.second);
                                  return r.valid ? Valid(r.db) : std::nullopt;
                              };
                              figures_.imdCcif = {pair.first, pair.second, pair.ratio, {read(s.left), read(s.right)}};
                              figures_.imd = true;
                              return true;
                          }});
    }
    if (chosen(DeviceTestGroup::Crosstalk)) {
        for (double f : CrosstalkFrequencies())
            for (int driven = 0; driven < 2; ++driven)
                steps_.push_back({driven == 0 ? "Übersprechen links nach rechts" : "Übersprechen rechts nach links",
                                  driven == 0 ? "Crosstalk left into right" : "Crosstalk right into left",
                                  [=, this](QString& error) {
                                      // Skipped without an entry and without failing: at a rate of
                                      // 16000 Hz the limit is 7680 Hz, so 10 kHz is left out while
                                      // 100 Hz and 1 kHz are measured.
                                      if (f >= 0.48 * rate_)
                                          return true;
                                      BlockSpectra s;
                                      const bool left = driven == 0;
                                      if (!acquire(Sine(f, left ? kTestLevelDb : kSilentLevel, left ? kSilentLevel : kTestLevelDb), s,
                                                   error))
                                          return false;
                                      const double drivenLevel = ToneLevelAt(left ? s.left : s.right, rate_, f);
                                      // An undriven channel without a trace of the tone reads at the floor of
                                      // the readings, -192 dB.
                                      const double other = std::max(-192.0, ToneLevelAt(left ? s.right : s.left, rate_, f));
                                      // Relative to the level that arrived on the driven channel,
                                      // not to the one played: -1.2 dB there and -101.2 dB on the
                                      // other side give -100 dB. If the driven tone did not
                                      // arrive, the value stays empty.
                                      std::optional<double> value;
                                      if (drivenLevel >= kTestLevelDb + missing)
                                          value = other - drivenLevel;
                                      // The two directions of a frequency are separate steps that
                                      // share one entry: the first creates it, the second finds
                                      // it. Comparing doubles exactly works because both steps
                                      // hold a copy of the same list value.
                                      auto it = std::find_if(figures_.crosstalkFigures.begin(), figures_.crosstalkFigures.end(),
                                                             [&](const CrosstalkFigure& c) { return c.frequency == f; });
                                      if (it == figures_.crosstalkFigures.end()) {
                                          figures_.crosstalkFigures.push_back({f, {}, {}});
                                          it = figures_.crosstalkFigures.end() - 1;
                                      }
                                      (left ? it->leftToRight : it->rightToLeft) = value;
                                      figures_.crosstalk = true;
                                      return true;
                                  }});
    }
    if (chosen(DeviceTestGroup::Balance))
        steps_.push_back({"Balance und Phase (1 kHz)", "Balance and phase (1 kHz)", [=, this](QString& error) {
                              BlockSpectra s;
                              if (!acquire(Sine(1000.0, kTestLevelDb, kTestLevelDb), s, error))
                                  return false;
                              const double l = ToneLevelAt(s.left, rate_, 1000.0);
                              const double r = ToneLevelAt(s.right, rate_, 1000.0);
                              // Both channels must have received the tone, since a difference or
                              // phase against a missing one means nothing. Balance is right minus
                              // left, so a positive value means the right channel is louder.
                              if (l >= kTestLevelDb + missing && r >= kTestLevelDb + missing) {
                                  figures_.balanceDb = r - l;
                                  figures_.phaseDegrees = PhaseAt(s, 1000.0);
                              }
                              figures_.balance = true;
                              return true;
                          }});
}

// Progress by weight, not by number of steps. With weights 3, 1 and 1, being halfway through step
// 1 gives (3 + 0.5) / 5 = 0.7. A step equal to the number of steps counts all of them as done and
// gives 1; an empty list gives 0.
double DeviceTest::OverallFraction(int step, double within) const
{
    double total = 0.0, done = 0.0;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        total += steps_[i].weight;
        if (static_cast<int>(i) < step)
            done += steps_[i].weight;
        else if (static_cast<int>(i) == step)
            done += steps_[i].weight * std::clamp(within, 0.0, 1.0);
    }
    return total > 0.0 ? done / total : 0.0;
}

// Runs the steps in order and stops at the first that fails or when cancelled returns true.
// Figures gathered before that stay in figures_. Either callback may be empty.
bool DeviceTest::Run(const std::function<void(int, int, double)>& progress, const std::function<bool()>& cancelled,
                     QString& error)
{
    // Has to be stored before the first step, because the response step reads it when it builds
    // its request.
    cancelled_ = cancelled;
    // The curve and crosstalk steps append to their lists, so without this reset a second run
    // would add to the figures of the first.
    figures_ = DeviceTestFigures{};
    const int total = StepCount();
    bool ok = true;
    for (int i = 0; i < total && ok; ++i) {
        if (cancelled && cancelled()) {
            error = QStringLiteral("cancelled");
            ok = false;
            break;
        }
        if (progress)
            progress(i, total, 0.0);
        // Ties the fraction within a step to the current index. The response step is the one that
        // calls it; the others show only their start.
        responseProgress_ = [&progress, i, total](double fraction) {
            if (progress)
                progress(i, total, fraction);
        };
        ok = steps_[static_cast<std::size_t>(i)].run(error);
    }
    // The callback holds a reference to the progress parameter, which ends with this call, so it
    // must not outlive it.
    responseProgress_ = nullptr;
    // Reached after success, failure and cancellation alike, so the last signal does not go on
    // playing.
    io_.Stop();
    // The closing call passes the step count as the index, which OverallFraction turns into 1. It
    // is left out after a failure or cancellation, so the display does not jump to complete.
    if (ok && progress)
        progress(total, total, 0.0);
    return ok;
}
