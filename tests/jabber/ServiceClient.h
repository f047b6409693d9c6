#pragma once

// A CProtocol account for the service tests: it logs in, keeps a record of
// the room events the protocol object relays from its room listener, and
// runs requests under the container task to the end.

#include <QSignalSpy>
#include <QtTest>

#include "jabber/CProtocol.h"
#include "jabber/tasks/CJTaskGCPushEvents.h"
#include "tests/jabber/PlainServer.h"

class ServiceClient
{
public:
    ServiceClient()
    {
        protocol.setSecurity(unencryptedAllowed());
        QObject::connect(&protocol, &CProtocol::aGCPresence, &protocol,
            [this](const CJTaskGCPushEvents::Info &info) { presences.append(info); });
        QObject::connect(&protocol, &CProtocol::aGCMessage, &protocol,
            [this](const CGCMessage &line) { lines.append(line); });
        QObject::connect(&protocol, &CProtocol::aGCInvite, &protocol,
            [this](const GROUP_PROP &room) { invites.append(room); });
    }

    // Logs in with a digest and waits until the account is online.
    bool login(const QString &host, quint16 port, const QString &user, const QString &password,
        const QString &resource = QStringLiteral("tlm"))
    {
        protocol.setServer(host, port);
        protocol.setUser(user, password, resource);
        protocol.login(MSTATUS::Online, QString(), 0, false);
        return QTest::qWaitFor([this] { return protocol.isLoggedIn(); }, 15000);
    }

    CJTask *container() const { return protocol.containerTask(); }

    // The room listener the protocol object runs on its connection.
    CJTaskGCPushEvents *rooms() { return CJTaskGCPushEvents::of(&protocol.io()); }

    // Starts the request and waits for its finish; true when it finished,
    // whatever its outcome.
    static bool run(CJTask *task)
    {
        QSignalSpy finished(task, &CJTask::finished);
        task->go();
        return task->isDone() || finished.wait(10000);
    }

    // Waits until the record holds at least n entries.
    template <typename List> static bool waitFor(const List &list, int n)
    {
        return QTest::qWaitFor([&list, n] { return list.size() >= n; }, 10000);
    }

    CProtocol protocol;
    QList<CJTaskGCPushEvents::Info> presences;
    QList<CGCMessage> lines;
    QList<GROUP_PROP> invites;
};
