// The whole program started on the virtual card with a private configuration file, its main
// window shown; closed and its windows destroyed after the test.
#pragma once

#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/sound_system.h"
#include "platform/help_viewer.h"
#include "platform/profile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

class StartedProgramTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    std::unique_ptr<TMainForm> form;

    void SetUp() override
    {
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetSoundConfigFile(file);
        // The virtual card by name, also where a sound server is device 0: the program sets the
        // mixer of its card, and the shared test server's volumes stay as its own tests set them.
        if (!QFileInfo::exists(QString::fromStdString(file))) {
            WritePrivateProfileString("MAIN", "INDEVNAME", "Zorvatone virtual loopback In", file);
            WritePrivateProfileString("MAIN", "OUTDEVNAME", "Zorvatone virtual loopback Out", file);
        }
        form = StartProgram(file);
        ASSERT_TRUE(form);
        form->show();
        TheHelpViewer()->hide();
    }
    void TearDown() override
    {
        TheHelpViewer()->hide();
        if (form) {
            form->close();
            EndProgram(std::move(form));
        }
        Extensions() = MainFormExtensions();
    }
};
