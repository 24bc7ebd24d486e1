// a2aprobe.exe SCRIPT: runs an end-to-end script against the local Skype
// client through the program's link classes (see A2aProbe.h).
#include "A2aProbe.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: a2aprobe SCRIPT\n");
        return 2;
    }
    A2aProbe probe;
    return probe.runScript(argv[1]);
}
