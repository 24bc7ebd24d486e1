// The entry of a program built on the framework: its static application
// object is made before this runs, and AfxWinMain runs it.
#include "CWinApp.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return AfxWinMain();
}
