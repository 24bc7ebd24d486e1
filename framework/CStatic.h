#pragma once
#include "CWnd.h"

// A static control (class "Static"), usually reached by subclassing.
class CStatic : public CWnd {
};
