/*
 * Drives the mode-selection and about dialogs through uitest::runModal, whose script gets the open
 * dialog's handle, clicks controls in it and ends it. The about test swaps the shell-open hook for
 * a recorder, so the home-page link launches nothing and its call can be checked.
 */
#include "CAboutDlg.h"
#include "CAppModeDlg.h"
#include "CHomePage.h"
#include "UiTestSupport.h"
#include "VersionText.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char MODE_CAPTION[] = "動作選択";
const char ABOUT_CAPTION[] = "QuorvelOneのﾊﾞｰｼﾞｮﾝ情報";

// BM_GETCHECK answers BST_CHECKED or BST_UNCHECKED for the radio buttons read here.
int checked(HWND dialog, int id)
{
    return (int)SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0);
}

}  // namespace

TEST(UiModeDialog, ResultAndModeForClicksOkAndCancel)
{
    // Each row gives the starting mode, an optional radio click, the ending button, the expected
    // result and, for OK only, the mode read back. A start of 5 or -1 checks neither button, so
    // with 5 and no click OK reads back -1.
    const struct {
        int initial;
        int click;  // control to click first, 0 for none
        int button;
        INT_PTR result;
        int mode;  // checked only for IDOK
    } cases[] = {
        {0, IDC_RADIO_CLIENT, IDOK, IDOK, 1},
        {0, 0, IDOK, IDOK, 0},
        {1, 0, IDOK, IDOK, 1},
        {1, IDC_RADIO_SERVER, IDOK, IDOK, 0},
        {0, IDC_RADIO_CLIENT, IDCANCEL, IDCANCEL, 0},
        {5, 0, IDOK, IDOK, -1},  // no button for the mode: none is selected
        {-1, IDC_RADIO_SERVER, IDOK, IDOK, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "initial " << c.initial << " click " << c.click
                                        << " button " << c.button);
        CAppModeDlg dlg;
        EXPECT_EQ(dlg.m_mode, -1);
        dlg.m_mode = c.initial;
        // -2 is never a mode, so a click that failed to update m_mode shows up as a mismatch.
        int modeAfterClick = -2;
        INT_PTR result = uitest::runModal([&] { return dlg.DoModal(); }, MODE_CAPTION, [&](HWND h) {
            EXPECT_EQ(checked(h, IDC_RADIO_SERVER), c.initial == 0 ? BST_CHECKED : BST_UNCHECKED);
            EXPECT_EQ(checked(h, IDC_RADIO_CLIENT), c.initial == 1 ? BST_CHECKED : BST_UNCHECKED);
            if (c.click) {
                uitest::click(h, c.click);
                // The mode follows each click at once.
                modeAfterClick = dlg.m_mode;
            }
            uitest::click(h, c.button);
        });
        EXPECT_EQ(result, c.result);
        if (c.click) {
            EXPECT_EQ(modeAfterClick, c.click == IDC_RADIO_CLIENT ? 1 : 0);
        }
        if (c.result == IDOK) {
            EXPECT_EQ(dlg.m_mode, c.mode);
        }
    }
}

TEST(UiAboutDialog, ShowsTitleAndVersionAndOpensTheHomePage)
{
    uitest::ensureControls();
    struct Call {
        HWND owner;
        std::string verb, file;
        bool bare;
        INT show;
    };
    // Static so that the capture-less lambda below, assigned to the hook, can still reach it.
    static std::vector<Call> calls;
    calls.clear();
    CHomePage::ShellOpen saved = CHomePage::shellOpen;
    CHomePage::shellOpen = [](HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                              LPCSTR directory, INT show) -> HINSTANCE {
        calls.push_back({owner, verb, file, !parameters && !directory, show});
        // By the ShellExecute convention any value above 32 reads as success.
        return (HINSTANCE)33;
    };

    CAboutDlg dlg;
    EXPECT_STREQ(dlg.m_version, "");
    std::string shown;
    HWND window = nullptr;
    LRESULT linkResult = -1;
    INT_PTR result = uitest::runModal([&] { return dlg.DoModal(); }, ABOUT_CAPTION, [&](HWND h) {
        window = h;
        shown = uitest::itemText(h, IDC_VERSION);
        linkResult = uitest::notifyFrom(GetDlgItem(h, IDC_HOMEPAGE), NM_CLICK);
        uitest::click(h, IDOK);
    });
    // Restored before the checks, so a failing ASSERT_EQ below cannot leave the recorder installed
    // for later tests.
    CHomePage::shellOpen = saved;

    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(shown, "TolvaneForVNC Ⅱ Ver.:2.1.4.146");
    EXPECT_EQ(shown, "TolvaneForVNC \x87\x55 Ver.:2.1.4.146");
    EXPECT_STREQ(dlg.m_version, shown.c_str());
    EXPECT_EQ(linkResult, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].owner, window);
    EXPECT_EQ(calls[0].verb, "open");
    EXPECT_EQ(calls[0].file, "https://www.kestrelwood.example/");
    EXPECT_TRUE(calls[0].bare);
    EXPECT_EQ(calls[0].show, SW_SHOWNORMAL);
}

TEST(UiAboutDialog, VersionLineReplacesCommasAndSemicolons)
{
    // makeVersionLine puts the title and a space before the version text, turns each comma into
    // '-' and each semicolon into '.'; "1,2;3" ends as "1-2.3".
    const struct {
        const char* version;
        const char* line;
    } cases[] = {
        {"Ver.:2.1.4.146", "TolvaneForVNC Ⅱ Ver.:2.1.4.146"},
        {"Ver.:1,2;3", "TolvaneForVNC Ⅱ Ver.:1-2.3"},
        {",,;;", "TolvaneForVNC Ⅱ --.."},
        {"", "TolvaneForVNC Ⅱ "},  // unreadable version: the title and a blank
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(CAboutDlg::makeVersionLine(c.version), c.line) << c.version;
    }
}
