// The program's entry: hands the process to the start-up driver, which records the
// program's path, runs the command line and keeps the process alive while anything lives;
// its answer (non-zero when the start failed) is the exit status.
#include "startup.h"

int main(int argc, char** argv) {
    return varn::ProcessEntry(argc, argv);
}
