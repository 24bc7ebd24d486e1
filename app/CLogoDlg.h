#pragma once
#include "CBrush.h"
#include "CDialog.h"
#include "CLed.h"
#include "CLogoDlgListener.h"

#include <vector>

// The title strip across the top of each panel: the mode and port
// ("Client [5900]"), the lamp of the Skype link, the "propaty" button and
// the home-page link, coloured by mode. A child dialog (template 131) that
// the panel creates, fills and destroys; a press of "propaty" goes to the
// registered listeners.
class CLogoDlg : public CDialog {
public:
    CLogoDlg();
    ~CLogoDlg() override;

    CLed m_led;  // the panels set m_led.m_state and repaint the lamp

    // Listeners are called in registration order; not owned, never removed.
    void addListener(CLogoDlgListener* listener);
    // "Client [port]" in the Client colours / "Server [port]" in the Server
    // colours; the colours show at the next repaint.
    void setClientMode(int port);
    void setServerMode(int port);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnPaint();
    void OnBnClickedPropaty();
    void OnNMClickHomePage(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    HBRUSH modeBrush() const;

    CString m_modeText;
    std::vector<CLogoDlgListener*> m_listeners;
    CBrush m_brushClient;
    CBrush m_brushServer;
    CBrush m_brushLed;
    int m_clientMode;
};
