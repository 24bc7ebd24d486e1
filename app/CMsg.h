#pragma once
#include "CString.h"

// The model behind a panel's message line: from the Skype link's attach
// status, the gate and the traffic figures it makes one line of text on
// every tick of the panel's 500 ms timer; a temporary text takes the line
// for 6 ticks. It owns no window: the panel writes the public status fields
// and copies getMessage into its control. UI thread only.
class CMsg {
public:
    CMsg();
    virtual ~CMsg();

    // Shows text at once and for the next 6 ticks; null counts as "".
    void setTempMessage(const char* text);
    // One tick of the line.
    void update();
    CString getMessage() const { return m_message; }

private:
    CString m_message;
    CString m_tempMessage;
    int m_tempTicks;

public:
    int m_attachStatus;    // the Skype link's attach status (0..3 are shown)
    int m_gateStatus;      // 0 closed, any other value open
    double m_sendRate;     // bytes sent to the peer in the last second
    double m_receiveRate;  // bytes received from the peer in the last second
};
