#pragma once

#include "jabber/CProtocol.h"

#include <QPointer>

// The running account's protocol object: the profile's controller publishes
// it while a profile runs (null otherwise); the debug window's raw-XML
// command sends through it.
inline QPointer<CProtocol> &currentProtocol()
{
    static QPointer<CProtocol> protocol;
    return protocol;
}
