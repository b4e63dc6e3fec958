// The correction file editor on real files: loading, "Save &&Test", the save question on closing
// (Yes, No, Cancel), changes that must never be dropped unasked, files that cannot be read or
// written, and its texts in both languages.
#include "analysis/correction_editor.h"

#include "dsp/response_curve.h"
#include "platform/message_box.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "dialog_answers.h"
#include "test_files.h"

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string ThreePoints = "100 0\n1000 6\n10000 0\n";

// Each test starts with mic.cor in a fresh folder, its three points in the curve and its text in a
// visible editor. A test changes the text through the memo, then saves or closes, and compares
// four things: the file, the curve, the collected messages and the number of drawings.
class EditorTest : public ::testing::Test {
protected:
    // Must stay ahead of path, whose initialiser asks it for a file name: members are initialised
    // in the order of their declaration.
    QTemporaryDir dir;
    std::string path = dir.filePath("mic.cor").toStdString();
    // The editor refers to this object by address, as targetCurve() shows, so it is declared
    // before the editor and outlives it.
    ResponseCurve curve;
    std::unique_ptr<TKorEdit> editor;
    std::vector<QString> warnings;
    // Counts the calls of AfterSave. A save that succeeds adds one, a failed or declined save adds
    // none.
    int drawings = 0;

    // The hooks are in place before the first load, so a message from loading would also land in
    // warnings. The curve and the text are loaded by separate calls: LoadCurveFile fills the
    // points, LoadCurveText gives the editor the text and the curve to work on.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetCurveFileLanguage('D');
        // The editor's own boxes and the reader's messages, in the order they come.
        SetMessageBoxHook([this](MessageKind, const QString&, const QString& text, int) { warnings.push_back(text); });
        SetCurveWarningReceiver([this](const std::string& text) { warnings.push_back(QString::fromStdString(text)); });
        WriteAll(path, ThreePoints);
        ASSERT_TRUE(LoadCurveFile(curve, path));
        editor = std::make_unique<TKorEdit>();
        editor->AfterSave = [this] { ++drawings; };
        ASSERT_TRUE(editor->LoadCurveText(curve, path));
        editor->show();
    }
    void TearDown() override
    {
        // Nothing may be left to ask about when the editor goes.
        editor->Memo1()->document()->setModified(false);
        editor.reset();
        // Both hooks capture this fixture, and they would point to a dead object if they outlasted
        // it.
        SetMessageBoxHook(nullptr);
        SetCurveWarningReceiver(nullptr);
        SetCurveFileLanguage('D');
    }
    // Keys typed at the end of the text.
    void TypeAtEnd(const QString& keys)
    {
        // Moving the cursor first makes the result independent of where an earlier step left it.
        // The keys go through the widget's key handling, as with a person typing, and set the
        // document's modified flag.
        editor->Memo1()->setFocus();
        editor->Memo1()->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor->Memo1(), keys);
    }
    // Closes the editor, answering the save question with answer (or expecting none).
    bool CloseAnswering(std::function<void(QMessageBox*)> answer)
    {
        // The answer has to be arranged before close(), because the question is asked inside
        // close() and holds it until a button is pressed. With nullptr nothing is arranged, so a
        // question that comes unexpectedly makes the test hang instead of passing.
        if (answer)
            WhenShown<QMessageBox>(answer);
        editor->close();
        // A refused close leaves the window visible, so the result is true when the editor has
        // really gone.
        return !editor->isVisible();
    }
    // Loads path again, dropping what the last case left in the text.
    void Reload(const std::string& file)
    {
        // With the flag still set, LoadCurveText would ask its save question here, and nobody
        // would answer it.
        editor->Memo1()->document()->setModified(false);
        ASSERT_TRUE(editor->LoadCurveText(curve, file));
        // A case that ended in a successful close has hidden the window. It must be visible again,
        // or the next CloseAnswering would report a close that did not happen.
        editor->show();
    }
    // Lists whatever lies in the folder, so that a file left beside the correction file by saving
    // shows up in the comparison.
    QStringList FilesInDir() const { return QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries); }
};

