// The feature list dialog.
#include "audio/feature_list_dialog.h"

#include "platform/help_viewer.h"

#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TFeatDlg::TFeatDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FeatDlg"));
    setWindowTitle(QStringLiteral("Feature Liste"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    SrcList = new QListWidget(this);
    SrcList->setObjectName(QStringLiteral("SrcList"));
    SrcList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QFont fixed(QStringLiteral("Fixedsys"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    SrcList->setFont(fixed);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    HelpBtn = new QPushButton(QStringLiteral("Help"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setAutoDefault(false);
    Button1 = new QPushButton(QStringLiteral("Save"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OKBtn);
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(HelpBtn);
    auto* top = new QVBoxLayout(this);
    top->addWidget(SrcList);
    top->addLayout(buttons);
    setFixedSize(420, 320);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(11); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    FormCreate();
}

void TFeatDlg::FormCreate()
{
    SrcList->clear();
    SrcList->addItem(QStringLiteral("--------------------------"));
}

void TFeatDlg::SetLanguage(char letter)
{
    if (letter == 'D')
        setWindowTitle(QStringLiteral("Feature Liste"));
    else if (letter == 'E')
        setWindowTitle(QStringLiteral("Feature list"));
}

void TFeatDlg::ShowLines(const QStringList& lines)
{
    SrcList->clear();
    SrcList->addItems(lines);
}

void TFeatDlg::Button1Click()
{
    QFile file(QStringLiteral("featlist.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    for (int i = 0; i < SrcList->count(); ++i) {
        file.write(SrcList->item(i)->text().toUtf8());
        file.write("\n");
    }
    file.close();
}
