/*
 * Takes two copies of the program from nothing to signed on, in steps that stop at the first
 * failure. prepare() must come first, since it finds the server and makes up the two users.
 * startBoth() then creates the clients, registerBoth() their accounts, writeEachOther() the
 * server's rosters, and signInBoth() stores the ids of the main windows. The steps pass their
 * results on through the members.
 */
#include "tests/e2e/TwoUsers.h"

#include "Common/config/Endpoints.h"

#include <QFileInfo>

#include <tuple>
#include <utility>

namespace
{

const QString LogonTitle = QStringLiteral("Tessaline Messenger");

// Here why must not be null, unlike in the helper of the same name in TlmClient.cpp.
bool failWith(QString *why, const QString &text)
{
    *why = text;
    return false;
}

} // namespace

TwoUsers::User TwoUsers::makeUser(const QString &prefix, const QString &nick)
{
    // Lower case, because XMPP servers fold user names to it and the login is later compared with
    // a window title.
    const QString login = ProsodyPeer::uniqueUser(prefix).toLower();
    // The login alice0a1b2c gets the password pass0a1b2c and, with no nick given, is its own nick.
    return { login, QStringLiteral("pass") + login.right(6), nick.isEmpty() ? login : nick };
}

bool TwoUsers::prepare(QString *why)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return failWith(why, QStringLiteral("run through tlm-binary-session.sh (no display)"));
    if (!QFileInfo(qEnvironmentVariable("TLM_BINARY")).isExecutable())
        return failWith(why, QStringLiteral("TLM_BINARY is not set"));
    m_peer = ProsodyPeer::fromState();
    if (!m_peer.isValid())
        return failWith(why, QStringLiteral("the prosody fixture is not running"));
    if (!m_scratch.isValid())
        return failWith(why, QStringLiteral("no scratch folder"));
    // The test's own reading of the copies' profiles finds the same
    // accounts as the copies do.
    Endpoints::setOverride(Endpoints::Key::HomeDomain, m_peer.domain);
    m_aliceUser = makeUser(QStringLiteral("alice"));
    m_bobUser = makeUser(QStringLiteral("bob"));
    return true;
}

bool TwoUsers::startBoth(const QMap<QString, QString> &env, QString *why)
{
    // The loop runs over pointers to the members, so each new client lands in m_alice or m_bob.
    // Replacing an earlier client ends its process, but its data folder stays and is used again.
    for (auto *client : { &m_alice, &m_bob }) {
        const QString name = client == &m_alice ? QStringLiteral("alice") : QStringLiteral("bob");
        *client = std::make_unique<TlmClient>(name, m_scratch.path() + QLatin1Char('/') + name);
        (*client)->useHomeServer(m_peer.domain, m_peer.port);
        // Comes after useHomeServer(), so a walk can replace the server settings made there.
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            (*client)->setEnv(it.key(), it.value());
        if (!(*client)->start())
            return failWith(why, name + QStringLiteral(" did not start"));
    }
    return true;
}

bool TwoUsers::registerBoth(QString *why)
{
    for (const auto &[client, user] :
        { std::pair { m_alice.get(), &m_aliceUser }, { m_bob.get(), &m_bobUser } }) {
        if (!client)
            return failWith(why, QStringLiteral("the copies were not started"));
        if (!client->registerProfile(
                user->login, user->password, user->login + QStringLiteral("@example.org"), why))
            return false;
    }
    return true;
}

bool TwoUsers::writeEachOther(const QString &group, QString *why)
{
    const QString both = QStringLiteral("both");
    // Each roster names the other user, as a mutual subscription has to stand on both sides.
    if (!m_peer.writeRoster(m_aliceUser.login, { { jidOf(m_bobUser), m_bobUser.nick, group } }, both)
        || !m_peer.writeRoster(m_bobUser.login, { { jidOf(m_aliceUser), m_aliceUser.nick, group } }, both))
        return failWith(why, QStringLiteral("the server's rosters were not written"));
    return true;
}

bool TwoUsers::signInBoth(QString *why)
{
    // The third element points at the member that keeps the window id. Alice is fully signed on
    // before Bob starts.
    for (const auto &[client, user, window] : { std::tuple { m_alice.get(), &m_aliceUser, &m_aliceMain },
             { m_bob.get(), &m_bobUser, &m_bobMain } }) {
        if (!client)
            return failWith(why, QStringLiteral("the copies were not started"));
        if (!client->signIn(why))
            return false;
        // The main window's caption is the own account.
        *window = client->waitWindow(user->login);
        if (window->isEmpty())
            return failWith(why, client->name() + QStringLiteral(": no main window; ") + client->output());
        if (!client->waitGone(LogonTitle))
            return failWith(why, client->name() + QStringLiteral(": the logon screen stayed"));
    }
    return true;
}

bool TwoUsers::signOnKnowingEachOther(QString *why, const QMap<QString, QString> &env)
{
    // The chain stops at the first step that fails, so why keeps that step's reason.
    return startBoth(env, why) && registerBoth(why) && writeEachOther(QStringLiteral("Friends"), why)
        && signInBoth(why);
}
