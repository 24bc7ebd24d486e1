// The program TolvaneForVNC.exe: its one application object. The framework's
// entry (tolvane_winmain) runs it.
#include "CQuorvelOneApp.h"

CQuorvelOneApp theApp;
