// The program's entry: connects the window layer when a display can be reached, then hands the
// process to the start-up driver, which records the program's path, runs the command line and
// keeps the process alive while anything lives; its answer (non-zero when the start failed) is
// the exit status.
#include "startup.h"
#include "uistartup.h"

int main(int argc, char** argv) {
    if (varn::RunFaultMessageProcess(argc, argv)) return 0;
    varn::InstallUserInterface(argc, argv);
    return varn::ProcessEntry(argc, argv);
}
