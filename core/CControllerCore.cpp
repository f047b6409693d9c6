#include "core/CControllerCore.h"

#include "core/CSession.h"
#include "core/FileServer.h"
#include "Common/Options.h"
#include "jabber/types/Jid.h"
#include "platform/SoundPlayer.h"
#include "transports/CTransportSession.h"
#include "transports/CTransportsMan.h"

CControllerCore::CControllerCore(QObject *parent)
    : QObject(parent)
    , m_contacts(this)
    , m_router(this)
    , m_rooms(this)
    , m_services(this)
    , m_offers(this)
    , m_sessionState(this)
    , m_address(this)
{
    // A pause the user's typing makes is told as a standard chat state.
    connect(&m_typing, &CTypingNotices::paused, &m_router,
        [this](const QString &contact) { m_router.sendChatState(contact, CJabMessage::ChatState::Paused); });
}

CControllerCore::~CControllerCore() = default;

bool CControllerCore::loggedIn() const
{
    return m_session && m_session->protocol.isLoggedIn();
}

void CControllerCore::startFileServer()
{
    m_fileServer = std::make_unique<FileServer>();
}

void CControllerCore::stopFileServer()
{
    m_fileServer.reset();
}

CTransportSession *CControllerCore::transportFor(const QString &jid) const
{
    if (!m_session || !m_session->transports)
        return nullptr;
    return m_session->transports->FindAgent(Jid(jid).host());
}

std::optional<bool> CControllerCore::networkOnline(const QString &jid) const
{
    const CTransportSession *transport = transportFor(jid);
    return transport ? std::optional<bool>(transport->isOnline()) : std::nullopt;
}

void CControllerCore::playSound(const QString &path) const
{
    if (path.isEmpty() || !m_profile.useSound)
        return;
    if (Options::global().bNoAwaySound && m_session) {
        const MSTATUS own = m_session->ownStatus;
        if (own == MSTATUS::Away || own == MSTATUS::ExtendedAway || own == MSTATUS::DoNotDisturb)
            return;
    }
    Platform::playSound(path);
}
