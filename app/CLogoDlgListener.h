#pragma once

// Told when the "propaty" button of a title strip (CLogoDlg) is pressed.
class CLogoDlgListener {
public:
    virtual ~CLogoDlgListener() = default;
    virtual void onPropaty() = 0;
};
