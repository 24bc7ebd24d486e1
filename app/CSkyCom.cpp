/*
 * Empty constructor and destructor; all work lies in the CTolvaneForTcpCom base.
 */
#include "CSkyCom.h"

CSkyCom::CSkyCom() = default;

CSkyCom::~CSkyCom() = default;
