#pragma once
// What the two test host programs (tunnelhost, panelhost) do alike as
// processes.

// Makes the executable's folder the current directory (where the ini is).
void enterExecutableFolder();
// The thread's message loop until WM_QUIT (a failed GetMessageA is
// reported on standard error and the loop goes on); returns 0.
int runMessageLoop();
