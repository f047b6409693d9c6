#pragma once

#include <QString>

// Connection data of one native-network account (ICQ, MSN, AIM, Yahoo).
struct CTransportAccount {
    QString strHost;
    int nPort = 0;
    QString strLogin;
    QString strPassword; // kept in the credential store, never in user.dat

    bool operator==(const CTransportAccount &o) const
    {
        return strHost == o.strHost && nPort == o.nPort && strLogin == o.strLogin
            && strPassword == o.strPassword;
    }
};

// One native network's entry in the preferences: the account and whether
// the session signs on to it by itself.
struct CTransportSettings : CTransportAccount {
    bool bAutoConnect = true;

    bool operator==(const CTransportSettings &o) const
    {
        return CTransportAccount::operator==(o) && bAutoConnect == o.bAutoConnect;
    }
    bool operator!=(const CTransportSettings &o) const { return !(*this == o); }

    // What the session of network `network` (a NativeNetwork number) signs
    // on with: this account, but at the login host and port the environment
    // names (TLM_AIM_HOST, ...) while it names them. The profile keeps its
    // own server all the same, and has it back once they are gone.
    CTransportAccount sessionAccount(int network) const;
};
