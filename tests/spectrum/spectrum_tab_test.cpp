// The first tab's controls on a sheet of their own: names, texts in both languages and whether
// they fit, the calibration label, the locks of a run, and the selectors' effects on the
// analyzer.
#include "analyzer_fixture.h"

#include "dsp/fft.h"
#include "spectrum/radio_group.h"
#include "spectrum/spectrum_tab.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>

#include <memory>

namespace {

// Fixture that joins a real tab and a real analyzer over the members below. Tests act either on
// the tab's controls or on the analyzer directly, then read the outcome from the shared state, the
// diagram or the labels. The two objects need each other, so SetUp creates the tab first, hands it
// to the analyzer's constructor and closes the loop with Attach.
class TabTest : public AudioLayerTest {
protected:
    void SetUp() override
    {
        AudioLayerTest::SetUp();
        SetRates(44100, 44100);
        SetBits(16, 16);
        // The sheet as the main window's first tab has it, with the audio layer's input group.
        sheet.setObjectName(QStringLiteral("TabSheet1"));
        // Children without a font of their own inherit this bold font, so it decides the text
        // widths that the fit test measures.
        QFont font(QStringLiteral("MS Sans Serif"), 8);
        font.setBold(true);
        sheet.setFont(font);
        sheet.resize(395, 220);
        auto* box = new QGroupBox(QStringLiteral(" Input samples "), &sheet);
        // The fit test finds this box by its object name to leave the box and its contents out of
        // the caption checks.
        box->setObjectName(QStringLiteral("sfdbbox"));
        box->setGeometry(296, 118, 96, 74);
        Binpopt = new QPushButton(QStringLiteral("In-Para"), box);
        Binpopt->setObjectName(QStringLiteral("Binpopt"));
        Ldb = new QLabel(box);
        Ldb->setObjectName(QStringLiteral("Ldb"));
        Lsf = new QLabel(box);
        Lsf->setObjectName(QStringLiteral("Lsf"));

        SpectrumTabLinks links;
        // Binding by reference to the array slots stores each new action in the fixture and in the
        // links at once, so the run test can later check the same objects the tab received.
        for (QAction*& a : locked) {
            a = new QAction(&menuOwner);
            links.lockedItems.push_back(a);
        }
        // A QActionGroup is exclusive by default: checking one unit unchecks the one checked
        // before, which the calibration test relies on.
        auto* group = new QActionGroup(&menuOwner);
        for (std::size_t u = 0; u < 4; ++u) {
            units[u] = new QAction(&menuOwner);
            units[u]->setCheckable(true);
            group->addAction(units[u]);
            links.unitItems[u] = units[u];
        }
        links.thdItem = thd = new QAction(&menuOwner);
        links.levelItem = level = new QAction(&menuOwner);
        links.analyseMenu = analyse = new QAction(&menuOwner);
        // Disabled up front so that the entering test can see the tab switch it on.
        analyse->setEnabled(false);
        // The comparison runs whenever the tab calls it, on the values the two fields hold at that
        // moment. Tests therefore simulate a level change by plain assignment.
        links.levelCalibrated = [this] { return inputVolume == volumeAtCalibration; };

        tab = std::make_unique<TSpectrumTab>(&sheet, links);
        tab->SetFftSizeItems();
        // 2048 points and window type 0 are the starting values the selector test departs from.
        state.fftPoints = 2048;
        state.windowType = 0;
        // Needs the finished tab, because *tab is dereferenced here.
        analyzer = std::make_unique<SpectrumAnalyzer>(state, fullScaleMv, correction, diagram, audio, readouts,
                                                      *tab, host);
        tab->Attach(*analyzer);
        tab->SetLanguage('D');
        host.receiver.analyzer = analyzer.get();
    }
    void TearDown() override
    {
        // The analyzer goes first because it was built on *tab; both go while the sheet and its
        // controls still exist.
        analyzer.reset();
        tab.reset();
        AudioLayerTest::TearDown();
    }

