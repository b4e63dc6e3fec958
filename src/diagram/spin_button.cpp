// The two-arrow spin button of the diagram's y limits.
#include "diagram/spin_button.h"

#include <QResizeEvent>
#include <QToolButton>

TSpinButton::TSpinButton(QWidget* parent) : QWidget(parent)
{
    up_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("Up"));
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setObjectName(QStringLiteral("Down"));
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
    }
    connect(up_, &QToolButton::clicked, this, &TSpinButton::UpClick);
    connect(down_, &QToolButton::clicked, this, &TSpinButton::DownClick);
}

void TSpinButton::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The two arrows side by side: the button is as high as one text line.
    const int half = width() / 2;
    up_->setGeometry(0, 0, half, height());
    down_->setGeometry(half, 0, width() - half, height());
}

