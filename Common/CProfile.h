#pragma once

#include "Common/CMessage.h"
#include "Common/CUserDetailsCache.h"
#include "Common/CredentialStore.h"
#include "Common/Options.h"
#include "jabber/types/CJabRoster.h"

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

// The profile's Jabber account with the roster kept from the last session
// and the saved offline request queue. A plain value; copies are deep.
class CAccountInfo
{
public:
    CAccountInfo();

    QString name;
    QString username;
    QString password; // in memory only; kept in the credential store
    QString host;
    QString resource;
    int port = 0;
    int priority = 0;
    bool ssl = false; // the server speaks TLS from the first byte instead of STARTTLS
    bool bAuto = false;
    bool keepAlive = false;
    // The user allows signing on over a stream without encryption, to a
    // server that offers none.
    bool plain = false;
    bool log = false; // messages are written to the history files
    bool reconn = false;
    bool showOffline = false;
    bool showAway = false;
    bool showAgents = false;
    // The server offered encryption before, so a stream without it now is a
    // downgrade.
    bool tlsSeen = false;
    // SHA-256 fingerprint (upper-case hex pairs joined by ':') of the server
    // certificate the user chose to always trust; empty for none.
    QString trustedCert;
    QString OLR; // the saved offline request queue, as the queue writes it
    CJabRoster roster;

    void reset();
    // The own address: user name at the home domain (never the host field).
    QString jid() const;

    // The account element of user.dat; its "password" child is always empty.
    QDomElement toXml(QDomDocument &doc, const QString &tag) const;
    // reset, then every field the element holds. A password found in an old
    // file comes back decoded.
    void fromXml(const QDomElement &element);

    // A password typed at logon without "Remember Password": used for this
    // session, never persisted by a save. Assigning another password to the
    // field later (the user edits the account) makes that one persist again.
    void setSessionPassword(const QString &secret);
    bool hasSessionPassword() const { return m_sessionOnly && password == m_sessionPassword; }

private:
    bool m_sessionOnly = false;
    QString m_sessionPassword;
};

// Everything kept for one local profile: user.dat with users.dat beside it,
// and the profile's passwords in the credential store.
class CProfile
{
public:
    CProfile();

    CAccountInfo account;
    Options options;
    CUserDetailsCache userDetails;
    bool detailsModified = false; // never stored
    QStringList blocklist;
    QRect geom;
    QString lastStatusString;
    bool useSound = true;
    bool bIsFirstRun = true;
    // Lines the user had not read when the profile last ended, oldest
    // first: they wait unread again at the next start.
    QList<CMessage> unread;
    // What went wrong while the profile last ended, when nobody could be
    // told; the next start tells it. Kept at most MaxEndingFailure long.
    QString endingFailure;

    // The saved lines are read only this far, the bounds the queue keeps:
    // lines of one sender, lines in all, characters of their texts.
    static constexpr int MaxUnreadPerSender = 100;
    static constexpr int MaxUnread = 1000;
    static constexpr qsizetype MaxUnreadText = 4 * 1024 * 1024;
    static constexpr qsizetype MaxEndingFailure = 2000;

    // The profile's own fields and the preferences to their defaults; the
    // account and the block list stay.
    void reset();
    // False when the file cannot be read, is not XML, or is not a version
    // 1.0 "tlmconf" document; the profile is then unchanged.
    [[nodiscard]] bool load(const QString &path);
    // Writes user.dat through a safe save, then users.dat beside it; only
    // passwords that changed reach the credential store. False when user.dat
    // could not be written (the old file, users.dat and the store then stay)
    // or users.dat could not be (its old file then stays), with why in
    // reason when given.
    [[nodiscard]] bool save(const QString &path, QString *reason = nullptr);

    CUserInfo ownUserInfo();

    // The credential store names a profile's entries by its folder.
    static QString credentialScope(const QString &profileFolder);
    static QStringList credentialPurposes(); // "jabber", then the four networks

private:
    CCredentialCache m_credentials;
};
