#pragma once
#include "CDialog.h"
#include "CPropaty.h"
#include "CPanelRouter.h"
#include "CSkyCom.h"

// The main window: holds the settings and the controller, hosts the panel
// of the mode (Client or Server), starts the controller a moment after it
// shows, and passes the controller's notifications on to the panel (its
// CPanelRouter base, which is its listener face). Other
// programs may steer it with WM_USER+201 (close without the question),
// +202 (connect), +203 (disconnect) and +204 (next contact). It ends only
// through its close path: Enter and Escape do nothing. UI thread only.
class CQuorvelOneDlg : public CDialog, public CPanelRouter {
public:
    explicit CQuorvelOneDlg(CWnd* parent = nullptr);
    ~CQuorvelOneDlg() override;

    enum {
        START_TIMER = 110,
        WM_FORCE_CLOSE = WM_USER + 201,
        WM_PANEL_CONNECT = WM_USER + 202,
        WM_PANEL_DISCONNECT = WM_USER + 203,
        WM_PANEL_SELECT = WM_USER + 204,
        IDM_ABOUTBOX = 0x0010,
        IDM_APPMODE = 0x0020,
    };

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnCancel() override;
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnDestroy();
    void OnClose();
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    void createChildDialog();
    void destroyChildDialog();
    void changeMode();
    // While any stream exists the mode stays: the box says so; true then.
    bool refusedWhileConnected();
    void forceClose();

    HICON m_hIcon;
    CPropaty m_propaty;
    CSkyCom m_com;
    int m_forceClose;
};
