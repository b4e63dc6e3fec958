// The main window's mixer operations: source menu, volume bars and readouts, the input caption,
// and what the main window does when another program changes the mixer.
#include "mixer/mixer_main_window.h"

#include "mixer/mixer_form.h"

#include <QAction>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <cstring>

uint32_t PercentToMixerValue(int32_t percent)
{
    // A stored percentage outside 0..100 would give a value the mixer does not have.
    return static_cast<uint32_t>(std::clamp(percent, 0, 100)) * 65535u / 100u;
}

int32_t MixerValueToPercent(uint32_t value)
{
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(value) * 100.0 / 65535.0));
}

namespace {

QString PercentText(int percent)
{
    return QString::number(percent) + QStringLiteral("%");
}

struct BarTexts {
    const char* input;
    const char* output;
};
constexpr BarTexts GermanBars{"Aufnahmepegel der Eingangsquelle", "Lautst\xC3\xA4rke des Ausgangs (Master)"};
constexpr BarTexts EnglishBars{"Recording level of the input source", "Output volume (master)"};

}  // namespace

TMainWindowMixer::TMainWindowMixer(Tmixu& mixer, MainWindowMixerLinks links, QObject* parent)
    : QObject(parent), mixer_(&mixer), links_(std::move(links))
{
    setObjectName(QStringLiteral("MainWindowMixer"));
    if (links_.generatorTab)
        BuildGeneratorTabBars(links_.generatorTab);
    if (links_.ScrollBar3)
        connect(links_.ScrollBar3, &QScrollBar::valueChanged, this, [this] { ScrollBar3Scroll(); });
    if (links_.WaveInChannel1)
        for (QAction* a : links_.WaveInChannel1->actions())
            a->setCheckable(true);
    // The bars show the stored volumes until the mixer reports its own.
    if (links_.FGINVOLUME)
        ShowInputVolume(std::clamp(*links_.FGINVOLUME, 0, 100));
    if (links_.FGVOLUME)
        ShowOutputVolume(std::clamp(*links_.FGVOLUME, 0, 100));
    SetLanguage('D');
}

void TMainWindowMixer::BuildGeneratorTabBars(QWidget* sheet)
{
    // The generator window floats over the left of the " Generator " group; the strip on its
    // right holds the input and the output bar, their readouts below them.
    QWidget* strip = sheet->findChild<QGroupBox*>(QStringLiteral("Generator"));
    const int x = strip ? 0 : 222;
    const int y = strip ? 0 : 4;
    if (!strip)
        strip = sheet;
    QFont small = strip->font();
    small.setPointSize(7);
    small.setBold(false);
    auto bar = [&](const char* name, int left) {
        auto* b = new QScrollBar(Qt::Vertical, strip);
        b->setObjectName(QString::fromLatin1(name));
        b->setRange(0, 100);
        b->setGeometry(x + left, y + 22, 13, 150);
        b->show();
        return b;
    };
    auto label = [&](const char* name, int top) {
        auto* l = new QLabel(PercentText(100), strip);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(small);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setGeometry(x + 214, y + top, 34, 13);
        l->show();
        return l;
    };
    // Headings as on the "In-Para" and "Out-Para" buttons, the same in both languages.
    auto heading = [&](const char* name, const char* text, int left) {
        auto* l = new QLabel(QString::fromLatin1(text), strip);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(small);
        l->setAlignment(Qt::AlignCenter);
        l->setGeometry(x + left, y + 8, 20, 13);
        l->show();
    };
    heading("InputBarCaption", "In", 217);
    heading("OutputBarCaption", "Out", 232);
    ScrollBar1_ = bar("ScrollBar1", 221);
    ScrollBar2_ = bar("ScrollBar2", 235);
    Label1_ = label("Label1", 174);
    Label8_ = label("Label8", 188);
    connect(ScrollBar1_, &QScrollBar::valueChanged, this, [this] { ScrollBar1Scroll(); });
    connect(ScrollBar2_, &QScrollBar::valueChanged, this, [this] { ScrollBar2Scroll(); });

    // The sweep measures the chosen input: its group names it.
    QWidget* sweep = sheet->findChild<QGroupBox*>(QStringLiteral("Wobbeln"));
    Wobinptxt_ = new QLabel(QString(), sweep ? sweep : sheet);
    Wobinptxt_->setObjectName(QStringLiteral("Wobinptxt"));
    Wobinptxt_->setGeometry(sweep ? QRect(8, 146, 110, 17) : QRect(270, 150, 110, 17));
    Wobinptxt_->show();
}

