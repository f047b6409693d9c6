/*
 * Builds request addresses as bytes and sends nothing itself. Most of the functions pass a script
 * name and encoded values to withQuery(), which puts them behind the address from scriptUrl(); the
 * search feed has a base of its own and is joined by hand. The configured addresses are read anew
 * on each call, so no state is kept between requests.
 */
#include "shell/web/WebServices.h"

#include <initializer_list>
#include <utility>

#include "Common/config/Endpoints.h"

namespace WebServices
{
namespace
{

using Query = std::initializer_list<std::pair<const char *, QByteArray>>;

QByteArray encoded(const QString &value)
{
    // UTF-8 comes first, so that a letter outside ASCII becomes one escape per byte: "é" gives
    // %C3%A9.
    return value.toUtf8().toPercentEncoding();
}

// An encoded query value as it stands, with every byte a URL cannot carry
// escaped ('%' and '+' are what the encoding is made of).
QByteArray keptEncoded(const QString &value)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : value.toUtf8()) {
        // Unsigned, because a negative char shifted right by 4 would index before the start of
        // hex.
        const uchar u = uchar(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
            || u == '_' || u == '~' || u == '%' || u == '+') {
            out += c;
        } else {
            // High half first: a blank is 0x20 and becomes %20, '&' is 0x26 and becomes %26. An
            // existing %20 passes through unchanged and is not escaped twice.
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0xf];
        }
    }
    return out;
}

// Keys and values are copied as they are, so the caller must have encoded the values. The pairs
// keep their order, and an empty value still sends its key, as in "pwd=".
QByteArray withQuery(const char *script, Query query)
{
    QByteArray url = scriptUrl(script);
    char separator = '?';
    for (const auto &[key, value] : query) {
        url += separator;
        url += key;
        url += '=';
        url += value;
        separator = '&';
    }
    return url;
}

} // namespace

QByteArray scriptUrl(const char *script)
{
    QByteArray base = Endpoints::webBase().toUtf8();
    // A loop, since the configured text may end in several slashes; the path added below brings
    // its own.
    while (base.endsWith('/'))
        base.chop(1);
    return base + "/messenger/bin/" + script;
}

QByteArray adsListUrl(const QString &coBrandId, const QString &lastId)
{
    // Without a previous ID the key is left out altogether, not sent empty.
    if (lastId.isEmpty())
        return withQuery("ads_server_test.php", { { "co_brand", encoded(coBrandId) } });
    return withQuery(
        "ads_server_test.php", { { "co_brand", encoded(coBrandId) }, { "id", encoded(lastId) } });
}

QByteArray bannerImageUrl(const QByteArray &bannerId)
{
    // The ID is already bytes, so it is escaped without a conversion to UTF-8.
    return withQuery("get_img.php", { { "id", bannerId.toPercentEncoding() } });
}

QByteArray versionUrl(const QString &coBrandId)
{
    return withQuery("get_version.php", { { "id", encoded(coBrandId) } });
}

QByteArray updatePackageUrl(const QString &coBrandId)
{
    return withQuery("get_co_brand.php", { { "id", encoded(coBrandId) } });
}

QByteArray updateSignatureUrl(const QString &coBrandId)
{
    return withQuery("get_co_brand.php", { { "id", encoded(coBrandId) }, { "sig", "1" } });
}

QByteArray registrationUrl(const QString &login, const QString &email, const QString &coBrandId)
{
    return withQuery("registration.php",
        { { "login", encoded(login) }, { "pwd", QByteArray() }, { "email", encoded(email) },
            { "id", encoded(coBrandId) } });
}

QByteArray passwordMailUrl(const QString &coBrandId, const QString &login, const QString &email)
{
    return withQuery("mail_passwd.php",
        { { "id", encoded(coBrandId) }, { "login", encoded(login) }, { "email", encoded(email) } });
}

QByteArray inviteMailUrl(const QString &login, const QString &email)
{
    return withQuery("mail_notice.php", { { "login", encoded(login) }, { "email", encoded(email) } });
}

QByteArray externalAddressUrl()
{
    return scriptUrl("ip.php");
}

QByteArray searchFeedUrl(int affid, const QString &encodedQuery, int skip, int count, const QString &extra)
{
    QByteArray url = Endpoints::value(Endpoints::Key::SearchFeed).toUtf8();
    while (url.endsWith('/'))
        url.chop(1);
    // For the second page of ten results, skip is 10 and count is 10, giving "&db=10&dc=10". Only
    // the query uses keptEncoded(); extra is plain text and gets the full encoding.
    return url + "/bin/getxml.asp?affid=" + QByteArray::number(affid) + "&MT=" + keptEncoded(encodedQuery)
        + "&db=" + QByteArray::number(skip) + "&dc=" + QByteArray::number(count) + "&rh=" + encoded(extra);
}

} // namespace WebServices
