/*
 * Checks the window framework on real dialog templates. It covers message-map lookup from a class
 * up through its bases, the link between window objects and handles, and data exchange between
 * members and controls. It also covers how the modal loop ends and what destruction does to
 * handlers and objects. Most tests build a dialog with Create and act on it directly; the modal
 * ones go through uitest::runModal, whose script runs inside the dialog's loop. Handlers log what
 * reaches them into a vector of strings, and each test compares that log with the order it
 * expects.
 */
#include "CComboBox.h"
#include "CDialog.h"
#include "CStatic.h"
#include "UiTestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Dialog classes on the mode dialog's template (radio buttons 1013 and
// 1015, OK, Cancel) that log what reaches their handlers.
class BaseDlg : public CDialog {
public:
    BaseDlg() : CDialog(IDD_APPMODE_DIALOG) {}
    std::vector<std::string> log;

protected:
    // Kills its own timer so it fires only once, then hands the message to CDialog for the default
    // handling.
    void OnTimer(UINT_PTR id)
    {
        log.push_back("base timer " + std::to_string(id));
        KillTimer(id);
        CDialog::OnTimer(id);
    }
    void OnServer() { log.push_back("base server"); }
    void OnClient() { log.push_back("base client"); }
    DECLARE_MESSAGE_MAP()
};

// The base maps the timer and both radio buttons. DerivedDlg maps the timer and the client button
// again, so lookup order decides which handler runs.
BEGIN_MESSAGE_MAP(BaseDlg, CDialog)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_RADIO_SERVER, &BaseDlg::OnServer)
    ON_BN_CLICKED(IDC_RADIO_CLIENT, &BaseDlg::OnClient)
END_MESSAGE_MAP()

class DerivedDlg : public BaseDlg {
public:
    bool allowClose = false;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        log.push_back("init");
        // Timer 7 fires every 10 ms, but only once messages are pumped, so the log holds just
        // "init" right after Create.
        SetTimer(7, 10);
        return TRUE;
    }
    void OnTimer(UINT_PTR id)
    {
        log.push_back("derived timer");
        BaseDlg::OnTimer(id);
    }
    void OnClientHere() { log.push_back("derived client"); }
    LRESULT OnSum(WPARAM a, LPARAM b) { return (LRESULT)a + b; }
    void OnClose()
    {
        log.push_back("close");
        if (allowClose) CDialog::OnClose();
    }
    void OnSysCommand(UINT id, LPARAM lParam)
    {
        log.push_back("syscommand " + std::to_string(id & 0xFFF0));
        // System commands whose masked id is 0x0010 stop here; all others go on to the default
        // handling.
        if ((id & 0xFFF0) != 0x0010) CDialog::OnSysCommand(id, lParam);
    }
    void OnPaint()
    {
        log.push_back("paint");
        CDialog::OnPaint();
    }
    void OnDestroy()
    {
        log.push_back("destroy");
        CDialog::OnDestroy();
    }
    // Answers with a stock icon handle so the test can compare the value it gets back.
    HCURSOR OnQueryDragIcon() { return (HCURSOR)LoadIconA(nullptr, IDI_APPLICATION); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedDlg, BaseDlg)
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_DESTROY()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_RADIO_CLIENT, &DerivedDlg::OnClientHere)
    ON_MESSAGE(WM_APP + 1, &DerivedDlg::OnSum)
END_MESSAGE_MAP()

bool contains(const std::vector<std::string>& log, const std::string& entry)
{
    for (const std::string& e : log) {
        if (e == entry) return true;
    }
    return false;
}

}  // namespace

