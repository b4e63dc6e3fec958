// The save dialog of the picture export: a file dialog with the PNG and SVG filters and, for
// PNG, the picture's size: the window's (at its screen's pixel ratio) or a chosen width × height.
#pragma once

#include "diagram/picture_export.h"

#include <QFileDialog>
#include <QSize>

class QLabel;
class QRadioButton;
class QSpinBox;

class TPictureExportDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TPictureExportDialog(QWidget* parent = nullptr);

    // 'D' or 'E': the title, the size row and the filters; other letters change nothing.
    void SetLanguage(char letter);
    // The window's picture size (device-independent pixels) and its screen's pixel ratio, as the
    // size row offers them; the chosen size starts at the window's pixels.
    void SetWindowSize(QSize size, qreal ratio);

    // After the dialog was accepted: the file (with the format's suffix when it named none of
    // the two), its format, and the size to draw (empty: the window's own).
    QString ChosenFile() const;
    PictureFormat ChosenFormat() const;
    QSize ChosenSize() const;

private:
    void FilterChanged();
    bool PngFilterSelected() const;
    void ShowWindowSize();

    char language_ = 'D';
    QSize windowSize_;
    qreal ratio_ = 1.0;
    QRadioButton* WindowSize1_ = nullptr;
    QRadioButton* ChosenSize1_ = nullptr;
    QSpinBox* PictureWidth_ = nullptr;
    QSpinBox* PictureHeight_ = nullptr;
    QLabel* SizeLabel_ = nullptr;
    QLabel* TimesLabel_ = nullptr;
    QLabel* PixelsLabel_ = nullptr;
};
