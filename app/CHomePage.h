#pragma once
#include <windows.h>

// The maker's home page, opened by the links of the title strip and the
// about box. The address is fixed in the program: nothing read from a file
// or a message chooses what is opened.
class CHomePage {
public:
    static const char ADDRESS[];

    // Opens a document through the shell (ShellExecuteA's form). Tests put
    // a recorder here.
    typedef HINSTANCE(WINAPI* ShellOpen)(HWND owner, LPCSTR verb, LPCSTR file,
                                         LPCSTR parameters, LPCSTR directory, INT show);
    static ShellOpen shellOpen;

    // "open" on the address, owned by the given window; the outcome is not
    // examined (nothing is reported when the page cannot be opened).
    static void open(HWND owner);
};
