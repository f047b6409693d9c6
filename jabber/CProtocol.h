#pragma once

#include <QDomElement>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include "jabber/CDevIO.h"
#include "jabber/CJStream.h"
#include "jabber/tasks/CJTaskGCPushEvents.h"
#include "jabber/tasks/CJTaskPushPresence.h"
#include "jabber/types/CJabMessage.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/JabReports.h"
#include "jabber/types/Jid.h"
#include "jabber/types/MStatus.h"

class CJTask;
class CJTaskLogin;
class CJTaskQueue;
class CJTaskRegister;

// The Jabber account as the rest of the client uses it: connecting, logging
// in or registering, the roster and the user's own entry, presences,
// subscriptions, messages and raw XML. It owns the stream, the task tree and
// the offline request queue, and reports everything through its signals.
//
// A login: setServer, setUser, then login (or registerAccount). Progress
// arrives as statusUpdate, failures as error; the rest of the client treats
// the account as logged in once isLoggedIn() is true, and creates its own
// requests under containerTask() only then.
//
// close() signs off: the account is offline at once for the rest of the
// client, but the stream ends behind it (see CJStream::endStream), and the
// messages the server still delivers meanwhile arrive as messageReceived as
// they would online; signedOff() says when the stream is over.
class CProtocol : public QObject
{
    Q_OBJECT
public:
    enum Mode { LoginMode = 0, RegisterMode = 1 };

    // No wait on the server is without an end: the handshake (connection,
    // stream header and id) and each step of a login or registration must
    // be over within these. A handshake or an authentication or
    // registration that runs out fails the connection with "Connection
    // timeout"; a roster that does not come only ends its wait.
    static constexpr int HandshakeTimeLimitMs = 60000;
    static constexpr int StepTimeLimitMs = 60000;
    // The live resources one contact may have; a presence for a further
    // new resource is dropped (updates and removals always apply).
    static constexpr int MaxResourcesPerContact = 64;
    // A server's own words (a stream or login error) as they may reach a
    // window: control and format characters (bidi overrides included) gone,
    // line breaks as blanks, cut to this many characters.
    static constexpr int MaxServerTextLength = 500;
    static QString serverText(const QString &text);

    CProtocol();
    ~CProtocol() override;

    // --- connection and login ------------------------------------------

    // The host is also the stream's "to" and the host of the own entry.
    void setServer(const QString &host, int port);
    void setUser(const QString &user, const QString &password, const QString &resource);
    // Keep-alive interval of the stream in milliseconds, 0 for none.
    void setNoopTime(int msecs);
    int noopTime() const { return m_stream.noopInterval(); }
    // Roster edits are applied to the local roster at once, and contacts
    // survive a disconnect.
    void setLocalRoster(bool on);
    // How the next connections are protected (see JabSecurity).
    void setSecurity(const JabSecurity &security) { m_stream.setSecurity(security); }
    const JabSecurity &security() const { return m_stream.security(); }
    // The stream is encrypted now.
    bool isEncrypted() const { return m_stream.isEncrypted(); }
    // The server's certificate on an encrypted stream.
    const CertificateInfo &certificate() const { return m_stream.certificate(); }
    // Tests shorten the limits above.
    void setTimeLimits(int handshakeMs, int stepMs);

    void login(MSTATUS status, const QString &statusText, int priority, bool plain);
    void registerAccount();
    // While an earlier connection is still signing off, the new one starts
    // once it is over.
    void connectToServer();
    // keep: contacts and their resources stay as they are (no reports).
    // An account that was active signs off: an unavailable presence when it
    // was logged in, then the stream's end; signedOff() follows.
    void close(bool keep);
    // A close() has not finished signing off yet.
    bool isSigningOff() const { return m_signingOff; }
    // Tests shorten the wait for the server's end.
    void setEndLimit(int msecs) { m_endLimitMs = msecs; }

    // Raw XML typed by the user: written as it stands, outside the task tree.
    void sendXml(const QString &text);
    void writeXml(const QString &text);