TEST(UiFramework, MessageMapSearchesTheClassThenItsBases)
{
    DerivedDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_APPMODE_DIALOG));
    ASSERT_EQ(dlg.log, std::vector<std::string>{"init"});
    // Pumps messages until the base handler has logged the timer; the timer cannot fire without a
    // running loop.
    ASSERT_TRUE(uitest::pumpUntil([&] { return contains(dlg.log, "base timer 7"); }));
    // The derived handler ran first and chained to the base one.
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"init", "derived timer", "base timer 7"}));

    dlg.log.clear();
    uitest::click(dlg.m_hWnd, IDC_RADIO_SERVER);  // only the base maps it
    uitest::click(dlg.m_hWnd, IDC_RADIO_CLIENT);  // both map it: the derived entry wins
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"base server", "derived client"}));

    // Mapped by ON_MESSAGE: OnSum adds wParam and lParam, so 2 + 3 gives 5.
    EXPECT_EQ(dlg.SendMessage(WM_APP + 1, 2, 3), 5);
    // Not mapped anywhere: the dialog manager's answer.
    EXPECT_EQ(dlg.SendMessage(WM_APP + 2, 2, 3), 0);

    dlg.log.clear();
    dlg.SendMessage(WM_SYSCOMMAND, 0x0013, 0);  // the low four bits are the system's
    // 0x0013 masked with 0xFFF0 is 0x0010, logged as 16. This is the value OnSysCommand keeps from
    // the default handling.
    EXPECT_EQ(dlg.log, std::vector<std::string>{"syscommand 16"});
    EXPECT_EQ((HICON)dlg.SendMessage(WM_QUERYDRAGICON), LoadIconA(nullptr, IDI_APPLICATION));
    // Shown and painted once first, so the initial paint is over before the log is cleared.
    // Invalidate then asks for exactly one more.
    dlg.ShowWindow(SW_SHOW);
    dlg.UpdateWindow();
    dlg.log.clear();
    dlg.Invalidate();
    dlg.UpdateWindow();
    EXPECT_EQ(dlg.log, std::vector<std::string>{"paint"});
    dlg.UpdateWindow();  // validated by the default painting: no second paint
    EXPECT_EQ(dlg.log.size(), 1u);
    dlg.log.clear();
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.log, std::vector<std::string>{"destroy"});
}

// Closing reaches the base class only when OnClose chains to it. The first WM_CLOSE is swallowed
// and the second ends the dialog, and both reach the handler.
TEST(UiFramework, DefaultHandlingOnlyThroughTheBaseHandler)
{
    DerivedDlg dlg;
    INT_PTR result = uitest::runModal([&] { return dlg.DoModal(); }, "動作選択", [&](HWND h) {
        SendMessageA(h, WM_CLOSE, 0, 0);  // the handler keeps the dialog
        EXPECT_TRUE(IsWindow(h));
        dlg.allowClose = true;
        SendMessageA(h, WM_CLOSE, 0, 0);  // the dialog manager turns it into IDCANCEL
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "close"), 2);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(UiFramework, WindowObjectsAndHandles)
{
    HWND h = nullptr;
    {
        DerivedDlg dlg;
        ASSERT_TRUE(dlg.Create(IDD_APPMODE_DIALOG));
        h = dlg.m_hWnd;
        // Create registers the object under its handle, so FromHandlePermanent finds the dialog.
        EXPECT_EQ(CWnd::FromHandlePermanent(h), &dlg);

        // A subclassed control is found from its handle until let go, and
        // then has its own procedure back.
        HWND radio = dlg.GetDlgItem(IDC_RADIO_SERVER);
        LONG_PTR own = GetWindowLongPtrA(radio, GWLP_WNDPROC);
        CStatic control;
        // Subclassing swaps the control's window procedure and registers the CStatic under the
        // handle. A second object cannot take a handle that is already taken, and UnsubclassWindow
        // returns the handle and restores the saved procedure.
        ASSERT_TRUE(control.SubclassWindow(radio));
        EXPECT_EQ(CWnd::FromHandlePermanent(radio), &control);
        EXPECT_NE(GetWindowLongPtrA(radio, GWLP_WNDPROC), own);
        CStatic second;
        EXPECT_FALSE(second.SubclassWindow(radio));
        EXPECT_EQ(control.UnsubclassWindow(), radio);
        EXPECT_EQ(CWnd::FromHandlePermanent(radio), nullptr);
        EXPECT_EQ(GetWindowLongPtrA(radio, GWLP_WNDPROC), own);

        // A view of a handle neither dispatches nor destroys.
        { CWnd view(radio); }
        EXPECT_TRUE(IsWindow(radio));
    }
    // The object took its window with it.
    EXPECT_FALSE(IsWindow(h));
    // Leaving the scope ran the destructor, which destroyed the window and removed the handle's
    // entry.
    EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);

    DerivedDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_APPMODE_DIALOG));
    h = dlg.m_hWnd;
    // An explicit DestroyWindow clears m_hWnd and the entry too, before the object itself goes.
    ASSERT_TRUE(dlg.DestroyWindow());
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
}

