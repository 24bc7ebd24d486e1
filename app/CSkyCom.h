#pragma once
#include "CTolvaneForTcpCom.h"

// This product's controller.
class CSkyCom : public CTolvaneForTcpCom {
public:
    CSkyCom();
    ~CSkyCom() override;
};
