#pragma once

// Told when the user and contact model changed; the listener reads what it
// needs from the model itself.
class MODELLISTENER {
public:
    virtual ~MODELLISTENER() = default;
    virtual void notifyModelChange() {}
};