    // Finds a control at any depth of the sheet by object name and type. A miss records a failure
    // but does not stop the test, and null is returned, so a caller that must not continue needs
    // its own ASSERT, as in the text test.
    template <typename W>
    W* Control(const char* name)
    {
        W* w = sheet.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Declared ahead of the tab and the analyzer, so it is destroyed after them. It owns the input
    // group, and through it the button and labels pointed to below.
    QWidget sheet;
    // Parent of all the actions; the action pointers below do not own anything.
    QObject menuOwner;
    QPushButton* Binpopt = nullptr;
    QLabel *Ldb = nullptr, *Lsf = nullptr;
    std::array<QAction*, 5> locked{};
    std::array<QAction*, 4> units{};
    QAction *thd = nullptr, *level = nullptr, *analyse = nullptr;
    // The defaults differ, so the level counts as uncalibrated until a test makes the two equal.
    int inputVolume = 100, volumeAtCalibration = -1;

    TSpectrumState state;
    float fullScaleMv = 497.0f;
    ResponseCurve correction;
    RecordingDiagram diagram;
    SoundSystemLink audio;
    SpectrumReadouts readouts;
    RecordingHost host;
    std::unique_ptr<TSpectrumTab> tab;
    std::unique_ptr<SpectrumAnalyzer> analyzer;
};

TEST_F(TabTest, ControlsCarryTheirDesignNamesAndTextsInBothLanguages)
{
    struct Row {
        const char* control;
        const char* german;
        const char* english;
    } rows[] = {
        {"FFTwinGroup", " FFT-Window ", " FFT-Window "},
        {"FFTpointsgroup", "FFT-Punkte", "FFT Size"},
        {"RunningGroup", "Betrieb", "Mode"},
        {"RunningGroup_0", "einzeln", "single"},
        {"RunningGroup_1", "fortlaufend", "continuous"},
        {"RunningGroup_2", "Trigger", "trigger"},
        {"MeasureLeft", "links K1", "left L1"},
        {"MeasureRight", "rechts K2", "right L2"},
        {"Label6", "Mittelwerte ", "Averages "},
        {"StartButton", "START", "START"},
        {"StopButton", "STOP", "STOP"},
        {"GroupBox1", " Measurement ", " Measurement "},
        {"FFTwinGroup_4", "Bla/Harris", "Bla/Harris"},
        {"FFTpointsgroup_3", "16384", "16384"},
    };
    // Reads the caption by widget kind: title for group boxes, text for buttons of any sort and
    // for labels. Anything else yields an empty string, which matches no row.
    auto textOf = [](QWidget* w) {
        if (auto* b = qobject_cast<QGroupBox*>(w))
            return b->title();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->text();
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
        return QString();
    };
    // The second 'D' proves that German comes back after English, not just that it is there at the
    // start.
    for (char letter : {'D', 'E', 'D'}) {
        tab->SetLanguage(letter);
        for (const Row& r : rows) {
            // Looked up as a plain QWidget because the rows mix groups, buttons and labels.
            QWidget* w = Control<QWidget>(r.control);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(textOf(w), QString::fromUtf8(letter == 'E' ? r.english : r.german)) << r.control << letter;
        }
    }
    // A letter other than D and E changes nothing.
    tab->SetLanguage('X');
    // The loop ended on 'D', so German texts here mean that 'X' left them alone.
    EXPECT_EQ(Control<QCheckBox>("MeasureLeft")->text(), QStringLiteral("links K1"));
    EXPECT_EQ(Control<QLabel>("Label2")->toolTip(), QStringLiteral("evtl. \u00dcbersteuerung"));
    EXPECT_EQ(Control<QCheckBox>("MeasureLeft")->toolTip(), QStringLiteral("links ein/aus"));
    EXPECT_EQ(Control<QCheckBox>("MeasureRight")->toolTip(), QStringLiteral("rechts ein/aus"));
    EXPECT_EQ(tab->FFTwinGroup()->Count(), 9);
    EXPECT_EQ(tab->FFTpointsgroup()->Items(),
              (QStringList{QStringLiteral("2048"), QStringLiteral("4096"), QStringLiteral("8192"),
                           QStringLiteral("16384")}));
    for (const char* name : {"ScrollBar3", "Label3", "AverVal", "UpDown1", "Label14", "Label15"})
        EXPECT_NE(sheet.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(Control<QSpinBox>("AverVal")->minimum(), 1);
    EXPECT_EQ(Control<QSpinBox>("AverVal")->maximum(), 9999);
    EXPECT_EQ(Control<QScrollBar>("ScrollBar3")->maximum(), 100);
}

// Every caption must show whole in both languages, and no two controls may cover each other.
TEST_F(TabTest, ControlsFitTheSheetWithoutOverlapAndTheirTextsFit)
{
    // Showing the sheet makes Qt polish the widgets, so fonts and style are settled before
    // anything is measured.
    sheet.show();
    for (char letter : {'D', 'E'}) {
        tab->SetLanguage(letter);
        // The input-format group belongs to the audio layer.
        auto ours = [this](QWidget* w) {
            // isVisibleTo leaves out controls that were hidden explicitly, whose captions nobody
            // sees.
            return w->isVisibleTo(&sheet) && w->objectName() != QStringLiteral("sfdbbox") &&
                   !sheet.findChild<QGroupBox*>(QStringLiteral("sfdbbox"))->isAncestorOf(w);
        };
        for (QAbstractButton* b : sheet.findChildren<QAbstractButton*>()) {
            if (!ours(b))
                continue;
            QStyleOptionButton option;
            option.initFrom(b);
            // Room needed beside the text: 8 pixels for a push button, otherwise the indicator's
            // width plus 6. With a 13-pixel indicator, a radio button 100 pixels wide leaves 81
            // for its caption.
            const int indicator = qobject_cast<QPushButton*>(b)
                                      ? 8
                                      : b->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, b) + 6;
            EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()) + indicator, b->width())
                << b->objectName().toStdString() << " " << letter;
        }
        for (QGroupBox* g : sheet.findChildren<QGroupBox*>())
            if (ours(g))
                EXPECT_LE(QFontMetrics(g->font()).horizontalAdvance(g->title()) + 12, g->width())
                << g->objectName().toStdString() << " " << letter;
        for (QLabel* l : sheet.findChildren<QLabel*>())
            if (ours(l))
                EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->width())
                    << l->objectName().toStdString() << " " << letter;
    }
    // The controls placed on the sheet itself, and the correction label the main window adds.
    std::vector<std::pair<QString, QRect>> placed{{QStringLiteral("coract"), QRect(240, 196, 140, 14)}};
    // Direct children only: a control inside a group box lies within that box and would count as
    // an overlap. The input group does take part here, although its captions were not checked.
    for (QWidget* w : sheet.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(&sheet))
            placed.emplace_back(w->objectName(), w->geometry());
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_TRUE(sheet.rect().contains(placed[i].second)) << placed[i].first.toStdString();
        // Starting at i + 1 compares each pair once and never a control with itself. Rectangles
        // that merely touch, one ending at x = 99 and the next starting at 100, do not intersect.
        for (std::size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_FALSE(placed[i].second.intersects(placed[j].second))
                << placed[i].first.toStdString() << " / " << placed[j].first.toStdString();
    }
}

