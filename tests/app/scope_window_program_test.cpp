// The oscilloscope window in the running program: made at start as the program's display, the
// File and Edit menus on the oscilloscope tab (clipboard picture, text export with the diagram's
// separator and its error box in both languages, no printing), and its place kept in OSZI.
#include "program_fixture.h"

#include "dialog_answers.h"

#include "diagram/diagram_output.h"
#include "diagram/diagram_window.h"
#include "scope/scope_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class ScopeWindowProgramTest : public StartedProgramTest {
protected:
    TOszidia* Window() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* scope = qobject_cast<TOszidia*>(w))
                return scope;
        return nullptr;
    }

    // Both traces flat at the given divisions, 100 mV/div, positions 0, 10 ms per trace.
    void Feed(float value1, float value2)
    {
        ScopeDisplay* d = TheScopeDisplay();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->InitScope(std::string(), 3, 0.0f, 0.01f), 0);
        for (int i = 0; i < 3; ++i)
            d->SetScopePoint(i, true, value1, value2, 0.005f * i, 0.1f, 0.1f, 0.0f, 0.0f);
    }

    void ToScopeTab() { form->PageControl1()->setCurrentIndex(2); }
    // On the oscilloscope tab with its loop stopped and the block in flight drawn, so the traces
    // fed next stay as they are.
    void ToStoppedScopeTab()
    {
        ToScopeTab();
        Extensions().StopOrun();
        QTest::qWait(300);
    }
    void ToSpectrumTab() { form->PageControl1()->setCurrentIndex(0); }
};

TEST_F(ScopeWindowProgramTest, MadeAtStartAsTheHiddenDisplayOfTheMainWindow)
{
    TOszidia* w = Window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(TheScopeDisplay(), static_cast<ScopeDisplay*>(w));
    EXPECT_EQ(w->objectName(), QStringLiteral("Oszidia"));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->parentWidget(), form.get());
    // Another language leaves its texts alone.
    form->SetLanguage('D');
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Zorvatone V1.4 Oscilloscope"));
}

TEST_F(ScopeWindowProgramTest, NoPrintingWhileTheOscilloscopeTabIsActive)
{
    QAction* print = form->MenuItem(QStringLiteral("FilePrintItem"));
    ASSERT_NE(print, nullptr);
    EXPECT_TRUE(print->isEnabled());
    ToScopeTab();
    EXPECT_FALSE(print->isEnabled());
    // Also the handler itself (reached without the menu) opens no print dialog there.
    bool dialogShown = false;
    QTimer::singleShot(200, [&dialogShown] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        }
    });
    Extensions().FilePrintItemClick(*form);
    QTest::qWait(300);
    EXPECT_FALSE(dialogShown);
    ToSpectrumTab();
    EXPECT_TRUE(print->isEnabled());
}

TEST_F(ScopeWindowProgramTest, CopyOnTheOscilloscopeTabPutsTheOscilloscopePicture)
{
    TOszidia* w = Window();
    ASSERT_NE(w, nullptr);
    ToStoppedScopeTab();
    // 25 pixels per division; placed as the tab places it, so the window keeps that size.
    const QRect frame = w->ScopeFrameGeometry();
    const QSize margins = frame.size() - w->size();
    w->PlaceScope(frame.left(), frame.top(), 300 + margins.width(),
                  kScopeBandHeight + 200 + margins.height());
    QTest::qWait(50);
    Feed(4.0f, 6.0f);
    QApplication::clipboard()->clear();
    form->MenuItem(QStringLiteral("EditCopyItem"))->trigger();
    const QImage picture = QApplication::clipboard()->image();
    ASSERT_FALSE(picture.isNull());
    const qreal dpr = picture.devicePixelRatio();
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(300, 230));
    auto at = [&](int x, int y) { return picture.pixel(int(x * dpr), int(y * dpr)); };
    EXPECT_EQ(at(150, 130), qRgb(255, 0, 0));   // trace 1 on the middle line
    EXPECT_EQ(at(150, 80), qRgb(0, 0, 255));    // trace 2 two divisions higher
    EXPECT_EQ(at(10, 40), qRgb(0, 128, 128));   // teal plot
    EXPECT_EQ(at(10, 10), qRgb(192, 192, 192)); // silver band

    // On the first tab the same item copies the diagram.
    ToSpectrumTab();
    QApplication::clipboard()->clear();
    form->MenuItem(QStringLiteral("EditCopyItem"))->trigger();
    const QImage diagram = QApplication::clipboard()->image();
    ASSERT_FALSE(diagram.isNull());
    ASSERT_NE(Diagramm(), nullptr);
    EXPECT_EQ(diagram.deviceIndependentSize().toSize(), Diagramm()->size());
}