void TMainWindowMixer::SetLanguage(char letter)
{
    if (letter != 'D' && letter != 'E')
        return;
    const BarTexts& t = letter == 'E' ? EnglishBars : GermanBars;
    const QString input = QString::fromUtf8(t.input), output = QString::fromUtf8(t.output);
    for (QWidget* w : {static_cast<QWidget*>(ScrollBar1_), static_cast<QWidget*>(Label1_),
                       static_cast<QWidget*>(links_.ScrollBar3), static_cast<QWidget*>(links_.Label3)})
        if (w)
            w->setToolTip(input);
    for (QWidget* w : {static_cast<QWidget*>(ScrollBar2_), static_cast<QWidget*>(Label8_)})
        if (w)
            w->setToolTip(output);
}

void TMainWindowMixer::ConnectMixer()
{
    if (!mixer_)
        return;
    mixer_->InSelMixChange = [this] { MixSelInchange(); };
    mixer_->InVolMixChange = [this](TsrcCtr* sender) { MixVolInchange(sender); };
    mixer_->OutMasterVolMixChange = [this] { MixMasterVolOutchange(); };
}

int TMainWindowMixer::makeInChannelRadio(QMenu* menu, bool onlyCheck)
{
    const Tmixu::RecordSourceList list = mixer_ ? mixer_->GetRecordSourceList() : Tmixu::RecordSourceList();
    if (menu == nullptr)
        return list.selected;
    const QList<QAction*> items = menu->actions();
    if (!onlyCheck) {
        sourceNames_ = list.names.mid(0, 16);
        for (QAction* a : items) {
            a->setText(QString());
            a->setVisible(false);
        }
        for (int i = 0; i < sourceNames_.size() && i < items.size(); ++i) {
            // A "&" in a source's name is shown, not taken for a mnemonic.
            QString text = sourceNames_[i];
            items[i]->setText(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
            items[i]->setVisible(true);
        }
    }
    for (int i = 0; i < items.size(); ++i) {
        items[i]->setCheckable(true);
        items[i]->setChecked(i == list.selected);
    }
    return list.selected;
}

QString TMainWindowMixer::SourceCaption(int n) const
{
    if (n >= 0 && n < sourceNames_.size())
        return sourceNames_[n];
    // Without a selector the menu is empty: the source line's own name.
    if (mixer_ && mixer_->Mixer()->RecordingLine() && n >= 0)
        if (const Tumixerline* s = mixer_->Mixer()->RecordingLine()->Source(static_cast<uint32_t>(n))) {
            const char* name = s->Line().szName;
            return QString::fromLocal8Bit(name, static_cast<qsizetype>(strnlen(name, sizeof(s->Line().szName))));
        }
    if (links_.WaveInChannel1) {
        const QList<QAction*> items = links_.WaveInChannel1->actions();
        if (n >= 0 && n < items.size())
            return items[n]->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    return QString();
}

void TMainWindowMixer::ShowInputCaption(const QString& source)
{
    if (links_.GroupBox1)
        links_.GroupBox1->setTitle(QStringLiteral(" Input: ") + source + QStringLiteral(" "));
    if (Wobinptxt_)
        Wobinptxt_->setText(source);
}

void TMainWindowMixer::makeInChannelVolume(TsrcCtr& control)
{
    if (!mixer_ || !links_.FGINVOLUME)
        return;
    *links_.FGINVOLUME = MixerValueToPercent(mixer_->GetControlValue(control));
    ShowInputVolume(*links_.FGINVOLUME);
    if (links_.RefreshCalibrationLabel)
        links_.RefreshCalibrationLabel();
}

void TMainWindowMixer::MixVolInchange(TsrcCtr* sender)
{
    if (sender)
        makeInChannelVolume(*sender);
}

void TMainWindowMixer::MixSelInchange()
{
    if (!mixer_ || !links_.AUDIOINCHANNEL)
        return;
    const int n = makeInChannelRadio(links_.WaveInChannel1, true);
    *links_.AUDIOINCHANNEL = n;
    chosenSource_ = n;
    mixer_->ClearWatchMask();
    mixer_->WatchSource(n);
    ShowInputCaption(SourceCaption(n));
    if (links_.FGINVOLUME)
        mixer_->SetRecordVolume(PercentToMixerValue(*links_.FGINVOLUME), n);
}

void TMainWindowMixer::MixMasterVolOutchange()
{
    // Only the bars follow; the program's own FGVOLUME is applied again at the next activation.
    if (mixer_)
        ShowOutputVolume(MixerValueToPercent(mixer_->GetMasterVolume()));
}

void TMainWindowMixer::SelectInputChannel(int n)
{
    if (!mixer_ || !links_.AUDIOINCHANNEL)
        return;
    // A stored source the card does not have (another card's index) counts as none: the line
    // input is taken then, as at the first start.
    const int sources = mixer_->GetRecordSourceList().names.size();
    if (n >= 0 && sources > 0 && n >= sources)
        n = mixer_->FindLineInSource();
    mixer_->ClearWatchMask();
    if (n < 0) {
        // Nothing to select: the recording sources and their volumes stay as the user has them
        // (turning "every other source" down would silence the whole input).
        *links_.AUDIOINCHANNEL = -1;
        chosenSource_ = -1;
        return;
    }
    chosenSource_ = n;
    mixer_->WatchSource(n);
    *links_.AUDIOINCHANNEL = mixer_->SelectRecordSource(n);
    if (links_.FGINVOLUME)
        mixer_->SetRecordVolume(PercentToMixerValue(*links_.FGINVOLUME), n);
    ShowInputCaption(SourceCaption(n));
}

void TMainWindowMixer::ShowInputVolume(int percent, Sender sender)
{
    if (ScrollBar1_ && sender != Sender::ScrollBar1) {
        const QSignalBlocker block(ScrollBar1_);
        ScrollBar1_->setValue(100 - percent);
    }
    if (links_.ScrollBar3 && sender != Sender::ScrollBar3) {
        const QSignalBlocker block(links_.ScrollBar3);
        links_.ScrollBar3->setValue(percent);
    }
    if (Label1_)
        Label1_->setText(PercentText(percent));
    if (links_.Label3)
        links_.Label3->setText(PercentText(percent));
}

void TMainWindowMixer::ShowOutputVolume(int percent, Sender sender)
{
    if (ScrollBar2_ && sender != Sender::ScrollBar2) {
        const QSignalBlocker block(ScrollBar2_);
        ScrollBar2_->setValue(100 - percent);
    }
    if (Label8_)
        Label8_->setText(PercentText(percent));
    if (links_.ShowGeneratorVolume && sender != Sender::Generator)
        links_.ShowGeneratorVolume(percent);
}

void TMainWindowMixer::ApplyInputVolume(Sender sender)
{
    if (!mixer_ || !links_.FGINVOLUME || !links_.AUDIOINCHANNEL)
        return;
    // Without a chosen source there is no recording volume to set: "every other source" would
    // be every source. A card without a selector still has the source chosen at activation.
    const int source = *links_.AUDIOINCHANNEL >= 0 ? *links_.AUDIOINCHANNEL : chosenSource_;
    if (source >= 0)
        mixer_->SetRecordVolume(PercentToMixerValue(*links_.FGINVOLUME), source);
    ShowInputVolume(*links_.FGINVOLUME, sender);
}

void TMainWindowMixer::ScrollBar1Scroll()
{
    if (!ScrollBar1_ || !links_.FGINVOLUME)
        return;
    *links_.FGINVOLUME = 100 - ScrollBar1_->value();
    ApplyInputVolume(Sender::ScrollBar1);
}

void TMainWindowMixer::ScrollBar3Scroll()
{
    if (!links_.ScrollBar3 || !links_.FGINVOLUME)
        return;
    *links_.FGINVOLUME = links_.ScrollBar3->value();
    ApplyInputVolume(Sender::ScrollBar3);
}

void TMainWindowMixer::ApplyOutputVolume(Sender sender)
{
    if (!mixer_ || !links_.FGVOLUME)
        return;
    mixer_->SetMasterVolume(PercentToMixerValue(*links_.FGVOLUME));
    ShowOutputVolume(*links_.FGVOLUME, sender);
}

void TMainWindowMixer::ScrollBar2Scroll()
{
    if (!ScrollBar2_ || !links_.FGVOLUME)
        return;
    *links_.FGVOLUME = 100 - ScrollBar2_->value();
    ApplyOutputVolume(Sender::ScrollBar2);
}

void TMainWindowMixer::GeneratorVolumeScroll(int percent)
{
    if (!links_.FGVOLUME)
        return;
    *links_.FGVOLUME = std::clamp(percent, 0, 100);
    ApplyOutputVolume(Sender::Generator);
}
