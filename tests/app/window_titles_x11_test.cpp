// Window titles as the X window system shows them (the _NET_WM_NAME that window managers draw),
// in both languages: every top-level window shows its own title and nothing appended to it.
#include "program_fixture.h"

#include "platform/help_viewer.h"
#include "platform/message_box.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r != nullptr ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

// The title the X server holds for the window, asked on Qt's own connection so that it comes
// after every request Qt has made.
QString ShownTitle(QWidget* w)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr)
        return QStringLiteral("<not on X11>");
    xcb_connection_t* c = x11->connection();
    const auto window = static_cast<xcb_window_t>(w->winId());
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), 0, 1024), nullptr);
    QString title;
    if (r != nullptr)
        title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                  xcb_get_property_value_length(r));
    std::free(r);
    return title;
}

using WindowTitlesTest = StartedProgramTest;

TEST_F(WindowTitlesTest, EveryWindowShowsItsOwnTitleInBothLanguages)
{
    struct Titles {
        const char* german;
        const char* english;
    };
    // The windows' own texts; the format dialog's title names the device (checked below).
    const std::map<QString, Titles> expected = {
        {QStringLiteral("MainForm"), {"Zorvatone V 1.4", "Zorvatone V 1.4"}},
        {QStringLiteral("Diagramm"), {"Zorvatone V 1.4 ", "Zorvatone V 1.4 "}},
        {QStringLiteral("AboutBox"), {"Info", "Info"}},
        {QStringLiteral("FeatDlg"), {"Feature Liste", "Feature list"}},
        {QStringLiteral("DCOffset"), {"Input DC-Offset", "Input DC-Offset"}},
        {QStringLiteral("diadlg"), {"Diagramm Optionen", "Diagram options"}},
        {QStringLiteral("SaveDialog"), {"Diagrammwerte als Textdatei", "Diagram values as text file"}},
        {QStringLiteral("HelpViewer"), {"Zorvatone Hilfe", "Zorvatone Help"}},
        {QStringLiteral("Oszidia"), {"Zorvatone V1.4 Oscilloscope", "Zorvatone V1.4 Oscilloscope"}},
    };
    ShowHelpContents();  // the viewer exists from its first use on
    for (char letter : {'D', 'E'}) {
        SCOPED_TRACE(letter);
        form->SetLanguage(letter);
        std::map<QString, bool> seen;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
                continue;
            // Shown as a user would see it (showing fills the format dialog's title).
            const bool wasVisible = w->isVisible();
            w->show();
            QApplication::processEvents();
            if (w->windowTitle().isEmpty()) {
                if (!wasVisible)
                    w->hide();
                continue;
            }
            const QString shown = ShownTitle(w);
            EXPECT_EQ(shown.toStdString(), w->windowTitle().toStdString()) << w->objectName().toStdString();
            const auto e = expected.find(w->objectName());
            if (e != expected.end()) {
                seen[w->objectName()] = true;
                EXPECT_EQ(shown.toStdString(), letter == 'D' ? e->second.german : e->second.english);
            }
            if (w->objectName() == QStringLiteral("IOdialog")) {
                seen[w->objectName()] = true;
                EXPECT_TRUE(shown.startsWith(QStringLiteral("Wave input options for "))) << shown.toStdString();
                EXPECT_FALSE(shown.endsWith(QStringLiteral(" Zorvatone"))) << shown.toStdString();
            }
            if (!wasVisible)
                w->hide();
        }
        for (const auto& [name, titles] : expected)
            EXPECT_TRUE(seen[name]) << "no window " << name.toStdString();
        EXPECT_TRUE(seen[QStringLiteral("IOdialog")]);
    }
}

TEST_F(WindowTitlesTest, MessageBoxesShowTheirOwnTitle)
{
    SetMessageBoxHook(nullptr);
    QWidget* featureList = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("FeatDlg"))
            featureList = w;
    ASSERT_NE(featureList, nullptr);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (char letter : {'D', 'E'}) {
        form->SetLanguage(letter);
        QString shown, own;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = ShownTitle(box);
                own = box->windowTitle();
                box->close();
            }
        });
        // The feature list's Save reports where it wrote the file in a box titled like the list.
        featureList->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        EXPECT_EQ(own, featureList->windowTitle());
        EXPECT_EQ(shown.toStdString(), own.toStdString()) << letter;
    }
    QDir::setCurrent(previous);
}

}  // namespace
