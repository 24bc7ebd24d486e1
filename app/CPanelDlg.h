#pragma once
#include "CBrush.h"
#include "CDialog.h"
#include "CLogoDlg.h"
#include "CLogoDlgListener.h"
#include "CMsg.h"

class CPropaty;
class CTolvaneForTcpCom;

// What the Server and the Client panel have in common: a modeless child
// dialog that fills the main window, with the title strip at its top, the
// gate button, the two link lamps, the "select" button, the selected
// contact's handle and the message line. The main dialog creates one panel
// (m_propaty and m_com set before Create), routes the controller's events to
// it through the operations below and destroys it with DestroyWindow before
// deleting it. Enter and Escape do nothing in a panel. UI thread only.
class CPanelDlg : public CDialog, public CLogoDlgListener {
public:
    ~CPanelDlg() override;

    // The Skype link's attach status changed (lamp of the title strip).
    virtual void changeAttachStatus(int status);
    // The contact model changed: handle and colour of the selected contact.
    virtual void changeUser();
    // 1 while at least one tunnel stream exists.
    virtual void changeGateStatus(int open);
    // Bytes of tunnel application 0 sent and received in the last second.
    virtual void changeRate(double sent, double received);
    // The gate button's two actions and the "select" button (also the main
    // dialog's control messages WM_USER+202, +203, +204).
    virtual void connect();
    virtual void disconnect();
    virtual void selectUser();
    // CLogoDlgListener: the options dialog.
    void onPropaty() override;

    CPropaty* m_propaty;       // not owned; set before the window is created
    CTolvaneForTcpCom* m_com;  // not owned; set before the window is created

protected:
    explicit CPanelDlg(UINT templateId);

    enum {
        TIMER_MESSAGE = 1,      // message line, 500 ms
        TIMER_LAMPS = 2,        // link lamps, 500 ms
        TIMER_AUTOCONNECT = 3,  // Client only, 100 ms
        TIMER_MS = 500,
        MESSAGE_SIZE = 100      // every temporary message fits in 100 bytes
    };

    // What the two panels do differently.
    // The mode and port of the title strip.
    virtual void setStripMode() {}
    // The gate button pressed while it reads "open".
    virtual void openGate() {}
    // 1 when lamp 1002 also lights for a link socket that waits ("L").
    virtual bool showsWaitingLink() const { return false; }
    // Class names in the trace lines of the gate button
    // ("%s::OnBconnect()") and of an attach change.
    virtual const char* connectTraceName() const { return "CPanelDlg"; }
    virtual const char* attachTraceName() const { return "CPanelDlg"; }

    BOOL OnInitDialog() override;
    // Enter and Escape do nothing: the dialog defaults would end (hide) a
    // modeless child.
    void OnOK() override {}
    void OnCancel() override {}
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnBconnect();
    void OnBselect();
    DECLARE_MESSAGE_MAP()

    // printf-style into a 100-byte buffer, shown for the next 6 ticks.
    void showTempMessage(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // The lamp of the title strip for an attach status; false (lamp left as
    // it was) for a status it does not show.
    bool setAttachLamp(int status);
    // One tick of the message line: written only when its text changed.
    void refreshMessageLine();
    // "select" itself, after the panel's own checks.
    void stepToNextUser();

    CLogoDlg m_logo;
    CBrush m_brushGrey;
    CBrush m_brushBlack;
    CBrush m_brushGreen;
    CBrush m_brushRed;
    COLORREF m_textColor;
    CMsg m_msg;
    int m_userState;          // 0 none or offline, 1 online, 2 connectable
    int m_linkWaiting;        // a local link socket waits for its client
    int m_linkConnected;      // a local link socket is connected
    int m_peerLinkConnected;  // the peer's link socket is connected
};