TEST_F(EditorTest, LoadShowsTheFileUnderItsNameInAWindowOfTheDesign)
{
    EXPECT_EQ(editor->Memo1()->toPlainText().toStdString(), ThreePoints);
    EXPECT_EQ(editor->windowTitle(), QString::fromStdString("Editor Korrekturdatei: " + path));
    EXPECT_FALSE(editor->modified());
    EXPECT_EQ(editor->targetCurve(), &curve);
    EXPECT_EQ(editor->FileName(), path);
    EXPECT_EQ(editor->size(), QSize(447, 533));
    EXPECT_FALSE(editor->Memo1()->tabChangesFocus());
    auto* menu = editor->findChild<QMenuBar*>(QStringLiteral("MainMenu1"));
    ASSERT_NE(menu, nullptr);
    auto* test = editor->findChild<QAction*>(QStringLiteral("test"));
    ASSERT_NE(test, nullptr);
    // Qt shows a doubled ampersand as one plain "&". A single one would disappear and mark the T
    // as the shortcut letter.
    EXPECT_EQ(test->text(), QStringLiteral("Save &&Test"));
    EXPECT_TRUE(menu->actions().contains(test));
    // The tab key goes into the text.
    TypeAtEnd(QStringLiteral("5"));
    QTest::keyClick(editor->Memo1(), Qt::Key_Tab);
    EXPECT_TRUE(editor->Memo1()->toPlainText().endsWith(QStringLiteral("5\t")));
}

TEST_F(EditorTest, SaveAndTestWritesTheTextReadsItBackSwitchesTheCurveOnAndDraws)
{
    // Switched off first, so that finding it on afterwards proves that the save did it.
    curve.active = false;
    TypeAtEnd(QStringLiteral("20000 -3"));
    EXPECT_TRUE(editor->modified());
    // Triggering the menu action, rather than calling testClick(), also covers the connection
    // between the two.
    editor->findChild<QAction*>(QStringLiteral("test"))->trigger();
    // The typed line had no break at its end; saving adds one.
    EXPECT_EQ(ReadAll(path), ThreePoints + "20000 -3\n");
    EXPECT_EQ(curve.pointCount, 4);
    EXPECT_EQ(curve.fileName, path);
    EXPECT_TRUE(curve.active);
    // 20000 is itself one of the points, so the expected value is simply the one typed.
    EXPECT_NEAR(EvaluateCurve(curve, 20000), -3.0, 1e-9);
    EXPECT_EQ(drawings, 1);
    EXPECT_FALSE(editor->modified());
    EXPECT_TRUE(warnings.empty());
    // Saved: closing asks nothing.
    EXPECT_TRUE(CloseAnswering(nullptr));
}

