#pragma once

// What every chat window test shares: the shipped default skin as the
// current skin, a private data folder, a new profile's preferences, no
// banner requests, and a window owner that survives windows deleting
// themselves.

#include "Common/CAppConfig.h"
#include "Common/CUserListItem.h"
#include "Common/Options.h"
#include "chat/ChatDlg.h"
#include "shell/web/CCoBrandInfo.h"
#include "tests/skin/DefaultSkin.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

struct ChatEnvironment {
    DefaultSkin skin;
    QTemporaryDir data;

    ChatEnvironment()
    {
        // The program's data folder too (downloadsDir() and the rest), as
        // the program has them agree.
        CAppConfig::instance().strDataDir = data.path();
        qputenv("TLM_DATA_DIR", QFile::encodeName(data.path()));
        // Nothing a test does leaves the machine: the banner service is never asked.
        CCoBrandInfo::instance().noBanner = true;
    }
    // Called before each test.
    static void resetOptions()
    {
        Options::global() = Options();
        Options::global().reset();
    }
};

// Deletes the window at the end of the test unless it deleted itself.
class ChatWindow
{
public:
    explicit ChatWindow(ChatDlg *window)
        : m_window(window)
    {
        m_window->OnSkinChanged();
    }
    ~ChatWindow() { delete m_window.data(); }
    ChatWindow(const ChatWindow &) = delete;
    ChatWindow &operator=(const ChatWindow &) = delete;

    ChatDlg *operator->() const { return m_window.data(); }
    ChatDlg *get() const { return m_window.data(); }
    bool alive() const { return !m_window.isNull(); }

private:
    QPointer<ChatDlg> m_window;
};

inline CUserListItem contactEntry(const QString &jid, const QString &nick = QString(),
    MSTATUS status = MSTATUS::Online, const QString &statusMessage = QString())
{
    CUserListItem entry;
    entry.jid = jid;
    entry.nick = nick;
    entry.status = status;
    entry.statusMessage = statusMessage;
    return entry;
}

inline ChatDlg *newChat(
    const QString &jid, const QString &nick = QStringLiteral("Alice"), MSTATUS ownStatus = MSTATUS::Online)
{
    CUserListItem entry = contactEntry(jid, nick);
    return new ChatDlg(
        "chat_dialog", &entry, QStringLiteral("me@tessaline.net"), QStringLiteral("Me"), ownStatus);
}

inline ChatDlg *newRoom(const QString &name = QStringLiteral("lounge"))
{
    GROUP_PROP room;
    room.name = name;
    room.nickname = QStringLiteral("me");
    return new ChatDlg("groupchat_dialog", nullptr, QStringLiteral("me@tessaline.net"), QStringLiteral("Me"),
        MSTATUS::Online, nullptr, 0, &room);
}