TEST_F(ScopeWindowProgramTest, TextExportOnTheOscilloscopeTabUsesTheDiagramsSeparator)
{
    ASSERT_NE(Diagramm(), nullptr);
    TDiagramOptions o = Diagramm()->Options();
    o.Separator = "\\t";
    Diagramm()->ApplyOptions(o);
    ToStoppedScopeTab();
    Feed(5.0f, 2.0f);
    const QString file = QDir(dir.path()).filePath(QStringLiteral("scope.txt"));
    WhenShown<QFileDialog>([file](QFileDialog* d) { TypeFileName(d, file); });
    form->MenuItem(QStringLiteral("SpeichernalsText1"))->trigger();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(),
              "0.000\t500.000\t200.000\r\n5.000\t500.000\t200.000\r\n10.000\t500.000\t200.000\r\n");
}

TEST_F(ScopeWindowProgramTest, TextExportWithoutTheWindowReportsNoTraces)
{
    ScopeDisplay* display = TheScopeDisplay();
    SetScopeDisplay(nullptr);
    const std::string target = QDir(dir.path()).filePath(QStringLiteral("none.txt")).toStdString();
    EXPECT_EQ(ScopeOutput().SaveScopeText(target, ","), kNoScopeTraces);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
    SetScopeDisplay(display);
}

TEST_F(ScopeWindowProgramTest, FailedTextExportShowsTheDiagramsErrorBoxInBothLanguages)
{
    Feed(4.0f, 4.0f);
    ToScopeTab();
    const QString file = QDir(dir.path()).filePath(QStringLiteral("missing/scope.txt"));
    const struct {
        char letter;
        const char* suffix;
    } cases[] = {{'E', " could not created"}, {'D', " konnte nicht erzeugt werden"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        form->SetLanguage(c.letter);
        QString shown;
        WhenShown<QFileDialog>([file, &shown](QFileDialog* d) {
            WhenShown<QMessageBox>([&shown](QMessageBox* box) {
                shown = box->objectName() + QLatin1Char('|') + box->text();
                Press(box, QMessageBox::Ok);
            });
            TypeFileName(d, file);
        });
        form->MenuItem(QStringLiteral("SpeichernalsText1"))->trigger();
        EXPECT_EQ(shown, QStringLiteral("TextFileErrorBox|") + file + QString::fromUtf8(c.suffix));
    }
}

TEST_F(ScopeWindowProgramTest, MovedWindowIsStoredInTheOsziSection)
{
    TOszidia* w = Window();
    ASSERT_NE(w, nullptr);
    w->PlaceScope(200, 150, 280, 320);
    w->ShowScope();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // The size is the frame's, once the platform has drawn one around the window.
    EXPECT_EQ(w->frameGeometry(), QRect(200, 150, 280, 320));
    EXPECT_EQ(w->ScopeFrameGeometry(), QRect(200, 150, 280, 320));
    QTest::qWait(400);  // the placed frame is held for a moment; the user comes later
    w->move(220, 170);
    w->resize(w->width() + 20, w->height() + 10);
    const TScopeSettings& s = form->Settings().scope;
    EXPECT_EQ(s.ScopeWindowLeft, 220);
    EXPECT_EQ(s.ScopeWindowTop, 170);
    EXPECT_EQ(s.ScopeWindowWidth, 300);
    EXPECT_EQ(s.ScopeWindowHeight, 330);
    form->close();
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("[OSZI]"));
    ASSERT_GE(start, 0);
    const QString oszi = text.mid(start, text.indexOf(QLatin1Char('['), start + 1) - start);
    for (const char* line : {"WIDTH=300", "HEIGHT=330", "LEFT=220", "TOP=170"})
        EXPECT_TRUE(oszi.contains(QString::fromLatin1(line))) << line;
}

}  // namespace