// The overload label names every count of clipped samples, one as well; none is a dot.
TEST_F(TabTest, OverloadLabelCountsEveryClippedSample)
{
    // The zero stands between non-zero counts, so the dot must replace a count and then be
    // replaced again.
    const struct {
        int32_t count;
        const char* text;
    } cases[] = {{1, "Over 1"}, {37, "Over 37"}, {0, "."}, {2, "Over 2"}};
    for (char letter : {'D', 'E'}) {
        tab->SetLanguage(letter);
        for (const auto& c : cases) {
            tab->ShowOverload(c.count);
            EXPECT_EQ(tab->Label2()->text(), QString::fromLatin1(c.text)) << c.count << letter;
        }
    }
}

TEST_F(TabTest, CalibrationLabelTellsWhetherTheInputLevelIsTheCalibratedOne)
{
    // Blank means 18 spaces, not an empty string; that is as long as "Pegel unkalibriert".
    const QString blank(18, QLatin1Char(' '));
    // Unit 0 appears with equal and with differing volumes: its label stays blank either way. For
    // the other units the text depends on whether the two volumes match.
    struct Case {
        char letter;
        int unit;
        int volume, volumeAtCalibration;
        const char* text;  // nullptr: blank
    } cases[] = {
        {'D', 0, 80, 80, nullptr},
        {'D', 1, 80, 80, "Pegel kalibriert"},
        {'D', 2, 80, 79, "Pegel unkalibriert"},
        {'E', 3, 100, 100, "Level calibrated"},
        {'E', 1, 100, -1, "Levle uncalibrated"},
        {'E', 0, 100, -1, nullptr},
    };
    for (const Case& c : cases) {
        tab->SetLanguage(c.letter);
        inputVolume = c.volume;
        volumeAtCalibration = c.volumeAtCalibration;
        // One call must reach three places: the calibration label in the tab, the caption in the
        // diagram and the check marks in the menu. Language and volumes are set beforehand because
        // the label is worked out during this call.
        analyzer->LevelUnitClick(c.unit);
        EXPECT_EQ(tab->Label15()->text(), c.text ? QString::fromLatin1(c.text) : blank) << c.unit << c.letter;
        EXPECT_EQ(diagram.leftCaption, LevelCaption(c.unit));
        for (int u = 0; u < 4; ++u)
            EXPECT_EQ(units[static_cast<std::size_t>(u)]->isChecked(), u == c.unit) << u;
    }
    // Moving the input level alone does not touch the label; choosing the unit again does.
    tab->SetLanguage('D');
    // Traced: 50 against 50 gives calibrated; raising the input to 60 leaves that text standing;
    // the next choice of unit 1 compares 60 with 50 and gives uncalibrated.
    inputVolume = volumeAtCalibration = 50;
    analyzer->LevelUnitClick(1);
    inputVolume = 60;
    EXPECT_EQ(tab->Label15()->text(), QStringLiteral("Pegel kalibriert"));
    analyzer->LevelUnitClick(1);
    EXPECT_EQ(tab->Label15()->text(), QStringLiteral("Pegel unkalibriert"));
    analyzer->LevelUnitClick(0);
    EXPECT_EQ(tab->Label15()->text(), blank);
}

