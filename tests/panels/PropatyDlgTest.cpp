/*
 * Tests the options dialog by storing values into the fixture's settings, optionally filling the
 * contact model, then running the dialog modally with a script that reads and clicks its controls.
 * Afterwards each test checks what reached the settings object and the ini file in the fixture's
 * folder. Message boxes never show: SetUp puts recordBox in g_messageBoxShower, so every box lands
 * in g_boxes, and TearDown puts MessageBoxA back.
 */
#include "AfxMessageBox.h"
#include "CPropatyDlg.h"
#include "KW_SKYPEMODEL.h"
#include "PanelFixture.h"
#include "resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Handed to uitest::runModal together with the script on every run.
const char* const CAPTION = "プロパティ設定";

// One recorded message box, holding its text and style flags so tests can check the exclamation
// icon.
struct Box {
    std::string text;
    UINT type;
};
// Filled in call order by recordBox and cleared in SetUp, so each test counts only its own boxes.
std::vector<Box> g_boxes;

// Has the MessageBoxA signature so it can stand in g_messageBoxShower, and always answers IDOK so
// a modal run never waits on a box.
int WINAPI recordBox(HWND, LPCSTR text, LPCSTR, UINT type)
{
    g_boxes.push_back({text, type});
    return IDOK;
}

// The options dialog on the fixture's settings and controller (contacts in
// its contact model), run modally on the test's thread.
class PropatyDlgTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        g_boxes.clear();
        // Installed after the base SetUp and removed before the base TearDown, so the fixture's
        // own steps use the same box function either side of the test.
        g_messageBoxShower = &recordBox;
    }
    void TearDown() override
    {
        g_messageBoxShower = &MessageBoxA;
        PanelTest::TearDown();
    }

    // Writes the values in argument order before run, so the dialog reads them when it opens: mode
    // (0 is the server, any other mode the client), sound, enable user, auto connect, and the
    // auto-connect contact.
    void store(int appMode, int sound, int enableUser, int autoConnect, const char* user)
    {
        settings->setAppMode(appMode);
        settings->setSoundMode(sound);
        settings->setEnableUser(enableUser);
        settings->setAutoConnect(autoConnect);
        settings->setAutoConnectUser(user);
    }
    // The contact model is a singleton, so a list set here stays for later runs; each case sets
    // its own list first.
    void contacts(const char* list) { KW_SKYPEMODEL::getInstance()->notifyUsers(list); }

    // The dialog lives on this frame and the script must close it, or DoModal never returns. With
    // withController false the dialog gets no controller and m_propaty is cleared, so it runs with
    // neither. The result is what DoModal returned, IDOK or IDCANCEL.
    INT_PTR run(const std::function<void(HWND)>& script, bool withController = true)
    {
        CPropatyDlg dialog(settings.get(), withController ? com.get() : nullptr);
        if (!withController) dialog.m_propaty = nullptr;
        return uitest::runModal([&] { return dialog.DoModal(); }, CAPTION, script);
    }

    // Reads every combo item by index; an empty combo gives a count of 0 and an empty vector.
    // Items are read into 128 bytes, so test contacts stay shorter.
    static std::vector<std::string> entries(HWND dialog)
    {
        HWND combo = GetDlgItem(dialog, IDC_COMBO_AUTOUSER);
        std::vector<std::string> list;
        int count = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < count; ++i) {
            char text[128] = {0};
            SendMessageA(combo, CB_GETLBTEXT, i, (LPARAM)text);
            list.push_back(text);
        }
        return list;
    }
    // Gives -1 when no item is selected, which the cases expect for unmatched or empty stored
    // contacts.
    static int selection(HWND dialog)
    {
        return (int)SendDlgItemMessageA(dialog, IDC_COMBO_AUTOUSER, CB_GETCURSEL, 0, 0);
    }
    static bool enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)); }
    static int checked(HWND dialog, int id)
    {
        return (int)SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0);
    }
};

// Mode 0 enables the enable-user box and disables auto connect and the combo; modes 1 and 2 do the
// reverse, and sound stays enabled in all three. The stored 1, 1, 0 show as the three check
// states.
TEST_F(PropatyDlgTest, ControlsEnabledByMode)
{
    struct Case {
        int appMode;
        bool server;
    } cases[] = {{0, true}, {1, false}, {2, false}};  // any mode but 0 is Client
    for (const Case& c : cases) {
        store(c.appMode, 1, 1, 0, "");
        run([&](HWND dialog) {
            EXPECT_TRUE(enabled(dialog, IDC_CHECK_SOUND));
            EXPECT_EQ(enabled(dialog, IDC_CHECK_ENABLEUSER), c.server) << c.appMode;
            EXPECT_EQ(enabled(dialog, IDC_CHECK_AUTOCONNECT), !c.server) << c.appMode;
            EXPECT_EQ(enabled(dialog, IDC_COMBO_AUTOUSER), !c.server) << c.appMode;
            EXPECT_EQ(checked(dialog, IDC_CHECK_SOUND), 1);
            EXPECT_EQ(checked(dialog, IDC_CHECK_ENABLEUSER), 1);
            EXPECT_EQ(checked(dialog, IDC_CHECK_AUTOCONNECT), 0);
            uitest::click(dialog, IDCANCEL);
        });
    }
}

