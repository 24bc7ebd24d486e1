/*
 * Opens the fixed home-page address through the replaceable shellOpen pointer, which tests swap
 * for a recorder.
 */
#include "CHomePage.h"

#include <shellapi.h>

const char CHomePage::ADDRESS[] = "https://www.kestrelwood.example/";

CHomePage::ShellOpen CHomePage::shellOpen = &ShellExecuteA;

void CHomePage::open(HWND owner)
{
    shellOpen(owner, "open", ADDRESS, nullptr, nullptr, SW_SHOWNORMAL);
}