TEST(UiFramework, ModalDialogsNest)
{
    uitest::ensureControls();
    CDialog outer(IDD_ABOUTBOX);
    INT_PTR innerResult = 0;
    INT_PTR outerResult =
        uitest::runModal([&] { return outer.DoModal(); }, "QuorvelOneのﾊﾞｰｼﾞｮﾝ情報", [&](HWND h) {
            // Owned by the outer dialog, which the inner loop disables and enables again when the
            // inner dialog ends.
            CDialog inner(IDD_APPMODE_DIALOG, &outer);
            innerResult = uitest::runModal([&] { return inner.DoModal(); }, "動作選択",
                                           [&](HWND innerWindow) {
                                               // The owner waits, disabled, for the inner one.
                                               EXPECT_FALSE(IsWindowEnabled(h));
                                               uitest::click(innerWindow, IDCANCEL);
                                           });
            EXPECT_TRUE(IsWindow(h));
            EXPECT_TRUE(IsWindowEnabled(h));
            uitest::click(h, IDOK);
        });
    EXPECT_EQ(innerResult, IDCANCEL);
    EXPECT_EQ(outerResult, IDOK);
}

namespace {

// The options template's controls bound to members.
class ExchangeDlg : public CDialog {
public:
    ExchangeDlg() : CDialog(IDD_PROPATY_DIALOG) {}
    CComboBox combo;
    int sound = 0;
    int autoConnect = 0;
    CString user;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        // DDX_Control attaches the combo member to its control, which is why FromHandlePermanent
        // returns &dlg.combo after Create.
        DDX_Control(pDX, IDC_COMBO_AUTOUSER, combo);
        DDX_Check(pDX, IDC_CHECK_SOUND, sound);
        DDX_Check(pDX, IDC_CHECK_AUTOCONNECT, autoConnect);
        DDX_CBString(pDX, IDC_COMBO_AUTOUSER, user);
    }
};

class RadioDlg : public CDialog {
public:
    RadioDlg() : CDialog(IDD_APPMODE_DIALOG) {}
    int mode = -1;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Radio(pDX, IDC_RADIO_SERVER, mode); }
};

class TextDlg : public CDialog {
public:
    TextDlg() : CDialog(IDD_ABOUTBOX) {}
    CString text;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_VERSION, text); }
};

int checked(HWND dialog, int id)
{
    return (int)SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0);
}

}  // namespace