    JabUpdate getUpdate() const;
    int pendingCount() const;

    // The offline request queue as one line of text, and back.
    QString queueString() const;
    void restoreQueue(const QString &text);

    // A connection was asked for and has not been closed.
    bool isActive() const { return m_active; }
    // The stream's handshake is done.
    bool isConnected() const;
    // The login sequence has finished: the account is online.
    bool isLoggedIn() const { return m_loggedIn && m_container; }
    // This end of the connection to the server; null while there is none.
    QHostAddress localAddress() const { return m_stream.localAddress(); }
    // The parent of every request the rest of the client makes; null while
    // not logged in.
    CJTask *containerTask() const;
    CDevIO &io() { return m_io; }

    const QString &host() const { return m_host; }
    int port() const { return m_port; }
    const QString &user() const { return m_user; }
    const QString &resource() const { return m_resource; }
    const JabError &lastError() const { return m_error; }

    // --- roster, presence and messages ---------------------------------

    // Adds or changes a contact; while offline the change waits in the queue.
    void updateContact(const QString &jid, const QString &name, const QString &group);
    void removeContact(const QString &jid);
    void subscribe(const Jid &jid);
    void authorize(const Jid &jid);
    // Withdraws the subscription, then removes the contact.
    void unsubscribe(const Jid &jid);
    void sendMessage(const CJabMessage &message);
    // During the login this replaces the presence the login announces.
    void setPresence(MSTATUS status, const QString &statusText, int priority);
    // Drops the request with that stanza id made under the container task.
    void cancelTask(const QString &id);

    // Bare address, case ignored; the own entry is not searched.
    CJabRosterEntry *findContact(const QString &jid) const;
    const CJabRoster &roster() const { return m_roster; }
    const CJabRosterEntry &ownEntry() const { return m_ownEntry; }
    // A deep copy becomes the roster (or the roster itself, when it is
    // handed over); every entry is announced as new.
    void setRoster(const CJabRoster &roster);
    void setRoster(CJabRoster &&roster);
    // Every entry is announced as removed, then the roster is emptied.
    void clearRoster();

public slots:
    void doUpdate();
    void doError();
    void receivePacket(const QDomElement &stanza);
    void ioOutgoingPacket(const QDomElement &stanza);

signals:
    void connected();
    // Only for a connection that failed or was lost; close() does not
    // emit it.
    void disconnected();
    // The stream of a closed account is over: every message the server sent
    // before its end has been reported.
    void signedOff();
    // The report lives during the signal only.
    void statusUpdate(JabUpdate *update);
    void error(JabError *error);
    void accRegisterFinished(bool success, const QString &errorText);

