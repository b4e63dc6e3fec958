// Program entry: creates the windows in start-up order and runs the event loop.
#include "app/program.h"

int main(int argc, char** argv)
{
    return RunZorvatone(argc, argv);
}
