#pragma once
#include "CPanelDlg.h"
#include "CPanelRouter.h"
#include "CSkyCom.h"
#include "CWnd.h"
#include "TunnelFixture.h"
#include "UiTestSupport.h"

#include <memory>
#include <string>
#include <vector>

// The controller with the engine linked as its init does, but without
// starting the Skype link: the fixture's fake client is attached already.
class LinkedCom : public CSkyCom {
public:
    void link() { linkEngine(); }
};

// What a panel answers a WM_CTLCOLORSTATIC for one of its controls.
struct ControlColours {
    COLORREF brush;
    COLORREF text;
    int bkMode;
};

// Sound cues played, by WAVE resource id.
extern std::vector<int> g_playedSounds;

// A panel (Client or Server) created as a child of a host window by the main
// dialog's own panel code (CPanelRouter, the controller's listener), on a
// real controller whose Skype link is attached to the fixture's fake client,
// with the tunnel's fake TCP managers and the settings in a temporary folder.
class PanelTest : public TunnelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the panel (a Client panel when client is true: APPMODE is set to
    // match) through the router on the controller, or by hand without a
    // controller; false when the window could not be made.
    bool makePanel(bool client, bool withController = true);
    void destroyPanel();

    HWND item(int id) const;
    std::string text(int id) const { return uitest::itemText(panel->m_hWnd, id); }
    ControlColours colours(int id) const;
    // The title strip's lamp state and button.
    int lampState() const;
    HWND stripItem(int id) const;
    // One tick of a panel timer.
    void tick(UINT_PTR id, int count = 1);
    // The message line after one tick of timer 1.
    std::string messageLine();
    // Commands of the tunnel that connect application 0.
    size_t connectCommands() const;
    // The Skype link reports this attach result to the link window.
    void attachResult(LPARAM result);
    // One stream of application 0 from alice, through the stream list.
    void openStreamFromAlice();
    // The peer reports its link socket state on the stream of application 0.
    void peerLinkState(int state);
    // The fake manager's link socket of that stream.
    void localLinkState(int state);

    std::unique_ptr<LinkedCom> com;
    std::unique_ptr<CPanelRouter> router;
    std::unique_ptr<uitest::HostWindow> host;
    std::unique_ptr<CWnd> hostView;
    CPanelDlg* panel = nullptr;
    bool panelByRouter = false;
    uint32_t peerSeq = 0;
};