// Each case is run in mode 1 and closed with OK. For example "bobby, bob" with "bob" stored
// selects index 1, the exact match, not the "bobby" prefix. "BOB" selects "bob", and the list's
// spelling is what OK stores.
TEST_F(PropatyDlgTest, ContactListAndTheStoredContact)
{
    struct Case {
        const char* contacts;
        const char* stored;
        std::vector<std::string> list;
        int selected;
        const char* shown;    // the combo's text
        const char* onOk;     // AUTOCONNECTUSER after OK
    } cases[] = {
        {"alice, bob, bobby", "bob", {"alice", "bob", "bobby"}, 1, "bob", "bob"},
        // A prefix never widens to a longer handle.
        {"bobby, bob", "bob", {"bobby", "bob"}, 1, "bob", "bob"},
        {"bobby", "bob", {"bobby"}, -1, "bob", "bob"},
        {"alice, bob", "bo", {"alice", "bob"}, -1, "bo", "bo"},
        // Whole handles match without regard to case.
        {"alice, bob", "BOB", {"alice", "bob"}, 1, "bob", "bob"},
        // An empty stored contact selects nothing (not the first contact).
        {"alice, bob", "", {"alice", "bob"}, -1, "", ""},
        // Not listed: stays in the edit field, the list holds the contacts only.
        {"alice", "carol", {"alice"}, -1, "carol", "carol"},
        // No contacts: the stored one alone, selected.
        {"", "carol", {"carol"}, 0, "carol", "carol"},
        {"", "", {}, -1, "", ""},
        // Contacts keep their list order (the combo's sorted style aside).
        {"zed, adam", "adam", {"zed", "adam"}, 1, "adam", "adam"},
    };
    for (const Case& c : cases) {
        // Labels any failure with its contacts and stored contact, because one loop runs every
        // case.
        SCOPED_TRACE(std::string(c.contacts) + " / " + c.stored);
        contacts(c.contacts);
        store(1, 0, 0, 0, c.stored);
        INT_PTR result = run([&](HWND dialog) {
            EXPECT_EQ(entries(dialog), c.list);
            EXPECT_EQ(selection(dialog), c.selected);
            EXPECT_EQ(uitest::itemText(dialog, IDC_COMBO_AUTOUSER), c.shown);
            uitest::click(dialog, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(settings->getAutoConnectUser(), c.onOk);
    }
}

// Sound and auto connect go from 0 to 1 and index 1 ("bob") is picked. After OK all four values
// are in the settings and already written to the ini, with no box shown.
TEST_F(PropatyDlgTest, OkStoresTheFourValuesAndSavesAtOnce)
{
    contacts("alice, bob");
    store(1, 0, 0, 0, "");
    INT_PTR result = run([](HWND dialog) {
        uitest::click(dialog, IDC_CHECK_SOUND);
        uitest::click(dialog, IDC_CHECK_AUTOCONNECT);
        SendDlgItemMessageA(dialog, IDC_COMBO_AUTOUSER, CB_SETCURSEL, 1, 0);
        uitest::click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(settings->getSoundMode(), 1);
    EXPECT_EQ(settings->getEnableUser(), 0);
    EXPECT_EQ(settings->getAutoConnect(), 1);
    EXPECT_EQ(settings->getAutoConnectUser(), "bob");
    std::string ini = dir->read("TolvaneForVNC.ini");
    EXPECT_THAT(ini, ::testing::HasSubstr("SOUNDMODE=1"));
    EXPECT_THAT(ini, ::testing::HasSubstr("AUTOCONNECT=1"));
    EXPECT_THAT(ini, ::testing::HasSubstr("AUTOCONNECTUSER=bob"));
    EXPECT_TRUE(g_boxes.empty());
}

// No ini exists before the run, so its contents show that a plain OK writes the file even when
// nothing changed.
TEST_F(PropatyDlgTest, OkWithUnchangedValuesRewritesTheIni)
{
    store(0, 1, 1, 0, "");
    ASSERT_FALSE(dir->exists("TolvaneForVNC.ini"));
    EXPECT_EQ(run([](HWND dialog) { uitest::click(dialog, IDOK); }), IDOK);
    std::string ini = dir->read("TolvaneForVNC.ini");
    EXPECT_THAT(ini, ::testing::HasSubstr("ENABLEUSER=1"));
    EXPECT_THAT(ini, ::testing::HasSubstr("SOUNDMODE=1"));
}

// Cancel after the same kind of edits leaves the stored zeros and the empty contact, and writes no
// ini.
TEST_F(PropatyDlgTest, CancelStoresNothing)
{
    contacts("alice");
    store(1, 0, 0, 0, "");
    INT_PTR result = run([](HWND dialog) {
        uitest::click(dialog, IDC_CHECK_SOUND);
        uitest::click(dialog, IDC_CHECK_AUTOCONNECT);
        SetDlgItemTextA(dialog, IDC_COMBO_AUTOUSER, "alice");
        uitest::click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(settings->getSoundMode(), 0);
    EXPECT_EQ(settings->getAutoConnect(), 0);
    EXPECT_EQ(settings->getAutoConnectUser(), "");
    EXPECT_FALSE(dir->exists("TolvaneForVNC.ini"));
}

// In client mode, OK with auto connect on and no contact shows one exclamation box and keeps the
// dialog open with nothing stored. A second OK after a contact is typed closes the dialog with no
// further box, so the count stays at 1.
TEST_F(PropatyDlgTest, ClientOkRefusedWithoutAutoConnectContact)
{
    contacts("alice");
    store(1, 0, 0, 0, "");
    INT_PTR result = run([&](HWND dialog) {
        uitest::click(dialog, IDC_CHECK_AUTOCONNECT);
        uitest::click(dialog, IDOK);
        // Refused: the dialog stays, nothing is stored.
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0].text, "自動接続先のユーザIDが設定されていません。");
        EXPECT_EQ(g_boxes[0].type, (UINT)(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_TRUE(IsWindow(dialog));
        EXPECT_EQ(settings->getAutoConnect(), 0);
        EXPECT_FALSE(dir->exists("TolvaneForVNC.ini"));
        // With a contact typed in, OK goes through.
        SetDlgItemTextA(dialog, IDC_COMBO_AUTOUSER, "alice");
        uitest::click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(settings->getAutoConnect(), 1);
    EXPECT_EQ(settings->getAutoConnectUser(), "alice");
}

// In server mode the contact check does not apply: auto connect 1 with no contact passes, and the
// value is kept as stored.
TEST_F(PropatyDlgTest, ServerOkNotRefusedByAnIniWithAutoConnectAndNoContact)
{
    store(0, 0, 0, 1, "");  // only possible through the ini file
    INT_PTR result = run([](HWND dialog) {
        uitest::click(dialog, IDC_CHECK_ENABLEUSER);
        uitest::click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(settings->getEnableUser(), 1);
    EXPECT_EQ(settings->getAutoConnect(), 1);  // stored as it was
    EXPECT_TRUE(dir->exists("TolvaneForVNC.ini"));
}

// A folder at the ini's path makes the write fail. OK still returns IDOK and shows one box, and
// the new sound value stays in the settings.
TEST_F(PropatyDlgTest, FailedSaveIsShownAndTheValuesStayInEffect)
{
    // The ini file's name is taken by a folder: nothing can be written.
    ASSERT_TRUE(CreateDirectoryA(dir->file("TolvaneForVNC.ini").c_str(), nullptr));
    store(1, 0, 0, 0, "");
    INT_PTR result = run([](HWND dialog) {
        uitest::click(dialog, IDC_CHECK_SOUND);
        uitest::click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_THAT(g_boxes[0].text, ::testing::HasSubstr("TolvaneForVNC.ini に書き込めませんでした"));
    EXPECT_EQ(g_boxes[0].type, (UINT)(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(settings->getSoundMode(), 1);
    RemoveDirectoryA(dir->file("TolvaneForVNC.ini").c_str());
}

// Without a controller the dialog ignores the stored values: sound shows unchecked, both boxes are
// enabled and the list is empty. OK then leaves the stored sound value at 1.
TEST_F(PropatyDlgTest, WithoutSettingsOrControllerShowsDefaults)
{
    store(0, 1, 1, 1, "alice");
    INT_PTR result = run(
        [](HWND dialog) {
            EXPECT_EQ(checked(dialog, IDC_CHECK_SOUND), 0);
            EXPECT_TRUE(enabled(dialog, IDC_CHECK_AUTOCONNECT));
            EXPECT_TRUE(enabled(dialog, IDC_CHECK_ENABLEUSER));
            EXPECT_TRUE(entries(dialog).empty());
            uitest::click(dialog, IDOK);
        },
        false);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(settings->getSoundMode(), 1);
}

}  // namespace
