#pragma once

// Told by each tunnel application when its streams change and, once a
// second, how many bytes it carried.
class KW_SKYPEAPPLICATIONLISTENER {
public:
    virtual ~KW_SKYPEAPPLICATIONLISTENER() = default;
    virtual void notifyStreamChange() = 0;
    virtual void notifyTraffic(int appIndex, double sent, double received) = 0;
};
