// The feature list dialog.
#include "audio/feature_list_dialog.h"

#include "platform/help_viewer.h"
#include "platform/message_box.h"

#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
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
    SetLanguage('D');
    FormCreate();
}

void TFeatDlg::FormCreate()
{
    SrcList->clear();
    SrcList->addItem(QStringLiteral("--------------------------"));
}

void TFeatDlg::SetLanguage(char letter)
{
    if (letter == 'D') {
        setWindowTitle(QStringLiteral("Feature Liste"));
        savedText_ = QStringLiteral("Featureliste gespeichert in\n%1");
        notSavedText_ = QStringLiteral("%1\nkonnte nicht geschrieben werden (%2)");
    } else if (letter == 'E') {
        setWindowTitle(QStringLiteral("Feature list"));
        savedText_ = QStringLiteral("Feature list saved to\n%1");
        notSavedText_ = QStringLiteral("%1\ncould not be written (%2)");
    }
}

void TFeatDlg::ShowLines(const QStringList& lines)
{
    SrcList->clear();
    SrcList->addItems(lines);
}

void TFeatDlg::Button1Click()
{
    // A relative name: the file lands in the current directory, which the user may not know
    // (a desktop start puts it anywhere), so the message names the full path.
    const QString name = QStringLiteral("featlist.txt");
    const QString path = QFileInfo(name).absoluteFilePath();
    // Written beside and renamed over the old list, so a full disk keeps the previous one; a
    // directory that allows no new files is written in place.
    QSaveFile file(name);
    file.setDirectWriteFallback(true);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Text);
    for (int i = 0; written && i < SrcList->count(); ++i)
        written = file.write(SrcList->item(i)->text().toUtf8() + '\n') >= 0;
    // A failed write makes the commit fail too and keeps the old file.
    written = file.isOpen() && file.commit() && written;
    if (written)
        ShowMessageBox(this, MessageKind::Information, windowTitle(), savedText_.arg(path));
    else
        ShowMessageBox(this, MessageKind::Warning, windowTitle(), notSavedText_.arg(path, file.errorString()));
}