TEST_F(EditorTest, AnUnchangedTextIsWrittenAsItWasReadAndReadAgain)
{
    // The memo holds lines without their original endings, so CR LF can come back out only if the
    // editor has kept the file's kind of ending apart from the text. The one difference allowed
    // between file and written is the break added after a last line that had none.
    const struct {
        const char* name;
        std::string file;
        std::string written;
    } cases[] = {
        {"lines ending in LF", "100 0\n1000 6\n", "100 0\n1000 6\n"},
        {"lines ending in CR LF", "100 0\r\n1000 6\r\n", "100 0\r\n1000 6\r\n"},
        {"an empty line between", "100 0\n\n1000 6\n", "100 0\n\n1000 6\n"},
        {"no break after the last line", "100 0\n1000 6", "100 0\n1000 6\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(path, c.file);
        Reload(path);
        // Emptied so that the two points counted below come from reading the saved file back, not
        // from an earlier round.
        ClearCurve(curve);
        const int before = drawings;
        // Saves although nothing was changed: the button writes, reads and draws regardless of the
        // modified flag.
        EXPECT_TRUE(editor->testClick());
        EXPECT_EQ(ReadAll(path), c.written);
        EXPECT_EQ(curve.pointCount, 2);
        EXPECT_TRUE(curve.active);
        EXPECT_EQ(drawings, before + 1);
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(EditorTest, ClosingWithChangesAsksAndEachAnswerDoesItsPart)
{
    // No and Cancel both leave the file alone and differ in what happens to the window; Yes is the
    // answer that writes. Escape has its own row because it reaches the box as a key, not through
    // a button.
    const struct {
        const char* name;
        std::function<void(QMessageBox*)> answer;
        bool closes;
        bool saved;
    } cases[] = {
        {"Yes saves and closes", [](QMessageBox* b) { Press(b, QMessageBox::Yes); }, true, true},
        {"No closes without saving", [](QMessageBox* b) { Press(b, QMessageBox::No); }, true, false},
        {"Cancel keeps the window and the text", [](QMessageBox* b) { Press(b, QMessageBox::Cancel); }, false, false},
        {"Escape is Cancel", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The Yes case has added a fourth line to the file, so each round puts the three points
        // back.
        WriteAll(path, ThreePoints);
        Reload(path);
        TypeAtEnd(QStringLiteral("20000 -3"));
        const int before = drawings;
        QString question;
        // The lambda runs while close() is still waiting, so question is filled by the time
        // CloseAnswering returns, and capturing locals by reference is sound.
        EXPECT_EQ(CloseAnswering([&](QMessageBox* b) {
                      question = b->text();
                      EXPECT_EQ(b->objectName(), QStringLiteral("SaveQuestion"));
                      c.answer(b);
                  }),
                  c.closes);
        EXPECT_EQ(question, QStringLiteral("Korrekturwerte wurden ver\u00e4ndert ! Speichern ?"));
        EXPECT_EQ(ReadAll(path), c.saved ? ThreePoints + "20000 -3\n" : ThreePoints);
        // Yes takes the full effect of a save, drawing included, not just the writing of the file.
        EXPECT_EQ(drawings, before + (c.saved ? 1 : 0));
        if (!c.closes) {
            EXPECT_TRUE(editor->modified());
            EXPECT_TRUE(editor->Memo1()->toPlainText().endsWith(QStringLiteral("20000 -3")));
        }
    }
    // An unchanged text closes without a question (an unanswered one would never return).
    Reload(path);
    EXPECT_TRUE(CloseAnswering(nullptr));
}

TEST_F(EditorTest, EveryChangeOfTheTextIsAskedAboutAndOnlyThat)
{
    // What counts is whether the text differs from its saved state, not which events arrived.
    // Pasting changes it without a key, cursor keys are keys without a change, and undoing the one
    // typed character brings the document back to its unmodified state.
    const struct {
        const char* name;
        std::function<void(TKorEdit&)> change;
        bool asks;
    } cases[] = {
        {"typed, then the focus left and came back",
         [this](TKorEdit& e) {
             TypeAtEnd(QStringLiteral("20000 -3"));
             // The focus events are sent straight to the memo, so the case does not depend on the
             // test window being the active one on the desktop.
             QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
             QApplication::sendEvent(e.Memo1(), &out);
             QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
             QApplication::sendEvent(e.Memo1(), &in);
         },
         true},
        {"pasted without a key", [](TKorEdit& e) { e.Memo1()->insertPlainText(QStringLiteral("50 1\n")); }, true},
        {"cursor keys only",
         [](TKorEdit& e) {
             QTest::keyClick(e.Memo1(), Qt::Key_Down);
             QTest::keyClick(e.Memo1(), Qt::Key_End);
         },
         false},
        {"typed and undone",
         [this](TKorEdit& e) {
             TypeAtEnd(QStringLiteral("7"));
             e.Memo1()->undo();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reload(path);
        c.change(*editor);
        bool asked = false;
        // Where no question is due, nullptr is passed and no answer waits. Where one is due,
        // Cancel keeps the window open, which is why closed must be the opposite of asks.
        const bool closed = CloseAnswering(c.asks ? std::function<void(QMessageBox*)>([&](QMessageBox* b) {
                                                        asked = true;
                                                        Press(b, QMessageBox::Cancel);
                                                    })
                                                  : nullptr);
        EXPECT_EQ(asked, c.asks);
        EXPECT_EQ(closed, !c.asks);
    }
    EXPECT_EQ(ReadAll(path), ThreePoints);
}

TEST_F(EditorTest, ABadLineEmptiesTheCurveAndTheMendedTextGoesToTheSameFile)
{
    TypeAtEnd(QStringLiteral("20000 -3 dB"));
    // True although the line is bad: the result tells whether the file was written, and the
    // reader's complaint comes separately as a warning.
    EXPECT_TRUE(editor->testClick());
    EXPECT_EQ(warnings, std::vector<QString>{QStringLiteral("Zeilenfehler in Zeile 4")});
    EXPECT_EQ(curve.pointCount, 0);
    EXPECT_TRUE(curve.fileName.empty());
    EXPECT_TRUE(curve.active);  // on, but empty: no correction
    // An empty curve that is switched on must hand the level through unchanged, here -20 in and
    // -20 out.
    EXPECT_EQ(ApplyResponseCurve(curve, 1, 1000, -20), -20);
    EXPECT_EQ(drawings, 1);
    // The editor still knows its file although the curve has lost the name.
    EXPECT_EQ(editor->FileName(), path);
    // Three backspaces take away " dB", the space included, and leave "20000 -3". The cursor still
    // stands at the end from the typing.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(editor->Memo1(), Qt::Key_Backspace);
    EXPECT_TRUE(editor->testClick());
    EXPECT_EQ(ReadAll(path), ThreePoints + "20000 -3\n");
    EXPECT_EQ(curve.pointCount, 4);
    EXPECT_EQ(curve.fileName, path);
    // Two saves, one of them with a bad line, leave nothing in the folder but the file itself.
    EXPECT_EQ(FilesInDir(), QStringList{QStringLiteral("mic.cor")});
}

TEST_F(EditorTest, AFileThatCannotBeWrittenKeepsTextCurveAndWindow)
{
    const std::string sub = dir.filePath("sub").toStdString();
    const struct {
        const char* name;
        std::string file;
        // Makes the file unwritable after it has been loaded. Both ways work for a test run as
        // root too, whom permission bits would not stop.
        std::function<void(const std::string&)> spoil;
    } cases[] = {
        {"a folder in the file's place", path,
         [](const std::string& f) {
             QFile::remove(QString::fromStdString(f));
             QDir().mkdir(QString::fromStdString(f));
         }},
        {"the file's folder gone", sub + "/out.cor",
         [sub](const std::string&) { QDir(QString::fromStdString(sub)).removeRecursively(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew in each round, since the second case removes it.
        QDir().mkpath(QString::fromStdString(sub));
        WriteAll(c.file, ThreePoints);
        ASSERT_TRUE(LoadCurveFile(curve, c.file));
        Reload(c.file);
        TypeAtEnd(QStringLiteral("20000 -3"));
        c.spoil(c.file);
        warnings.clear();
        EXPECT_FALSE(editor->testClick());
        ASSERT_EQ(warnings.size(), 1u);
        // Just the beginning is compared; what follows the file name is left open.
        EXPECT_TRUE(warnings[0].startsWith(QString::fromStdString("Kann Datei nicht speichern: " + c.file)))
            << warnings[0].toStdString();
        // A failed write must stop before the curve is read again: the three loaded points stay
        // and nothing is drawn.
        EXPECT_EQ(curve.pointCount, 3);
        EXPECT_EQ(drawings, 0);
        EXPECT_TRUE(editor->modified());
        // Yes to the question cannot save either: the window stays with the text.
        EXPECT_FALSE(CloseAnswering([](QMessageBox* b) { Press(b, QMessageBox::Yes); }));
        // The second message shows that Yes did try to save. As that failed, closing is refused,
        // for otherwise the typed line would be lost.
        EXPECT_EQ(warnings.size(), 2u);
        EXPECT_TRUE(editor->Memo1()->toPlainText().endsWith(QStringLiteral("20000 -3")));
        editor->Memo1()->document()->setModified(false);
    }
    // The failed saves must not have created the missing folder again.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(sub)));
}

TEST_F(EditorTest, AFileThatCannotBeReadIsNotShownAndNotCreated)
{
    const std::string fifo = dir.filePath("pipe.cor").toStdString();
    // Opening a pipe for reading normally waits until somebody writes to it, so an editor that
    // simply opened this name would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.filePath("folder.cor").toStdString();
    QDir().mkdir(QString::fromStdString(folder));
    const std::string missing = dir.filePath("missing.cor").toStdString();
    // A curve of its own, so that a failed load which had already switched the target would be
    // noticed.
    ResponseCurve other;
    for (const std::string& bad : {missing, folder, fifo, std::string()}) {
        SCOPED_TRACE(bad);
        warnings.clear();
        EXPECT_FALSE(editor->LoadCurveText(other, bad));
        // Exactly one message for each bad name. For the empty name it ends right after the colon
        // and space.
        EXPECT_EQ(warnings, std::vector<QString>{QString::fromStdString("Fehler beim Lesen von : " + bad)});
        // The editor goes on showing its file.
        EXPECT_EQ(editor->FileName(), path);
        EXPECT_EQ(editor->targetCurve(), &curve);
        EXPECT_EQ(editor->Memo1()->toPlainText().toStdString(), ThreePoints);
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(missing)));
}

TEST_F(EditorTest, LoadingAnotherFileAsksAboutTheChangedText)
{
    const std::string other = dir.filePath("out.cor").toStdString();
    WriteAll(other, "1000 -1\n");
    ResponseCurve otherCurve;
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
        bool loads;
        bool saved;
    } cases[] = {
        {"Cancel keeps the changed text", QMessageBox::Cancel, false, false},
        {"No drops it", QMessageBox::No, true, false},
        {"Yes saves it first", QMessageBox::Yes, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(path, ThreePoints);
        // Also brings the editor back to path and curve after a round that went over to the other
        // file.
        Reload(path);
        TypeAtEnd(QStringLiteral("20000 -3"));
        // Arranged first, because the question comes up inside LoadCurveText.
        WhenShown<QMessageBox>([&](QMessageBox* b) { Press(b, c.answer); });
        EXPECT_EQ(editor->LoadCurveText(otherCurve, other), c.loads);
        EXPECT_EQ(editor->FileName(), c.loads ? other : path);
        EXPECT_EQ(editor->targetCurve(), c.loads ? &otherCurve : &curve);
        // After Cancel the memo still lacks the final break, which is added in the file when
        // saving and not in the text typed.
        EXPECT_EQ(editor->Memo1()->toPlainText(), c.loads ? QStringLiteral("1000 -1\n") : QString::fromStdString(ThreePoints + "20000 -3"));
        // Yes must write to the file being left, not to the one about to be loaded.
        EXPECT_EQ(ReadAll(path), c.saved ? ThreePoints + "20000 -3\n" : ThreePoints);
    }
}

TEST_F(EditorTest, TextsFollowTheLanguage)
{
    TKorEdit fresh;
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Editor Korrekturdatei"));
    fresh.SetLanguage('E');
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Editor correction file"));
    // A letter that is neither D nor E leaves the English caption standing.
    fresh.SetLanguage('X');
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Editor correction file"));
    fresh.SetLanguage('D');
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Editor Korrekturdatei"));
    // With a file the caption names it in both languages.
    editor->SetLanguage('E');
    EXPECT_EQ(editor->windowTitle(), QString::fromStdString("Editor Korrekturdatei: " + path));

    const struct {
        char letter;
        QString question, yes, no, cancel, help;
    } cases[] = {
        {'E', "Values changed ! Saving ?", "&Yes", "&No", "Cancel", "&Help"},
        {'D', "Korrekturwerte wurden ver\u00e4ndert ! Speichern ?", "&Ja", "&Nein", "Abbrechen", "&Hilfe"},
    };
    // The language is switched on the open editor, so the question must take its texts from the
    // current setting when it is asked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        editor->SetLanguage(c.letter);
        Reload(path);
        TypeAtEnd(QStringLiteral("1"));
        QStringList seen;
        CloseAnswering([&](QMessageBox* b) {
            seen << b->text() << b->button(QMessageBox::Yes)->text() << b->button(QMessageBox::No)->text()
                 << b->button(QMessageBox::Cancel)->text() << b->button(QMessageBox::Help)->text();
            Press(b, QMessageBox::Cancel);
        });
        EXPECT_EQ(seen, (QStringList{c.question, c.yes, c.no, c.cancel, c.help}));
    }
}

// Pictures of the editor for a person to look at: the window with the save question beside it,
// in German and in English (build/pictures/).
TEST_F(EditorTest, PictureInBothLanguages)
{
    const QString out = QStringLiteral(ZV_BINARY_DIR "/pictures");
    QDir().mkpath(out);
    for (char letter : {'D', 'E'}) {
        editor->SetLanguage(letter);
        editor->Memo1()->setPlainText(QStringLiteral("20 -3.5\n100 -1\n1000 0\n10000 0.5\n20000 -2\n"));
        // Has to follow setPlainText, which resets the flag; without it closing would ask nothing
        // and there would be no question to picture.
        editor->Memo1()->document()->setModified(true);
        QApplication::processEvents();
        QImage window = editor->grab().toImage();
        QImage question;
        CloseAnswering([&](QMessageBox* b) {
            QApplication::processEvents();
            // Taken inside the answer, while the box is on the screen; pressing the button ends
            // it.
            question = b->grab().toImage();
            Press(b, QMessageBox::Cancel);
        });
        ASSERT_FALSE(window.isNull());
        ASSERT_FALSE(question.isNull());
        // The caption is the window frame's, which grab() leaves out: it is drawn above.
        const int titleHeight = 22;
        // Side by side with a gap of 16, under a strip for the caption. A window image 447 wide
        // puts the question at x = 463, and the taller of the two sets the height.
        QImage picture(window.width() + question.width() + 16, std::max(window.height(), question.height()) + titleHeight,
                       QImage::Format_RGB32);
        picture.fill(QColor(0x30, 0x30, 0x38));
        QPainter p(&picture);
        p.fillRect(0, 0, window.width(), titleHeight, QColor(0x44, 0x66, 0xAA));
        p.setPen(Qt::white);
        p.drawText(QRect(6, 0, window.width() - 12, titleHeight), Qt::AlignVCenter, editor->windowTitle());
        p.drawImage(0, titleHeight, window);
        p.drawImage(window.width() + 16, titleHeight, question);
        // Ends the painting before the image is saved.
        p.end();
        const QString file = out + (letter == 'D' ? "/correction_editor_de.png" : "/correction_editor_en.png");
        EXPECT_TRUE(picture.save(file));
    }
    editor->Memo1()->document()->setModified(false);
}

}  // namespace
