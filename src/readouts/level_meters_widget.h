// The level meters' strip on the main window: a bar per input channel with peak, RMS and peak
// hold, their figures in dBFS and in the chosen unit, and a clip mark that a click clears.
#pragma once

#include "readouts/level_meter.h"

#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

inline constexpr const char* kLevelMetersHelpTopic = "LevelMeters";

class QToolButton;

class TLevelMeters : public QWidget {
    Q_OBJECT
public:
    explicit TLevelMeters(QWidget* parent = nullptr);

    // A captured block (the audio layer's tap); repaints.
    void TakeBlock(const float* samples, int32_t sampleCount, int32_t overloads);
    // The chosen unit beside dBFS: its text and the offset from dBFS (none shown for dBFS).
    void SetUnit(const QString& unitText, double offsetDb);
    void SetLanguage(char letter);
    LevelMeterEngine& Engine() { return engine_; }
    // The figures of a channel (0 left, 1 right) as the strip shows them now.
    QString ChannelText(int channel) const;
    // Where the clip mark of a channel is drawn (a click there clears both marks).
    QRect ClipRect(int channel) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int BarLeft() const;
    int BarWidth() const;
    int RowTop(int channel) const;
    void ScheduleHoldRepaint();
    // What a row shows at the strip's resolution: bar ends in pixels, their colours, the mark
    // and the figures. Two equal states paint the same pixels.
    struct RowState {
        int peakX = -1, rmsX = -1, holdX = -1;
        QColor peakColour, rmsColour;
        bool clipped = false;
        QString text;
        bool valid = false;
    };
    RowState StateOf(int channel, uint32_t now) const;
    QRect BarRect(int channel) const;
    QRect BarArea(int channel) const;  // what the bar's drawing touches
    QRect TextRect(int channel) const;
    // Repaints what changed since the last refresh, at most kRefreshMs apart; a later call
    // within that time waits for the timer.
    void Refresh();
    void RefreshNow();
    void Invalidate();

    static constexpr int kRefreshMs = 40;
    RowState shown_[2];
    QElapsedTimer sinceRefresh_;
    QTimer refreshTimer_;

    LevelMeterEngine engine_;
    QString unitText_;
    double unitOffsetDb_ = 0.0;
    bool showUnit_ = false;
    char language_ = 'D';
    QTimer holdTimer_;
    QToolButton* HelpButton_ = nullptr;
};
