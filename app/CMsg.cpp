/*
 * Builds the message line one tick at a time: a pending temporary text wins until its six ticks
 * are used up; otherwise the attach and gate status pick the text.
 */
#include "CMsg.h"

static const int TEMP_MESSAGE_TICKS = 6;

CMsg::CMsg()
    : m_tempTicks(0), m_attachStatus(0), m_gateStatus(0), m_sendRate(0.0), m_receiveRate(0.0)
{
}

CMsg::~CMsg() = default;

void CMsg::setTempMessage(const char* text)
{
    m_tempTicks = TEMP_MESSAGE_TICKS;
    m_tempMessage = text ? text : "";
    m_message = m_tempMessage;
}

void CMsg::update()
{
    if (m_tempTicks > 0) {
        m_message = m_tempMessage;
        --m_tempTicks;
        return;
    }
    switch (m_attachStatus) {
    case 0:
        m_message = "通信ドライバと未接続";
        break;
    case 1:
        if (m_gateStatus == 0) {
            m_message = "Gateは閉じています";
        } else {
            // Rates are bytes per second. Sending 2500 and receiving 0 gives "S:2.5,R:0.0 [KB/S]";
            // when both are zero, only the open text shows.
            double sent = m_sendRate / 1000.0;
            double received = m_receiveRate / 1000.0;
            if (sent > 0 || received > 0) {
                m_message.Format("%s S:%.1f,R:%.1f [KB/S]", "Gateは開いています", sent, received);
            } else {
                m_message = "Gateは開いています";
            }
        }
        break;
    case 2:
        m_message = "通信ドライバと認証中";
        break;
    case 3:
        m_message = "通信ドライバと切断中";
        break;
    default:
        break;  // a status the line does not translate keeps the last text
    }
}