TEST_F(TabTest, EnteringShowsTheStoredSettingsAndTheInputFormat)
{
    // Written straight into the state the analyzer works on, before entering, so the selectors can
    // only get these values from there.
    state.windowType = 5;
    state.fftPoints = 8192;
    state.levelUnit = 2;
    analyzer->SpectrumTabEnter();
    EXPECT_EQ(tab->FFTwinGroup()->ItemIndex(), 5);
    // 8192 is the third entry of 2048, 4096, 8192, 16384, hence index 2.
    EXPECT_EQ(tab->FFTpointsgroup()->ItemIndex(), 2);
    EXPECT_EQ(tab->RunningGroup()->ItemIndex(), 1);
    EXPECT_TRUE(units[2]->isChecked());
    EXPECT_TRUE(tab->MeasureLeft()->isChecked() && tab->MeasureRight()->isChecked());
    EXPECT_TRUE(analyse->isEnabled());
    // The sheet is not shown in this test, so isVisible would be false for every control;
    // isVisibleTo tells whether the control itself was hidden.
    EXPECT_FALSE(Control<QSpinBox>("UpDown1")->isVisibleTo(&sheet));
    EXPECT_FALSE(Control<QSpinBox>("UpDown1")->isEnabled());
    EXPECT_FALSE(Control<QLabel>("Label14")->isVisibleTo(&sheet));
    // These follow from the 16 bits and 44100 Hz chosen in SetUp.
    EXPECT_EQ(Ldb->text(), QStringLiteral("16 Bits"));
    EXPECT_EQ(Lsf->text(), QStringLiteral("44100 Hz"));
}

TEST_F(TabTest, ChoosingTriggerSetsTheAveragesToOneAndTheyMayBeRaisedAgain)
{
    analyzer->SpectrumTabEnter();
    // A value other than 1, so that the drop caused by choosing trigger can be seen.
    tab->AverVal()->setValue(8);
    tab->RunningGroup()->Item(2)->click();
    EXPECT_EQ(state.runMode, 2);
    EXPECT_EQ(tab->AverVal()->value(), 1);
    EXPECT_EQ(state.averageCount, 1);
    EXPECT_TRUE(tab->AverVal()->isEnabled());
    tab->AverVal()->setValue(3);
    EXPECT_EQ(tab->AverVal()->value(), 3);
    // Any mode choice clears the status line.
    diagram.status = QStringLiteral("act. level");
    tab->RunningGroup()->Item(0)->click();
    EXPECT_EQ(state.runMode, 0);
    EXPECT_TRUE(diagram.status.isEmpty());
}

