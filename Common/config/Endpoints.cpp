/*
 * Resolves a key to its text by asking the sources in a fixed order: the environment, the test
 * overrides, the brand overrides, then the built-in default. Nothing is cached, so a changed
 * override or variable counts from the next read. The two override tables are shared by the whole
 * process without a lock, so the caller must keep a write apart from reads in other threads.
 */
#include "Common/config/Endpoints.h"

#include <QHash>

namespace Endpoints
{
namespace
{

struct Entry {
    const char *env;
    const char *builtIn;
};

Entry entry(Key key)
{
    switch (key) {
    case Key::HomeDomain:
        return { "TLM_HOME_DOMAIN", "tessaline.net" };
    case Key::ServerHost:
        return { "TLM_SERVER_HOST", "jabber.tessaline.net" };
    case Key::ServerPort:
        return { "TLM_SERVER_PORT", "5222" };
    case Key::DirectoryHost:
        return { "TLM_DIRECTORY_HOST", "users.tessaline.net" };
    case Key::WebBase:
        return { "TLM_WEB_BASE", "http://www.tessaline.net" };
    case Key::SearchFeed:
        return { "TLM_SEARCH_FEED", "http://feed.tessaline.net" };
    case Key::IcqHost:
        return { "TLM_ICQ_HOST", "login.icq.com" };
    case Key::IcqPort:
        return { "TLM_ICQ_PORT", "5190" };
    case Key::AimHost:
        return { "TLM_AIM_HOST", "login.oscar.aol.com" };
    case Key::AimPort:
        return { "TLM_AIM_PORT", "5190" };
    case Key::MsnHost:
        return { "TLM_MSN_HOST", "messenger.hotmail.com" };
    case Key::MsnPort:
        return { "TLM_MSN_PORT", "1863" };
    case Key::YahooHost:
        return { "TLM_YAHOO_HOST", "scs.msg.yahoo.com" };
    case Key::YahooPort:
        return { "TLM_YAHOO_PORT", "5050" };
    case Key::YahooSalt:
        return { "TLM_YAHOO_SALT", "$1$Qw7Lm0Rz$" };
    case Key::FileServerPort:
        return { "TLM_FILESERVER_PORT", "0" };
    case Key::UpdatePublicKey:
        return { "TLM_UPDATE_PUBKEY", "" };
    case Key::ExtraCaFile:
        return { "TLM_CA_FILE", "" };
    }
    return { "", "" };
}

using Overrides = QHash<int, QString>;

Overrides &overrides(Source source)
{
    static Overrides brand;
    static Overrides test;
    return source == Source::Brand ? brand : test;
}

} // namespace

QString value(Key key)
{
    const Entry e = entry(key);
    const QByteArray env = qgetenv(e.env);
    // A variable set to nothing counts as unset: the environment can replace a value but not blank
    // it.
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    const int k = static_cast<int>(key);
    for (Source s : { Source::Test, Source::Brand }) {
        const auto it = overrides(s).constFind(k);
        if (it != overrides(s).constEnd())
            return it.value();
    }
    return QString::fromLatin1(e.builtIn);
}

int intValue(Key key)
{
    // Text that is not a whole number gives 0.
    return value(key).toInt();
}

bool fromEnvironment(Key key)
{
    return !qgetenv(entry(key).env).isEmpty();
}

Key nativeHostKey(int network)
{
    // Takes a network from 0 to 3. The order must match the port table below, as 1 picks MsnHost
    // here and MsnPort there.
    static const Key hosts[] = { Key::IcqHost, Key::MsnHost, Key::AimHost, Key::YahooHost };
    return hosts[network];
}

Key nativePortKey(int network)
{
    static const Key ports[] = { Key::IcqPort, Key::MsnPort, Key::AimPort, Key::YahooPort };
    return ports[network];
}

void setOverride(Key key, const QString &text, Source source)
{
    // An empty text is removed rather than stored, since value() would find the stored entry and
    // return it instead of going on to the next source.
    if (text.isEmpty())
        overrides(source).remove(static_cast<int>(key));
    else
        overrides(source).insert(static_cast<int>(key), text);
}

void clearOverrides()
{
    overrides(Source::Brand).clear();
    overrides(Source::Test).clear();
}

} // namespace Endpoints
