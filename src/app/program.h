// The program run: application set-up, window creation in start-up order, event loop.
#pragma once

int RunZorvatone(int argc, char** argv);
