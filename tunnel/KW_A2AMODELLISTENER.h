#pragma once

// Told by the tunnel model when the streams of any application change and,
// once a second per named application, how many bytes it carried.
class KW_A2AMODELLISTENER {
public:
    virtual ~KW_A2AMODELLISTENER() = default;
    virtual void notifyStreamChange() = 0;
    virtual void notifyTraffic(int appIndex, double sent, double received) = 0;
};
