#pragma once

#include "tests/e2e/TlmClient.h"
#include "tests/peers/ProsodyPeer.h"

#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Where most walks start: alice and bob, two new users of the test tree's
// Prosody, each with a copy of the real program and a data folder of its
// own, who make their profiles on the logon screen and sign on. A walk
// derives from it beside QObject, keeps its own checks, and picks the
// steps it needs: whether the two are in each other's roster before they
// first sign in, and what it looks at in between.
class TwoUsers
{
public:
    struct User {
        QString login;
        QString password;
        // The other's name for this user in the roster: the caption of
        // the other's chat window with this user.
        QString nick;
    };

protected:
    // A new user of the server with a unique login; the nick is the login
    // unless given.
    static User makeUser(const QString &prefix, const QString &nick = QString());

    // The display, the program and the server the walk needs, and the two
    // new users. For initTestCase; false, with why, when something is
    // missing.
    bool prepare(QString *why);

    // Starts the two copies; env reaches both programs' environments.
    bool startBoth(const QMap<QString, QString> &env, QString *why);
    // Each makes a profile on its logon screen, registered on the server.
    bool registerBoth(QString *why);
    // The server's roster of each holds the other in that group,
    // subscribed both ways, under the other's nick.
    bool writeEachOther(const QString &group, QString *why);
    // Each signs in from its logon screen; the main windows are found and
    // the logon screens have gone.
    bool signInBoth(QString *why);
    // All of the above in order, with the group "Friends": the two know
    // each other before their first sign-in.
    bool signOnKnowingEachOther(QString *why, const QMap<QString, QString> &env = {});

    QString jidOf(const User &user) const { return user.login + QLatin1Char('@') + m_peer.domain; }

    ProsodyPeer m_peer;
    QTemporaryDir m_scratch;
    User m_aliceUser;
    User m_bobUser;
    std::unique_ptr<TlmClient> m_alice;
    std::unique_ptr<TlmClient> m_bob;
    // The main windows, once signed in.
    QString m_aliceMain;
    QString m_bobMain;
};