TEST(UiFramework, DataExchangeWithCheckBoxesAndComboBox)
{
    ExchangeDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_PROPATY_DIALOG));
    HWND h = dlg.m_hWnd;
    EXPECT_EQ(CWnd::FromHandlePermanent(dlg.GetDlgItem(IDC_COMBO_AUTOUSER)), &dlg.combo);

    struct CheckCase {
        int value;
        int shown;
    } checks[] = {{1, BST_CHECKED}, {0, BST_UNCHECKED}, {5, BST_UNCHECKED}, {-1, BST_UNCHECKED}};
    for (const CheckCase& c : checks) {
        dlg.sound = c.value;
        dlg.UpdateData(false);
        EXPECT_EQ(checked(h, IDC_CHECK_SOUND), c.shown) << "value " << c.value;
    }
    uitest::click(h, IDC_CHECK_AUTOCONNECT);
    // Reading back after the click sets autoConnect to 1. sound reads 0, the unchecked state the
    // -1 case left on screen.
    dlg.UpdateData(true);
    EXPECT_EQ(dlg.autoConnect, 1);
    EXPECT_EQ(dlg.sound, 0);

    // Entries in the order inserted (the list has the sorted style).
    dlg.combo.InsertString(-1, "bobby");
    dlg.combo.InsertString(-1, "alice");
    dlg.combo.InsertString(-1, "Bob");
    ASSERT_EQ(dlg.combo.GetCount(), 3);
    // InsertString at -1 appends without sorting, so "Bob" stays third, at index 2.
    EXPECT_STREQ(dlg.combo.GetLBText(2), "Bob");

    struct ComboCase {
        const char* value;
        int selected;
        const char* shown;
    } combos[] = {
        {"BO", 0, "bobby"},     // first entry that begins with it, any case
        {"Alice", 1, "alice"},
        {"zed", -1, "zed"},     // no entry: the edit field holds the text
        {"ゆーざ", -1, "ゆーざ"},
    };
    for (const ComboCase& c : combos) {
        // Each case starts with no selection. user is emptied before the read, so the value read
        // back can only come from the control. A prefix match selects the whole entry, so "BO"
        // reads back as "bobby".
        dlg.combo.SetCurSel(-1);
        dlg.user = c.value;
        dlg.UpdateData(false);
        EXPECT_EQ(dlg.combo.GetCurSel(), c.selected) << c.value;
        EXPECT_STREQ(dlg.combo.GetWindowText(), c.shown) << c.value;
        dlg.user = "";
        dlg.UpdateData(true);
        EXPECT_STREQ(dlg.user, c.shown) << c.value;
    }
    dlg.combo.ResetContent();
    EXPECT_EQ(dlg.combo.GetCount(), 0);
}

TEST(UiFramework, DataExchangeWithRadioGroupAndText)
{
    RadioDlg radio;
    ASSERT_TRUE(radio.Create(IDD_APPMODE_DIALOG));
    HWND h = radio.m_hWnd;
    // Values other than 0 and 1 check neither button and read back as -1. mode is set to 99 before
    // each read, so the value read comes from the controls.
    struct Case {
        int value;
        int server;
        int client;
        int readBack;
    } cases[] = {
        {0, BST_CHECKED, BST_UNCHECKED, 0},
        {1, BST_UNCHECKED, BST_CHECKED, 1},
        {-1, BST_UNCHECKED, BST_UNCHECKED, -1},
        {2, BST_UNCHECKED, BST_UNCHECKED, -1},
    };
    for (const Case& c : cases) {
        radio.mode = c.value;
        radio.UpdateData(false);
        EXPECT_EQ(checked(h, IDC_RADIO_SERVER), c.server) << c.value;
        EXPECT_EQ(checked(h, IDC_RADIO_CLIENT), c.client) << c.value;
        radio.mode = 99;
        radio.UpdateData(true);
        EXPECT_EQ(radio.mode, c.readBack) << c.value;
    }

    uitest::ensureControls();
    TextDlg text;
    ASSERT_TRUE(text.Create(IDD_ABOUTBOX));
    // The first exchange (OnInitDialog) replaced the template's text.
    EXPECT_EQ(uitest::itemText(text.m_hWnd, IDC_VERSION), "");
    // A backslash and non-ASCII text go through both directions unchanged.
    text.text = "表示テキスト\\";
    text.UpdateData(false);
    EXPECT_EQ(uitest::itemText(text.m_hWnd, IDC_VERSION), "表示テキスト\\");
    SetDlgItemTextA(text.m_hWnd, IDC_VERSION, "back");
    text.UpdateData(true);
    EXPECT_STREQ(text.text, "back");
}

