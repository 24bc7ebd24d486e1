/*
 * Checks CMsg, the status line: each update() tick either keeps a temporary message or rebuilds
 * the text from attach status, gate status and rates, which tests set directly on public members.
 * A temporary message shows at once and lasts six ticks; on the seventh the status text takes
 * over, unless the attach status is one the line does not translate, in which case the previous
 * text stays.
 */
#include "CMsg.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct StatusCase {
    int attach;
    int gate;
    double sent;
    double received;
    const char* text;
};

// Sentinel shown as a temporary message so untranslated statuses can be seen to leave it in place.
const char* const BEFORE = "before";

// Runs ticks ticks and checks that each shows text.
void expectTicksShow(CMsg& msg, int ticks, const char* text)
{
    for (int tick = 1; tick <= ticks; ++tick) {
        msg.update();
        EXPECT_STREQ(msg.getMessage(), text) << "tick " << tick;
    }
}

}  // namespace

TEST(UiMsg, StatusTextFollowsAttachGateAndRates)
{
    const StatusCase cases[] = {
        {0, 0, 0, 0, "通信ドライバと未接続"},
        {0, 1, 5000, 5000, "通信ドライバと未接続"},
        {1, 0, 0, 0, "Gateは閉じています"},
        {1, 0, 2048, 512, "Gateは閉じています"},
        {1, 1, 0, 0, "Gateは開いています"},
        {1, 1, -10, -1, "Gateは開いています"},
        {1, 1, 2048, 512, "Gateは開いています S:2.0,R:0.5 [KB/S]"},
        {1, 1, 1, 0, "Gateは開いています S:0.0,R:0.0 [KB/S]"},
        {1, 1, 0, 123456, "Gateは開いています S:0.0,R:123.5 [KB/S]"},
        {1, 2, 3000, 0, "Gateは開いています S:3.0,R:0.0 [KB/S]"},
        {1, -1, 0, 0, "Gateは開いています"},
        {2, 0, 0, 0, "通信ドライバと認証中"},
        {3, 1, 100, 100, "通信ドライバと切断中"},
        // Statuses the line does not translate keep the previous text.
        {4, 0, 0, 0, BEFORE},
        {0x8001, 1, 0, 0, BEFORE},
        {-1, 0, 0, 0, BEFORE},
    };
    for (const StatusCase& c : cases) {
        CMsg msg;
        msg.setTempMessage(BEFORE);
        // Six ticks leave the temporary text up, so the update below is the seventh, the first
        // that can replace it.
        for (int i = 0; i < 6; ++i) msg.update();
        msg.m_attachStatus = c.attach;
        msg.m_gateStatus = c.gate;
        msg.m_sendRate = c.sent;
        msg.m_receiveRate = c.received;
        msg.update();
        // Only attach 1 looks at the gate: any nonzero gate reads as open. Rates are appended only
        // when one is above zero, divided by 1000 with one decimal: 123456 gives 123.5, and 1
        // gives 0.0 but still adds the suffix.
        EXPECT_STREQ(msg.getMessage(), c.text)
            << "attach " << c.attach << " gate " << c.gate << " rates " << c.sent << "/"
            << c.received;
    }
}

TEST(UiMsg, FreshLineIsEmptyThenNotAttached)
{
    CMsg msg;
    // Nothing is built until the first tick.
    EXPECT_STREQ(msg.getMessage(), "");
    msg.update();
    EXPECT_STREQ(msg.getMessage(), "通信ドライバと未接続");
}

TEST(UiMsg, TemporaryMessageHoldsForSixTicks)
{
    CMsg msg;
    msg.m_attachStatus = 1;
    msg.setTempMessage("接続操作を行いました");
    // Shown at once, before any tick.
    EXPECT_STREQ(msg.getMessage(), "接続操作を行いました");
    expectTicksShow(msg, 6, "接続操作を行いました");
    msg.update();
    EXPECT_STREQ(msg.getMessage(), "Gateは閉じています");

    // A new text restarts the count; null shows an empty line.
    msg.setTempMessage("first");
    msg.update();
    msg.update();
    // Null counts as an empty text and restarts the six-tick hold.
    msg.setTempMessage(nullptr);
    EXPECT_STREQ(msg.getMessage(), "");
    expectTicksShow(msg, 6, "");
    msg.update();
    EXPECT_STREQ(msg.getMessage(), "Gateは閉じています");
}

TEST(UiMsg, UntranslatedStatusKeepsAnExpiredTemporaryText)
{
    CMsg msg;
    msg.m_attachStatus = 4;
    msg.setTempMessage("現在ユーザ切り替えはできません。");
    // Status 4 is untranslated, so even long after expiry the temporary text remains.
    for (int tick = 0; tick < 20; ++tick) msg.update();
    EXPECT_STREQ(msg.getMessage(), "現在ユーザ切り替えはできません。");
}

TEST(UiMsg, TemporaryMessageSetEveryTickStaysUp)
{
    CMsg msg;
    msg.m_attachStatus = 1;
    for (int tick = 0; tick < 50; ++tick) {
        // Each set restarts the count, so the text never expires.
        msg.setTempMessage("STREAM接続操作を行いました(自動)");
        msg.update();
        ASSERT_STREQ(msg.getMessage(), "STREAM接続操作を行いました(自動)") << "tick " << tick;
    }
}

TEST(UiMsg, RatesSurviveAClosedGate)
{
    CMsg msg;
    msg.m_attachStatus = 1;
    msg.m_gateStatus = 1;
    msg.m_sendRate = 2048;
    msg.m_receiveRate = 512;
    msg.update();
    msg.m_gateStatus = 0;
    // Closing the gate hides the rates without resetting them; reopening shows the stored values
    // again.
    msg.update();
    EXPECT_STREQ(msg.getMessage(), "Gateは閉じています");
    msg.m_gateStatus = 1;
    msg.update();
    EXPECT_STREQ(msg.getMessage(), "Gateは開いています S:2.0,R:0.5 [KB/S]");
}
