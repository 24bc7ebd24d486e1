// Resource ids of the program (dialog templates, strings, icon, sounds and
// the controls of the dialogs). Shared by the resource script and the code.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Dialog templates
#define IDD_ABOUTBOX            100
#define IDD_QUORVELONE_DIALOG   102
#define IDD_SERVER_DIALOG       129
#define IDD_CLIENT_DIALOG       130
#define IDD_LOGO_DIALOG         131
#define IDD_PROPATY_DIALOG      132
#define IDD_APPMODE_DIALOG      133

// String table
#define IDS_ABOUTBOX            101
#define IDP_SOCKETS_INIT_FAILED 103
#define IDS_APPMODE             104

// Icon
#define IDR_MAINFRAME           128

// WAVE sounds
#define IDR_WAVE_GATECLOSE      139
#define IDR_WAVE_SELECTREADY    140
#define IDR_WAVE_GATEOPEN       141
#define IDR_WAVE_SELECTNOTREADY 142

// Controls of the Server and Client panels (129, 130)
#define IDC_LAMP_LINK           1002
#define IDC_LAMP_PEER           1003
#define IDC_USERNAME            1009
#define IDC_MESSAGE             1010
#define IDC_BCONNECT            1021
#define IDC_BSELECT             1022

// Controls of the title strip (131)
#define IDC_LED                 1007
#define IDC_BPROPATY            1008
#define IDC_MODETEXT            1011

// Home-page link of the title strip and the about box (131, 100)
#define IDC_HOMEPAGE            1032

// About box (100)
#define IDC_VERSION             1026

// Mode dialog (133)
#define IDC_RADIO_SERVER        1013
#define IDC_RADIO_CLIENT        1015

// Options dialog (132)
#define IDC_CHECK_SOUND         1015
#define IDC_CHECK_ENABLEUSER    1016
#define IDC_CHECK_AUTOCONNECT   1017
#define IDC_COMBO_AUTOUSER      1019