TEST_F(TabTest, ARunLocksSizeAveragesInputFormatAndMenusAndUnlocksThemWhenItEnds)
{
    // 1378.125 Hz is 64 × 44100 / 2048, so one 2048-point block holds exactly 64 periods of 32
    // samples each.
    Play(Sine(1378.125, 44100, 0.5, 64), 44100);
    analyzer->SpectrumTabEnter();
    // Entering the tab selects continuous mode; the single mode chosen here lets the run end
    // without STOP, which the wait below depends on.
    tab->RunningGroup()->Item(0)->click();
    tab->AverVal()->setValue(3);
    // True only if every one of these controls and actions is disabled; a single one left enabled
    // makes it false.
    auto lockedNow = [this] {
        bool all = !tab->FFTpointsgroup()->isEnabled() && !tab->AverVal()->isEnabled() && !Binpopt->isEnabled();
        for (QAction* a : locked)
            all = all && !a->isEnabled();
        return all;
    };
    tab->StartButton()->click();
    ASSERT_TRUE(state.running);
    EXPECT_TRUE(lockedNow());
    // What acts on the next block stays usable.
    EXPECT_TRUE(tab->FFTwinGroup()->isEnabled() && tab->RunningGroup()->isEnabled() &&
                tab->MeasureLeft()->isEnabled() && tab->MeasureRight()->isEnabled());
    ASSERT_TRUE(WaitFor([this] { return !state.running; }));
    // A single run that ends by itself leaves everything usable, the input-format button too.
    EXPECT_TRUE(tab->FFTpointsgroup()->isEnabled() && tab->AverVal()->isEnabled() && Binpopt->isEnabled());
    for (QAction* a : locked)
        EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(tab->AverVal()->value(), 3);
    EXPECT_EQ(tab->Label2()->text(), QStringLiteral("."));
    // Three averages in a single run lead to one repaint, not one per block.
    EXPECT_EQ(diagram.repaints, 1);
    // STOP after the end changes nothing.
    tab->StopButton()->click();
    EXPECT_TRUE(Binpopt->isEnabled());
}

TEST_F(TabTest, SelectorsRebuildTheWindowAndSizeClearsCurvesAndAccumulators)
{
    analyzer->SpectrumTabEnter();
    // Filled with ones after entering, since the buffers exist only while the tab is entered; any
    // value left uncleared then shows up in the zero count.
    std::fill(state.accLeft.begin(), state.accLeft.end(), 1.0f);
    std::fill(state.accRight.begin(), state.accRight.end(), 1.0f);
    // Entering may already have cleared the diagram, so the test counts from here.
    const int clears = diagram.clears;
    tab->FFTpointsgroup()->Item(2)->click();
    EXPECT_EQ(state.fftPoints, 8192);
    EXPECT_EQ(diagram.clears, clears + 1);
    // All 65536 entries must be zero, not just as many as the chosen 8192 points.
    EXPECT_EQ(std::count(state.accLeft.begin(), state.accLeft.end(), 0.0f), 65536);
    EXPECT_EQ(std::count(state.accRight.begin(), state.accRight.end(), 0.0f), 65536);
    // "None" is 0.5 everywhere: the table now holds it over all 8192 entries.
    EXPECT_EQ(WindowTable()[8191], 0.5f);
    // "van Hann" of 8192 points: zero at the edge, one at the middle.
    tab->FFTwinGroup()->Item(2)->click();
    EXPECT_EQ(state.windowType, 2);
    EXPECT_NEAR(WindowTable()[0], 0.0f, 1e-7);
    // With 0.5 − 0.5·cos(2πn/N), n = 4096 and N = 8192 give cos π = −1 and thus 1.
    EXPECT_NEAR(WindowTable()[4096], 1.0f, 1e-6);
    // Entering ticks both channels, so one click switches each of them off.
    tab->MeasureLeft()->click();
    EXPECT_FALSE(state.measureLeft);
    tab->MeasureRight()->click();
    EXPECT_FALSE(state.measureRight);

    // With the tab left the buffers are gone: a size choice changes the size and the window only.
    analyzer->SpectrumTabLeave();
    tab->FFTpointsgroup()->Item(3)->click();
    EXPECT_EQ(state.fftPoints, 16384);
    EXPECT_TRUE(state.accLeft.empty());
    // The van Hann choice still holds, and the middle has moved to 8192, an index just past the
    // end of the earlier 8192-point window.
    EXPECT_NEAR(WindowTable()[8192], 1.0f, 1e-6);
}

}  // namespace