TEST(UiFramework, OkAndCancelEndTheModalRun)
{
    struct Case {
        const char* action;
        INT_PTR result;
    } cases[] = {{"ok", IDOK}, {"cancel", IDCANCEL}, {"close", IDCANCEL}, {"command ok", IDOK}};
    // "close" ends like Cancel, and a WM_COMMAND with IDOK ends like the OK button. The client
    // click before each ending reaches mode only when OK runs the exchange.
    for (const Case& c : cases) {
        RadioDlg dlg;
        dlg.mode = 0;
        std::string action = c.action;
        INT_PTR result = uitest::runModal([&] { return dlg.DoModal(); }, "動作選択", [&](HWND h) {
            uitest::click(h, IDC_RADIO_CLIENT);
            if (action == "ok") uitest::click(h, IDOK);
            if (action == "cancel") uitest::click(h, IDCANCEL);
            if (action == "close") SendMessageA(h, WM_CLOSE, 0, 0);
            if (action == "command ok") SendMessageA(h, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(result, c.result) << c.action;
        // OK reads the controls before it ends the dialog; Cancel does not.
        EXPECT_EQ(dlg.mode, c.result == IDOK ? 1 : 0) << c.action;
    }
}

namespace {

class ExactComboDlg : public CDialog {
public:
    ExactComboDlg() : CDialog(IDD_PROPATY_DIALOG) {}
    CComboBox combo;
    CString user;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, IDC_COMBO_AUTOUSER, combo);
        // DDX_CBStringExact selects only an entry equal to the whole text, in any case.
        DDX_CBStringExact(pDX, IDC_COMBO_AUTOUSER, user);
    }
};

}  // namespace

TEST(UiFramework, ComboExchangeOfWholeEntries)
{
    ExactComboDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_PROPATY_DIALOG));
    dlg.combo.InsertString(-1, "bobby");
    dlg.combo.InsertString(-1, "bob");
    dlg.combo.InsertString(-1, "");
    struct Case {
        const char* value;
        int selected;
        const char* shown;
    } cases[] = {
        {"bob", 1, "bob"},   // never widened to "bobby"
        {"BOB", 1, "bob"},   // any case
        {"bo", -1, "bo"},    // a prefix selects nothing
        {"", -1, ""},        // nor does an empty text (not even the empty entry)
        {"ゆーざ", -1, "ゆーざ"},
    };
    for (const Case& c : cases) {
        // Each case starts with entry 0 selected, so a failed match must clear the selection. user
        // is set to "x" before the read, so the value read comes from the control.
        dlg.combo.SetCurSel(0);
        dlg.user = c.value;
        dlg.UpdateData(false);
        EXPECT_EQ(dlg.combo.GetCurSel(), c.selected) << c.value;
        EXPECT_STREQ(dlg.combo.GetWindowText(), c.shown) << c.value;
        dlg.user = "x";
        dlg.UpdateData(true);
        EXPECT_STREQ(dlg.user, c.shown) << c.value;
    }
}

namespace {

// A dialog that logs its destroy handler and, like the panels, destroys its
// window in its own destructor.
class DestroyLoggingDlg : public CDialog {
public:
    // log is not owned, so the caller's vector must outlive the dialog.
    explicit DestroyLoggingDlg(std::vector<std::string>* log, bool destroyInDestructor)
        : CDialog(IDD_APPMODE_DIALOG), log(log), destroyInDestructor(destroyInDestructor)
    {
    }
    ~DestroyLoggingDlg() override
    {
        // Destroying here, while the object is still a DestroyLoggingDlg, lets its map route
        // WM_DESTROY to OnDestroy. The third case of the test below shows the handler skipped when
        // CWnd's destructor does the destroying.
        if (destroyInDestructor && m_hWnd) DestroyWindow();
        log->push_back("deleted");
    }
    std::vector<std::string>* log;
    bool destroyInDestructor;

protected:
    void OnDestroy()
    {
        log->push_back("destroy handler");
        CDialog::OnDestroy();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DestroyLoggingDlg, CDialog)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

// A dialog that deletes itself from a handler. Its storage is kept and
// filled with a pattern when it is freed, so that any write to the object
// after the handler shows.
class SelfDeletingDlg : public CDialog {
public:
    enum { WM_END_ME = WM_APP + 7 };
    SelfDeletingDlg() : CDialog(IDD_APPMODE_DIALOG) {}