    void messageReceived(const CJabMessage &message);
    // A message the user wrote that did not leave (no connection) or may
    // not have reached the server (the connection ended right after it),
    // with the reason.
    void messageNotSent(const CJabMessage &message, const QString &reason);
    // A resource of a contact or of the user is available; the resource
    // lives in its entry until it is removed.
    void resourceAvailable(const Jid &jid, const CJabResource &resource);
    // The address carries the resource that went away.
    void resourceUnavailable(const Jid &jid);
    // A roster item about to be merged: a temporary copy.
    void contactReceived(CJabRosterEntry *item);
    void contactChanged(CJabRosterEntry *entry);
    void contactNew(CJabRosterEntry *entry);
    // The entry is deleted after the signal.
    void contactRemove(CJabRosterEntry *entry);
    void authRequest(const Jid &jid);
    void authGrant(const Jid &jid);
    void authRemove(const Jid &jid);
    // Room events, relayed unchanged from the room listener.
    void aGCPresence(const CJTaskGCPushEvents::Info &info);
    void aGCMessage(const CGCMessage &message);
    void aGCInvite(const GROUP_PROP &room);
    // The receiver takes the query and deletes it.
    void aIncomingFile(SendFileQuery *query);

private slots:
    void streamConnected();
    void streamError(int code);
    void streamRestarted();
    void streamEnded();
    void ioDone(CJTask *task);
    void ioAuth();
    void ioPresence(MSTATUS status, const QString &statusText);
    // Both take the received items: the list is empty afterwards.
    void ioReceiveRoster(CJabRoster &items);
    void pushRoster(CJabRoster &items);
    void pushSubscription(const Jid &jid, int type);
    void pushPresence(const CJTaskPushPresence::Info &info);
    void pushMessage(const CJabMessage &message);
    void pushFile(SendFileQuery *query);
    void pushInvite(QString &from, QString &text);
    void stepTimedOut();

private:
    void fillUpdate(JabUpdate &update) const;
    // What arrives on a stream that is ending: messages are reported as
    // while online; the rest (presences, roster pushes, requests) no longer
    // concerns an account that has gone offline.
    void receiveWhileSigningOff(const QDomElement &stanza);
    void cleanup(bool keep);
    // Reports the messages written shortly before the connection ended
    // with no sign that the server read them.
    void reportUnconfirmed(const QString &reason);
    static constexpr qint64 UnconfirmedMs = 30000;
    static constexpr int MaxUnconfirmed = 50;
    // The road of every failed or lost connection: disconnected, the
    // cleanup, then the error report.
    void failConnection(const JabError &error);
    void startStepLimit(int msecs);
    void startLogin();
    // The item becomes the roster's entry when the contact is new.
    void applyRosterItem(std::unique_ptr<CJabRosterEntry> item);
    // Why a pushed item may not be merged: past a field's length, or taking
    // the roster past its contacts or its size (see RosterLimits); empty
    // when it may.
    QString pushProblem(const CJabRosterEntry &item) const;
    void updateOwnAddress();
    void sendPresenceTo(const Jid &jid, int type);
    // The roster changes only through these, so that finding a contact by
    // address stays a look-up even with thousands of them.
    CJabRosterEntry *rosterAppend(std::unique_ptr<CJabRosterEntry> entry);
    void rosterRemove(CJabRosterEntry *entry);
    void rosterClear();
    void rebuildRosterIndex();

    QString m_host;
    int m_port = 5222;
    bool m_active = false;
    bool m_localRoster = false;
    QString m_user;
    QString m_password;
    QString m_resource;
    bool m_plain = false;
    int m_mode = LoginMode;
    CJStream m_stream;
    CDevIO m_io;
    CJabRoster m_roster;
    // Entries by bare address in lower case, each list in roster order.
    QHash<QString, QList<CJabRosterEntry *>> m_rosterIndex;
    // The characters the roster's entries hold (RosterLimits::heldSize).
    qint64 m_rosterSize = 0;
    JabError m_error;
    CJabRosterEntry m_ownEntry;
    // Contacts, by roster key, whose resources reached the limit this
    // connection, so it is logged once for each.
    QSet<QString> m_resourceLimitLogged;
    // The bare address of the last unsubscribe, while nothing else came.
    QString m_lastUnsubscribe;
    // The messages written lately, with the time they were written: nothing
    // tells whether the server took them, but a server that refuses one
    // ends the stream at once.
    QList<QPair<qint64, CJabMessage>> m_unconfirmed;
    CJTaskQueue *m_queue = nullptr;
    QPointer<CJTask> m_container;
    QPointer<CJTaskLogin> m_login;
    QPointer<CJTaskRegister> m_register;
    QTimer m_stepLimit;
    int m_handshakeLimitMs = HandshakeTimeLimitMs;
    int m_stepLimitMs = StepTimeLimitMs;
    bool m_loggedIn = false;
    bool m_signingOff = false;
    // connectToServer() came while the last connection was signing off.
    bool m_connectAfterSignOff = false;
    // Takes the messages of a stream that is ending.
    QPointer<CJTask> m_signOffMessages;
    // Takes the room invitations of a stream that is ending.
    QPointer<CJTask> m_signOffRooms;
    int m_endLimitMs = CJStream::EndLimitMs;
    MSTATUS m_initialStatus = MSTATUS::Online;
    int m_initialPriority = 0;
    QString m_initialStatusText;
};
