// What a test of buses starts from: the bus classes registered, the program not closing, and a
// desktop present, so that rights are granted to the local user. The desktop flag comes back
// when the scope ends.
#pragma once

#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/databus.h"

class TBusTestScope {
public:
    TBusTestScope() : m_wasInteractive(IsInteractive)
    {
        RegisterBusClasses();
        SetClosingFlag(false);
        IsInteractive = true;
    }
    ~TBusTestScope() { IsInteractive = m_wasInteractive; }
    TBusTestScope(const TBusTestScope &) = delete;
    TBusTestScope &operator=(const TBusTestScope &) = delete;

private:
    bool m_wasInteractive;
};
