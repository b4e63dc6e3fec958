// The about box.
#include "app/about_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

// Builds the modal about box in its constructor: a grid with the icon spanning two rows at the
// left, name and version beside it, and the OK button centred below. The controls get the dialog
// as parent, so Qt deletes them with it and no destructor is needed.
TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Info"));
    // A fixed dialog frame: only a close button, and the size its controls need.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(QPixmap(QStringLiteral(":/resources/zorvatone.png")));
    ProductName_ = new QLabel(QStringLiteral("Zorvatone"), this);
    ProductName_->setObjectName(QStringLiteral("ProductName"));
    // The size starts from the label's own font and grows by 6 points, so a 9-point desktop font
    // gives a 15-point name.
    QFont big = ProductName_->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    ProductName_->setFont(big);
    Version_ = new QLabel(QStringLiteral("Version 1.4a   2/97 - 4/99"), this);
    Version_->setObjectName(QStringLiteral("Version"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(icon, 0, 0, 2, 1);
    grid->addWidget(ProductName_, 0, 1);
    grid->addWidget(Version_, 1, 1);
    grid->addWidget(ok, 2, 0, 1, 2, Qt::AlignHCenter);
    // Holds the dialog at the layout's size hint, so a larger font enlarges the box instead of
    // clipping its texts.
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutBox::SetLanguage(char)
{
    // The box shows the same texts in both languages.
}
