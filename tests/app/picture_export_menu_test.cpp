// The File menu's "Export picture…" in the started program: its place and texts in both
// languages, the diagram window written as PNG and SVG through the save dialog, the chosen size,
// the oscilloscope's picture while its tab is active, a cancel and a failure told with the path.
#include "app/main_form.h"
#include "diagram/diagram_window.h"
#include "diagram/picture_export_dialog.h"
#include "platform/message_box.h"
#include "scope/scope_display.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "dialog_answers.h"
#include "program_fixture.h"

#include <vector>

namespace {

// The oscilloscope window as the export reaches it: a magenta picture.
class MagentaScope : public ScopeDisplay {
public:
    int InitScope(const std::string&, int, float, float) override { return 0; }
    int SetScopePoint(int, bool, float, float, float, float, float, float, float) override { return 0; }
    void RepaintScope() override {}
    void ShowScope() override {}
    void HideScope() override {}
    QRect ScopeFrameGeometry() const override { return QRect(0, 0, 200, 150); }
    void PlaceScope(int, int, int, int) override {}
    int SaveScopeText(const std::string&, const std::string&) override { return 0; }
    QSize PictureSize() const override { return QSize(200, 150); }
    void PaintPicture(QPainter& painter, QSize size) override
    {
        painter.fillRect(QRect(QPoint(0, 0), size), QColor(255, 0, 255));
    }
};

class PictureExportMenu : public StartedProgramTest {
protected:
    void SetUp() override
    {
        StartedProgramTest::SetUp();
        SetMessageBoxHook([this](MessageKind, const QString&, const QString& text, int) { boxes.push_back(text); });
    }
    void TearDown() override
    {
        SetScopeDisplay(previousScope);
        SetMessageBoxHook(nullptr);
        StartedProgramTest::TearDown();
    }
    QAction* Item() { return form->MenuItem(QStringLiteral("ExportPicture1")); }
    QString File(const char* name) { return dir.filePath(QString::fromLatin1(name)); }

    // Chooses the menu item and answers its dialog: the filter, the window's size or a chosen
    // one, and the typed name (empty: cancel).
    void Export(const char* filter, const QString& name, QSize chosen = QSize())
    {
        WhenShown<TPictureExportDialog>([this, filter, name, chosen](TPictureExportDialog* d) {
            shownFolder = d->directory().absolutePath();
            if (name.isEmpty()) {
                d->reject();
                return;
            }
            d->selectNameFilter(QString::fromLatin1(filter));
            emit d->filterSelected(QString::fromLatin1(filter));
            if (chosen.isValid()) {
                d->findChild<QRadioButton*>(QStringLiteral("ChosenSize1"))->setChecked(true);
                d->findChild<QSpinBox*>(QStringLiteral("PictureWidth"))->setValue(chosen.width());
                d->findChild<QSpinBox*>(QStringLiteral("PictureHeight"))->setValue(chosen.height());
            }
            TypeFileName(d, name);
        });
        Item()->trigger();  // modal until the answer closes the dialog
    }

    ScopeDisplay* previousScope = TheScopeDisplay();
    std::vector<QString> boxes;
    QString shownFolder;  // where the last dialog opened
};

TEST_F(PictureExportMenu, ItemFollowsSaveAsTextInBothLanguages)
{
    ASSERT_NE(Item(), nullptr);
    const QList<QAction*> items = form->findChild<QMenu*>(QStringLiteral("MDatei"))->actions();
    const int text = items.indexOf(form->MenuItem(QStringLiteral("SpeichernalsText1")));
    ASSERT_GE(text, 0);
    EXPECT_EQ(items.indexOf(Item()), text + 1);
    for (char letter : {'E', 'D'}) {
        form->SetLanguage(letter);
        EXPECT_EQ(Item()->text(), letter == 'E' ? QStringLiteral("Export picture\u2026")
                                                : QStringLiteral("Bild exportieren\u2026"));
    }
}

TEST_F(PictureExportMenu, DiagramAsPngAndSvgAtItsSizeOrAChosenOne)
{
    TDiagramm* d = Diagramm();
    ASSERT_NE(d, nullptr);
    const QSize window = d->size();
    Export("PNG (*.png)", File("spectrum"));
    Export("SVG (*.svg)", File("spectrum"));
    Export("PNG (*.png)", File("large.png"), QSize(900, 600));
    EXPECT_TRUE(boxes.empty());
    const QImage png(File("spectrum.png"));
    EXPECT_EQ(png.size(), window * d->devicePixelRatioF());
    // What the window draws for its outputs (the clipboard's picture).
    EXPECT_TRUE(png.convertToFormat(QImage::Format_RGB32) == d->OutputPicture().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(QImage(File("large.png")).size(), QSize(900, 600));
    QFile svg(File("spectrum.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    EXPECT_TRUE(text.startsWith("<?xml")) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("width=\"%1\" height=\"%2\"").arg(window.width()).arg(window.height()).toUtf8()));

    // Cancelled: nothing is written. The dialog opened in the folder of the last export.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    Export("PNG (*.png)", QString());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
    EXPECT_EQ(shownFolder, QDir(dir.path()).absolutePath());
}

TEST_F(PictureExportMenu, OscilloscopeTabExportsTheOscilloscopesPicture)
{
    MagentaScope scope;
    SetScopeDisplay(&scope);
    form->PageControl1()->setCurrentIndex(2);
    Export("PNG (*.png)", File("scope.png"));
    const QImage png(File("scope.png"));
    ASSERT_EQ(png.size(), QSize(200, 150));
    EXPECT_EQ(png.pixel(100, 75), qRgb(255, 0, 255));
    // Without an oscilloscope window there is nothing to export on its tab.
    SetScopeDisplay(nullptr);
    Item()->trigger();  // no dialog: it would wait for an answer
    form->PageControl1()->setCurrentIndex(0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PictureExportMenu, FailureIsToldWithThePathAndTheReason)
{
    struct Case {
        char letter;
        const char* start;
    } cases[] = {{'E', "The picture was not saved: "}, {'D', "Das Bild wurde nicht gespeichert: "}};
    for (const Case& c : cases) {
        form->SetLanguage(c.letter);
        boxes.clear();
        const QString file = File("missing/picture.png");
        Export("PNG (*.png)", file);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].startsWith(QString::fromLatin1(c.start) + file + QStringLiteral(": "))) << boxes[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(file));
    }
}

}  // namespace
