// "zorvatone test": the standard device test from the command line, its figures as JSON on
// standard output and, when asked, the HTML report.
#pragma once

// argv[1] is "test". Exit codes as the other subcommands: 0 done, 2 bad arguments, 3 a device
// error or a step that failed.
int RunDeviceTestCommand(int argc, char** argv);
