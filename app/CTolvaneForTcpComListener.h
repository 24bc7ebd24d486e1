#pragma once

// What the controller tells the main dialog. Slots in this order.
class CTolvaneForTcpComListener {
public:
    virtual ~CTolvaneForTcpComListener() = default;
    virtual void notifyEventLog(const char* line) = 0;
    // The attach status changed; ask CTolvaneForTcpCom::getAttachStatus.
    virtual void notifyAttachStatusChange() = 0;
    virtual void notifyModelChange() = 0;
    virtual void reserved3() = 0;
    virtual void notifyStreamChange() = 0;
    virtual void notifyTraffic(int appIndex, double sent, double received) = 0;
};
