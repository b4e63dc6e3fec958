// The command-line measurements' entry: "zorvatone devices|measure|generate ..." runs without a
// window on the interface's engines and devices and prints its results on standard output.
#pragma once

// argv[1] is the subcommand. Exit code 0 done and passed, 1 a limit or the mask failed, 2 bad
// arguments (one line naming the argument), 3 a device error (with the device's message).
int RunCliCommand(int argc, char** argv);
