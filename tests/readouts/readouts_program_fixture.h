// The whole program on the virtual card for the readout tests: a settings file of its own, the
// virtual card chosen both ways, any message box a failure, and the program closed after each test.
#pragma once

#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/audio_fixture.h"
#include "audio/sound_system.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/profile.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "test_files.h"

class ReadoutsProgramTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    VirtualCardLoop player;
    std::unique_ptr<TMainForm> form;

    void SetUp() override
    {
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetSoundConfigFile(file);
        SetMessageBoxHook([](MessageKind, const QString&, const QString& text, int) {
            ADD_FAILURE() << "message box: " << text.toStdString();
        });
    }
    void TearDown() override
    {
        player.Stop();
        TheHelpViewer()->hide();
        if (form)
            Close();
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
    }
    // The settings file: the virtual card in and out, the generator's volume full, then `more`.
    void WriteSettings(const std::string& more)
    {
        WriteAll(file, "[MAIN]\nINDEV=" + std::to_string(VirtualCardInputId()) +
                           "\nOUTDEV=" + std::to_string(VirtualCardOutputId()) + "\n[VOLUME]\nFGVOLUME=100\n" + more);
    }
    void Open()
    {
        form = StartProgram(file);
        ASSERT_TRUE(form);
        form->show();
        form->FormActivate();
    }
    void Close()
    {
        form->close();
        EndProgram(std::move(form));
    }
};
