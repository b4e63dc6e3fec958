// The program run: application set-up, window creation in start-up order, event loop.
#pragma once

int RunZorvatone(int argc, char** argv);

// Application-wide set-up that needs a QApplication: names, icon, font substitutes, help books.
void PrepareApplication();
