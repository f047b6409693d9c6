#pragma once

#include "jabber/types/JabReports.h"

// The scripted servers speak pre-1.0 streams in the clear, as older
// servers do: the client talks to them only with the user's consent.
inline JabSecurity unencryptedAllowed()
{
    JabSecurity security;
    security.allowUnencrypted = true;
    return security;
}
