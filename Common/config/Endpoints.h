#pragma once

#include <QString>

// Every endpoint and built-in key the client is configured with lives here,
// each with a built-in default. The brand file beside the program may
// override a value (setOverride with Source::Brand); environment variables
// override everything, for tests and local set-ups: a native network's
// login server named there replaces even the one a profile keeps.
//
//   TLM_HOME_DOMAIN       home Jabber domain (own addresses, service users)
//   TLM_SERVER_HOST       default Jabber server host of a new profile
//   TLM_SERVER_PORT       default Jabber server port
//   TLM_DIRECTORY_HOST    user-directory service
//   TLM_WEB_BASE          base address of the maker's web services
//   TLM_SEARCH_FEED       web-search results feed
//   TLM_ICQ_HOST/PORT, TLM_AIM_HOST/PORT, TLM_MSN_HOST/PORT, TLM_YAHOO_HOST/PORT
//   TLM_YAHOO_SALT        fixed salt of the Yahoo login digest
//   TLM_FILESERVER_PORT   port of the built-in file server
//   TLM_UPDATE_PUBKEY     public key (hex) that update packages are signed with
//   TLM_CA_FILE           PEM file of certificate authorities trusted beside the system's
namespace Endpoints
{

enum class Key {
    HomeDomain,
    ServerHost,
    ServerPort,
    DirectoryHost,
    WebBase,
    SearchFeed,
    IcqHost,
    IcqPort,
    AimHost,
    AimPort,
    MsnHost,
    MsnPort,
    YahooHost,
    YahooPort,
    YahooSalt,
    FileServerPort,
    UpdatePublicKey,
    ExtraCaFile,
};

enum class Source { Brand, Test };

QString value(Key key);
int intValue(Key key);
// Whether the environment sets the key.
bool fromEnvironment(Key key);

// A native network's login server, in the order of the NativeNetwork
// numbers (ICQ, MSN, AIM, Yahoo).
Key nativeHostKey(int network);
Key nativePortKey(int network);

// Brand overrides come from co-brand.ini; Test overrides are for tests that
// cannot set the environment before start. An empty text removes the override.
void setOverride(Key key, const QString &text, Source source = Source::Test);
void clearOverrides();

// Shorthands for the values most code reads.
inline QString homeDomain()
{
    return value(Key::HomeDomain);
}
inline QString defaultServerHost()
{
    return value(Key::ServerHost);
}
inline int defaultServerPort()
{
    return intValue(Key::ServerPort);
}
inline QString directoryHost()
{
    return value(Key::DirectoryHost);
}
inline QString webBase()
{
    return value(Key::WebBase);
}

} // namespace Endpoints
