#pragma once

#include <QByteArray>
#include <QString>

// The requests of the maker's web services: absolute URLs below
// <base>/messenger/bin/, where the base is the configured web-service
// address (Endpoints::webBase). Query values are percent-encoded as UTF-8,
// so no value can change the request's shape.
namespace WebServices
{

// What each reply may hold: a download that announces or brings more fails
// before the excess is kept. The update package is bounded by its announced
// length besides.
constexpr qint64 ShortReplyMax = 4 * 1024; // address, version, signature, mail and registration answers
constexpr qint64 BannerListMax = 64 * 1024;
constexpr qint64 BannerImageMax = 1024 * 1024;
constexpr qint64 UpdatePackageMax = 48 * 1024 * 1024;

// The configured base without trailing slashes, followed by
// "/messenger/bin/" and the script name.
QByteArray scriptUrl(const char *script);

// Banner list; the previous reply's ID is sent only when there is one.
QByteArray adsListUrl(const QString &coBrandId, const QString &lastId);
QByteArray bannerImageUrl(const QByteArray &bannerId);
QByteArray versionUrl(const QString &coBrandId);
QByteArray updatePackageUrl(const QString &coBrandId);
// The package's signature: the package request with one more key, sig=1.
QByteArray updateSignatureUrl(const QString &coBrandId);
// The service's query has a password field; the client never sends a
// password in this plain request, so it always goes out empty.
QByteArray registrationUrl(const QString &login, const QString &email, const QString &coBrandId);
QByteArray passwordMailUrl(const QString &coBrandId, const QString &login, const QString &email);
QByteArray inviteMailUrl(const QString &login, const QString &email);
QByteArray externalAddressUrl();

// One page of the web-search feed: <feed base>/bin/getxml.asp with affid,
// MT, db (results before the page), dc (results wanted) and rh. The query
// comes already encoded for a URL and goes out as it stands; only bytes that
// a URL cannot carry (blanks, controls, '#', '&' and the like) are escaped,
// so a text that was not encoded cannot change the request's shape.
QByteArray searchFeedUrl(int affid, const QString &encodedQuery, int skip, int count, const QString &extra);

} // namespace WebServices
