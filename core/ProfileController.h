#pragma once

#include <QObject>
#include <QString>

class CUserListItem;

// The profile controller as the start-up sees it: made for the profile and
// password of CAppConfig (currentProfile, logonPassword, autoOpen), started
// once, and asked to end the program or to switch profiles through quit().
class ProfileController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // How long a profile's end waits at most for its sessions to sign off:
    // longer than any session takes by its own limits.
    static constexpr int LeaveLimitMs = 6000;

    // The start-up step; false when the profile cannot be opened.
    [[nodiscard]] virtual bool init() = 0;
    // The contact record of an address (bare, case ignored), or null; the
    // toast popups look records up through it.
    virtual CUserListItem *contactRecord(const QString &jid) const = 0;

public slots:
    // A click on a message popup: the contact's next message is read.
    virtual void readMessage(CUserListItem *contact) = 0;
    // The program is told to end (a termination signal): as File > Exit,
    // with no question asked.
    virtual void endProgram() { emit quit(0, QString()); }

signals:
    // 0: end the program; 1: switch to the named profile (the logon screen
    // when it is empty).
    void quit(int code, const QString &profile);
    // The profile has begun to end (its windows go, its sessions sign off);
    // quit follows once that is over.
    void leaving();
    // The profile's last save, at its end, failed: the text says what was
    // not kept, for the next start to tell.
    void unsaved(const QString &text);
};
