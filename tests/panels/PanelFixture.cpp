/*
 * Builds the panel fixture in a fixed order: the tunnel base, the control classes, a sound hook
 * that records resource ids instead of playing, a controller linked without a Skype link, the
 * router as its listener, then a host window wrapped by hostView. TearDown undoes this in reverse
 * and restores PlaySoundA. Panels are made either through the router or by hand with no
 * controller; panelByRouter records which one must free the panel. The helpers drive the panel
 * synchronously: timers by sent WM_TIMER, colours by sent WM_CTLCOLORSTATIC, and link states
 * through the first stream of application 0 and the last fake manager.
 */
#include "PanelFixture.h"

#include "CClientDlg.h"
#include "CLed.h"
#include "CServerDlg.h"
#include "KW_A2AMODEL.h"
#include "KW_SKYPEAPPLICATION.h"
#include "KW_SKYPECOM.h"
#include "KW_SKYPESTREAM.h"
#include "KW_SOCKETTCP.h"
#include "KW_SOUND.h"
#include "resource.h"

#include <mmsystem.h>

std::vector<int> g_playedSounds;

static BOOL WINAPI recordSound(LPCSTR sound, HMODULE, DWORD)
{
    // A resource sound is passed as an id inside the name pointer, so casting it back yields the
    // WAVE id.
    g_playedSounds.push_back((int)(uintptr_t)sound);
    return TRUE;
}

void PanelTest::SetUp()
{
    TunnelTest::SetUp();
    uitest::ensureControls();
    g_playedSounds.clear();
    KW_SOUND::player = &recordSound;
    KW_SOUND::getInstance()->m_enabled = 1;
    com.reset(new LinkedCom());
    com->link();
    router.reset(new CPanelRouter(settings.get(), com.get()));
    com->addListener(router.get());
    host.reset(new uitest::HostWindow(500, 150));
    hostView.reset(new CWnd(host->hwnd()));
}

void PanelTest::TearDown()
{
    destroyPanel();
    // The handle is cleared before hostView goes, and hostView goes before the host window it
    // wraps.
    hostView->m_hWnd = nullptr;
    hostView.reset();
    host.reset();
    KW_SOUND::deleteInstance();
    KW_SOUND::player = &PlaySoundA;
    g_debugMode = 0;
    // The controller's destructor releases the engine singletons.
    com.reset();
    router.reset();
    TunnelTest::TearDown();
}

bool PanelTest::makePanel(bool client, bool withController)
{
    destroyPanel();
    // Set first: the router picks the Client or Server panel by APPMODE.
    settings->setAppMode(client ? 1 : 0);
    if (withController) {
        panelByRouter = true;
        panel = router->createPanel(hostView.get());
        return panel != nullptr;
    }
    // Hand-made panels have no controller (m_com null) and are freed by destroyPanel itself.
    CPanelDlg* made = client ? (CPanelDlg*)new CClientDlg : (CPanelDlg*)new CServerDlg;
    made->m_propaty = settings.get();
    made->m_com = nullptr;
    panel = made;
    panelByRouter = false;
    return made->Create(client ? IDD_CLIENT_DIALOG : IDD_SERVER_DIALOG, hostView.get());
}

void PanelTest::destroyPanel()
{
    if (panelByRouter) {
        router->destroyPanel();
    } else if (panel) {
        panel->DestroyWindow();
        delete panel;
    }
    panel = nullptr;
    panelByRouter = false;
}

HWND PanelTest::item(int id) const
{
    return GetDlgItem(panel->m_hWnd, id);
}

static HWND findDescendant(HWND parent, int id)
{
    // EnumChildWindows visits all descendants, not only direct children, so controls inside the
    // title strip's own window are found; returning FALSE stops at the first match, and null means
    // none.
    struct Search {
        int id;
        HWND found;
    } search = {id, nullptr};
    EnumChildWindows(
        parent,
        [](HWND h, LPARAM p) -> BOOL {
            Search* s = reinterpret_cast<Search*>(p);
            if (GetDlgCtrlID(h) != s->id) return TRUE;
            s->found = h;
            return FALSE;
        },
        (LPARAM)&search);
    return search.found;
}

HWND PanelTest::stripItem(int id) const
{
    return findDescendant(panel->m_hWnd, id);
}

int PanelTest::lampState() const
{
    CLed* led = static_cast<CLed*>(CWnd::FromHandlePermanent(stripItem(IDC_LED)));
    // -100 means no CLed is found under IDC_LED; it matches no lamp state.
    return led ? led->m_state : -100;
}

ControlColours PanelTest::colours(int id) const
{
    uitest::Canvas canvas(4, 4);
    SetBkMode(canvas.dc(), OPAQUE);
    // A handler that sets no text colour leaves 0x123456, and one that leaves the mode keeps
    // OPAQUE, so both show whether the panel changed them.
    SetTextColor(canvas.dc(), 0x123456);
    HBRUSH brush = (HBRUSH)SendMessageA(panel->m_hWnd, WM_CTLCOLORSTATIC, (WPARAM)canvas.dc(),
                                        (LPARAM)item(id));
    return {uitest::brushColor(brush), GetTextColor(canvas.dc()), GetBkMode(canvas.dc())};
}

void PanelTest::tick(UINT_PTR id, int count)
{
    for (int i = 0; i < count; ++i) SendMessageA(panel->m_hWnd, WM_TIMER, id, 0);
}

std::string PanelTest::messageLine()
{
    tick(1);
    return text(IDC_MESSAGE);
}

size_t PanelTest::connectCommands() const
{
    return log.matching("ALTER APPLICATION TolvaneForVnc2000 CONNECT ").size();
}

void PanelTest::attachResult(LPARAM result)
{
    KW_SKYPECOM* link = KW_SKYPECOM::getInstance();
    // The reply arrives on the link's own attach message with the client window as sender; result
    // 0 attaches and 2 refuses.
    link->onAttachMessage(link->getAttachMessage(), (WPARAM)clientWindow, result);
}

void PanelTest::openStreamFromAlice()
{
    settings->setEnableUser(1);
    com->getA2AModel()->notifyA2Adata("APPLICATION TolvaneForVnc2000 STREAMS alice:1");
    // A new stream's keep-alive sequence starts again at 0.
    peerSeq = 0;
}

static KW_SKYPESTREAM* firstStream()
{
    KW_SKYPEAPPLICATION* application = KW_A2AMODEL::getInstance()->getApplication(0);
    // Slots in the stream list may be null; the first non-null stream is used.
    for (KW_SKYPESTREAM* stream : application->getStreams())
        if (stream) return stream;
    return nullptr;
}

void PanelTest::peerLinkState(int state)
{
    KW_SKYPESTREAM* stream = firstStream();
    ASSERT_NE(stream, nullptr);
    // Each call sends the next sequence number: 0, then 1, and so on.
    std::vector<unsigned char> keepAlive = makePacket(0, 0, 0, peerSeq++);
    reinterpret_cast<KW_A2APACKET*>(keepAlive.data())->linkState = (uint16_t)state;
    std::string reply = "alice:1 " + packetHex(keepAlive);
    // The text is "alice:1 " followed by the packet in hex, as a read reply on that stream;
    // repRead must return 1.
    ASSERT_EQ(stream->repRead(reply.c_str()), 1);
}

void PanelTest::localLinkState(int state)
{
    ASSERT_NE(FakeManager::last, nullptr);
    // Changes the state of the link socket held by the most recently made fake manager.
    FakeManager::last->linkSocket->connectionState = state;
}
