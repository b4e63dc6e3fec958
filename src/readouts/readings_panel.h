// The readout panel "Messwerte" / "Readings": a tool window with the readings of every finished
// spectrum per channel in large figures, a hold that freezes them and a copy as text. It keeps
// its place and size in its own section of the configuration file.
#pragma once

#include "readouts/readings.h"

#include <QWidget>

#include <string>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;

// Section and keys of the configuration file.
inline constexpr const char* kReadingsSection = "READINGS";
inline constexpr const char* kReadingsHelpTopic = "Readings";

class TReadings : public QWidget {
    Q_OBJECT
public:
    // Reads its section of configFile (place, size, shown); written by the destructor.
    explicit TReadings(std::string configFile, QWidget* parent = nullptr);
    ~TReadings() override;

    // A finished spectrum, as the analyzer hands it to the status line. Ignored while held or
    // hidden (then nothing is computed).
    void TakeSpectrum(const float* left, const float* right, bool leftOn, bool rightOn, const QString& unitText,
                      double unitOffsetDb);
    // Shows the readings as they are (what TakeSpectrum computes).
    void ShowReadings(const SpectrumReadings& r);
    const SpectrumReadings& Shown() const { return shown_; }

    bool Held() const;
    void SetHeld(bool on);
    // Copies the shown readings as text to the clipboard.
    void CopyClick();
    void HelpClick();
    void SetLanguage(char letter);
    // Where the window was stored to appear, clamped to the screens (applied when shown first).
    QRect StoredGeometry() const { return stored_; }
    bool StoredVisible() const { return storedVisible_; }
    // Takes whether the panel is shown now as what its section stores (the main window calls it
    // as it closes, before closing hides its tool windows).
    void NoteVisibility() { visibleAtEnd_ = isVisible(); noted_ = true; }

    // The figure shown in a row (0 level, 1 fundamental, 2 THD+N, 3 THD, 4 SINAD, 5..8 H2..H5)
    // for a channel (0 left, 1 right).
    QString ValueText(int row, int channel) const;
    // Where that figure is drawn, in the panel's coordinates.
    QRect FigureRect(int row, int channel) const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Save() const;
    // The smallest size keeps the widest figures inside their columns.
    void FitMinimumSize();

    std::string configFile_;
    char language_ = 'D';
    SpectrumReadings shown_;
    QRect stored_;
    bool storedVisible_ = false;
    bool placed_ = false;
    bool noted_ = false, visibleAtEnd_ = false;
    class View;
    View* view_ = nullptr;
    QCheckBox* HoldCheck_ = nullptr;
    QPushButton* CopyButton_ = nullptr;
    QPushButton* HelpButton_ = nullptr;
};
