// The hidden window of the audio layer: never shown, it receives the driver's completion
// messages (MM_WIM_DATA) on the interface thread and hands them to the capture cycle.
#pragma once

#include <QWidget>

class Tdummy : public QWidget {
    Q_OBJECT
public:
    explicit Tdummy(QWidget* parent = nullptr);
    ~Tdummy() override;

protected:
    void customEvent(QEvent* e) override;
};

// Creates the hidden window once (the start-up creator and the capture cycle both call it).
Tdummy* CreateTdummy();
