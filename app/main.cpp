// The program's entry: connects the window layer when a display can be reached, then hands the
// process to the start-up driver, which records the program's path, runs the command line and
// keeps the process alive while anything lives; its answer (non-zero when the start failed) is
// the exit status.
#include "base/timinglog.h"
#include "document/fileload.h"
#include "process/startup.h"
#include "ui/uistartup.h"

int main(int argc, char** argv) {
    varn::TimingMark("main");
    if (varn::RunFaultMessageProcess(argc, argv)) return 0;
    // A large file named alone is read while the window system and the window start; the
    // document's load takes the bytes over when it comes to that file.
    varn::StartEarlyLoad(varn::EarlyLoadName(argc, argv));
    varn::InstallUserInterface(argc, argv);
    return varn::ProcessEntry(argc, argv);
}
