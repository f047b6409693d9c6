#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QTimer;

// The standard chat state the user's typing has told each contact: composing
// once when the keys start, paused when they have rested a while, active
// with the line that follows. A contact is kept only while it has been told
// composing and no line or pause has followed, so there is at most one entry
// per chat window the user is typing in.
class CTypingNotices : public QObject
{
    Q_OBJECT
public:
    // The keys have rested this long when the pause is told. The window
    // reports typing at most once in a few seconds, so this is longer.
    static constexpr int PauseMs = 6000;

    explicit CTypingNotices(QObject *parent = nullptr);
    ~CTypingNotices() override;

    // The user typed in the contact's window (its bare address): true when
    // the contact is to be told composing now.
    bool typing(const QString &contact);
    // A line went to the contact; no pause follows it.
    void lineSent(const QString &contact);
    void clear();

signals:
    // The user stopped typing to the contact without sending a line.
    void paused(const QString &contact);

private:
    std::map<QString, std::unique_ptr<QTimer>> m_composing;
};
