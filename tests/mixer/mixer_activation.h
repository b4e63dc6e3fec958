// The main window's activation, which sets up the mixer, done before a test goes on: the
// window system activates a shown window when its loop gets to it (under load that can be well
// after the show), and an activation in the middle of a test would apply the program's volumes
// again.
#pragma once

#include "app/main_form.h"

#include <QTest>

inline void ActivateOnce(TMainForm& form)
{
    if (!QTest::qWaitForWindowActive(&form, 3000))
        form.FormActivate();
}