    // Records the one block handed out, so the test can read it after the object is deleted.
    static void* operator new(size_t size)
    {
        storageSize = size;
        storage = ::operator new(size);
        return storage;
    }
    static void operator delete(void* p)
    {
        // Fills the block with 0xDD without freeing it; the test frees it itself with ::operator
        // delete at its end.
        memset(p, 0xDD, storageSize);  // kept until the test looks at it
    }
    static void* storage;
    static size_t storageSize;

protected:
    LRESULT OnEndMe(WPARAM, LPARAM)
    {
        // The object is gone from here on, so the dispatcher has to pass 42 back without touching
        // it.
        delete this;
        return 42;
    }
    DECLARE_MESSAGE_MAP()
};
void* SelfDeletingDlg::storage = nullptr;
size_t SelfDeletingDlg::storageSize = 0;

BEGIN_MESSAGE_MAP(SelfDeletingDlg, CDialog)
    ON_MESSAGE(WM_END_ME, &SelfDeletingDlg::OnEndMe)
END_MESSAGE_MAP()

}  // namespace

TEST(UiFramework, WindowDestroyedWhileTheObjectIsWholeRunsItsDestroyHandler)
{
    std::vector<std::string> log;
    DestroyLoggingDlg* dlg = new DestroyLoggingDlg(&log, true);
    ASSERT_TRUE(dlg->Create(IDD_APPMODE_DIALOG));
    HWND h = dlg->m_hWnd;
    // Deleted while the window still exists: the destructor destroys it, and the handler logs
    // before "deleted".
    delete dlg;  // the window still exists
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(log, (std::vector<std::string>{"destroy handler", "deleted"}));

    // Destroyed first, then deleted: the same, once.
    log.clear();
    dlg = new DestroyLoggingDlg(&log, true);
    ASSERT_TRUE(dlg->Create(IDD_APPMODE_DIALOG));
    // Destroyed first, so m_hWnd is cleared, the destructor skips its own DestroyWindow, and the
    // handler runs only once.
    dlg->DestroyWindow();
    EXPECT_EQ(dlg->m_hWnd, nullptr);
    delete dlg;
    EXPECT_EQ(log, (std::vector<std::string>{"destroy handler", "deleted"}));

    // Left to CWnd's destructor the window still goes, without the
    // derived handler (the reason for the rule).
    log.clear();
    dlg = new DestroyLoggingDlg(&log, false);
    ASSERT_TRUE(dlg->Create(IDD_APPMODE_DIALOG));
    h = dlg->m_hWnd;
    delete dlg;
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(log, (std::vector<std::string>{"deleted"}));
}

TEST(UiFramework, DispatchTouchesNothingOfAnObjectItsHandlerDeleted)
{
    SelfDeletingDlg* dlg = new SelfDeletingDlg;
    ASSERT_TRUE(dlg->Create(IDD_APPMODE_DIALOG));
    HWND h = dlg->m_hWnd;
    EXPECT_EQ(SendMessageA(h, SelfDeletingDlg::WM_END_ME, 0, 0), 42);
    EXPECT_FALSE(IsWindow(h));
    // The window went with the object, and its handle no longer maps to anything.
    EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
    const unsigned char* bytes = static_cast<const unsigned char*>(SelfDeletingDlg::storage);
    size_t touched = 0;
    // Counts the bytes that differ from the fill; any count above 0 means something wrote into the
    // object after it was deleted.
    for (size_t i = 0; i < SelfDeletingDlg::storageSize; ++i) touched += bytes[i] != 0xDD;
    EXPECT_EQ(touched, 0u);
    ::operator delete(SelfDeletingDlg::storage);
}
