/*
 * Shows one message at a time in a read-only view, with the sender's lines above it. The
 * constructor copies what it needs from the contact entry and builds the widgets; updateEvent then
 * takes in an event and rebuilds the page, while updateReadNext records the pending count that
 * steers the Next button and closeAfterReply. The buttons only emit signals carrying the current
 * address. Own status and m_firstButtonAllowed together decide whether the first button works, so
 * refreshButton1 has to follow a change to either.
 */
#include "chat/CDlgEvent.h"

#include "Common/CUserListItem.h"
#include "Common/MessageMarkup.h"
#include "Common/SafeRichText.h"
#include "Common/TextUtils.h"
#include "chat/CDlgHistory.h"
#include "chat/CHistoryItem.h"
#include "chat/CHistoryView.h"
#include "chat/CMessageEdit.h"
#include "chat/ChatIcons.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/Jid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
const char *const Kind = "CDlgEvent";
}

// The contact is read in the initializer list, so it must not be null; its address, nick and
// status are copied and the pointer is not kept. The window key is the address without its
// resource, while m_contactJid keeps the full one.
CDlgEvent::CDlgEvent(CUserListItem *contact, MSTATUS ownStatus, bool doRegister, bool compose)
    : QWidget(nullptr)
    , CKeyWnd(doRegister, QString::fromLatin1(Kind), this, stripResource(contact->jid))
    , m_compose(compose)
    , m_contactJid(contact->jid)
    , m_contactNick(contact->nick)
    , m_contactStatus(contact->status)
    , m_ownStatus(ownStatus)
{
    setObjectName(compose ? QStringLiteral("compose") : QStringLiteral("readmessage"));
    setWindowIcon(mainWindowIcon());
    // close() also ends the object's life, so a plain pointer to the reader must not be used after
    // it.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_view = new CMessageEdit("chat_edit", this);
    m_view->setReadOnly(true);
    m_view->setMinimumWidth(300);
    m_view->clear();
    layout->addWidget(m_view);

    auto *buttons = new QHBoxLayout;
    m_closeButton = new QPushButton(tr("&Close"), this);
    m_closeButton->setMinimumWidth(80);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(m_closeButton);
    buttons->addStretch(1);
    // A compose window gets no Next button: m_nextButton stays null there and has to be tested
    // before use.
    if (!compose) {
        m_nextButton = new QPushButton(tr("&Next"), this);
        m_nextButton->setMinimumWidth(96);
        m_nextButton->setEnabled(false);
        connect(m_nextButton, &QPushButton::clicked, this, &CDlgEvent::doReadNext);
        buttons->addWidget(m_nextButton);
    }
    // Has no label yet; updateEvent names it for a subscription request and hides it for other
    // events.
    m_firstButton = new QPushButton(this);
    m_firstButton->setMinimumWidth(96);
    connect(m_firstButton, &QPushButton::clicked, this, &CDlgEvent::doButton1);
    buttons->addWidget(m_firstButton);
    layout->addLayout(buttons);
    setTabOrder(m_view, m_firstButton);

    m_pendingCount = 0;
    m_firstButtonAllowed = true;
    refreshButton1();
    optionsUpdate();
    setWindowTitle(senderName());
}

CDlgEvent::~CDlgEvent() = default;

// The resource is dropped as in the constructor, so an address with any resource leads to the same
// reader. A null or foreign window makes the cast return null.
CDlgEvent *CDlgEvent::find(const QString &jid)
{
    return qobject_cast<CDlgEvent *>(findRegisteredWindow(QString::fromLatin1(Kind), stripResource(jid)));
}

// Both returns must begin with the qt tag, because updateEvent puts the sender's lines behind the
// first closing bracket.
QString CDlgEvent::eventText(const CMessage &event)
{
    // A notice of the client's own (a received file, opened from the
    // history) shows as the chat window showed it, links included.
    if (CHistoryItem::isOwnNotice(event))
        return QStringLiteral("<qt><div>") + event.text + QStringLiteral("</div></qt>");
    QString rich;
    switch (event.type) {
    case CMessage::AuthNotice:
    case CMessage::SubscriptionRequest:
        // The controller writes these texts itself.
        rich = event.text;
        break;
    case CMessage::Headline:
        rich = plainToRich(event.text);
        break;
    default:
        // Markup survives only if the message is not flagged as plain and isOwnMarkup accepts it;
        // otherwise the text is converted as plain text.
        rich = !event.plainText && MessageMarkup::isOwnMarkup(event.text)
            ? SafeRichText::sanitize(withoutBidiControls(event.text))
            : plainToRich(event.text);
        break;
    }
    // The event's text is a block of its own below the sender's lines.
    return QStringLiteral("<qt><div>") + MessageMarkup::mapTextRuns(rich, markUpLinks, true)
        + QStringLiteral("</div></qt>");
}

QString CDlgEvent::senderText(const CMessage &event, const QString &name)
{
    // A notice the client filed itself names the client, as the history's
    // list does, not the contact whose history holds it. A line the user sent
    // has no address of the user's to show: the one it is filed under is the
    // contact's.
    const bool ownNotice = CHistoryItem::isOwnNotice(event);
    const QString sender = ownNotice ? CHistoryView::noticeName() : name;
    const QString address = stripResource(event.from);
    // The two-argument arg fills both places in one pass, so a name that contains %1 stays as it
    // is. Name boss and sender boss@host/pc give "From: boss" followed by boss@host in angle
    // brackets; a name equal to the bare address is not repeated.
    QString text = QStringLiteral("<b>%1</b> %2").arg(tr("From:"), SafeRichText::escape(sender));
    if (!ownNotice && !event.outgoing && sender != address)
        text += QStringLiteral(" &lt;%1&gt;").arg(SafeRichText::escape(address));
    if (event.time.isValid())
        text += QStringLiteral("<br><b>%1</b> %2")
                    .arg(tr("Sent:"),
                        SafeRichText::escape(QLocale().toString(event.time, QLocale::ShortFormat)));
    return text + QStringLiteral("<hr>");
}

QString CDlgEvent::senderName() const
{
    return m_contactNick.isEmpty() ? stripResource(m_contactJid) : m_contactNick;
}

// The own name is taken from the open history browser, found by the address the line is filed
// under.
QString CDlgEvent::eventSenderName(const CMessage &event) const
{
    // Only a line opened from the history is one the user sent: it names
    // the user as that history's list does.
    if (event.outgoing) {
        if (const CDlgHistory *history = CDlgHistory::find(event.from))
            return history->view()->ownName();
    }
    return senderName();
}

// The address and nick are settled first, because the title and the "From:" line are both made
// from them.
void CDlgEvent::updateEvent(const CMessage &event)
{
    // The reader owns a copy. The assignment deletes the previous one, so the argument must not be
    // a reference to the event already held here.
    m_event = std::make_unique<CMessage>(event);
    // Another sender's event (a history line) keeps no name of the last one.
    if (!jidBareEqual(event.from, m_contactJid))
        m_contactNick.clear();
    m_contactJid = event.from;
    setWindowTitle(senderName());
    if (event.type == CMessage::SubscriptionRequest) {
        m_firstButton->setText(tr("&Authorize"));
        m_firstButton->show();
    } else {
        m_firstButton->hide();
    }
    // Undoes the lock doButton1 set for the event before, so that a new request can be answered.
    m_firstButtonAllowed = true;
    refreshButton1();
    m_view->moveCursor(QTextCursor::Start);
    QString html = eventText(event);
    // The first closing bracket of the text is at index 3, so the lines go in at 4, inside the qt
    // tag and ahead of the event's own block.
    html.insert(html.indexOf(QLatin1Char('>')) + 1, senderText(event, eventSenderName(event)));
    m_view->setHtml(html);
}

void CDlgEvent::refreshButton1()
{
    m_firstButton->setEnabled(m_ownStatus != MSTATUS::Offline && m_firstButtonAllowed);
}

// The count is stored even without a Next button, since closeAfterReply reads it in both kinds of
// window.
void CDlgEvent::updateReadNext(int, int count)
{
    const int previous = m_pendingCount;
    m_pendingCount = count;
    if (!m_nextButton)
        return;
    if (count <= 0) {
        m_nextButton->setEnabled(false);
        m_nextButton->setText(tr("&Next"));
        if (m_firstButton->isEnabled())
            m_firstButton->setFocus();
        return;
    }
    m_nextButton->setEnabled(true);
    m_nextButton->setText(tr("&Next") + tr(" - %1").arg(count));
    // Only a growing count takes the focus: from 1 to 2 Next gets it, from 2 to 1 just the label
    // changes.
    if (count > previous)
        m_nextButton->setFocus();
}

// With events still pending the window stays open, so that the user can step on with Next.
void CDlgEvent::closeAfterReply()
{
    if (m_pendingCount <= 0)
        close();
}

void CDlgEvent::localUpdate(const CJabRosterEntry &entry)
{
    m_ownStatus = entry.status();
    refreshButton1();
}

// Entries of other contacts are ignored. Only the caption follows a new nick here; the "From:"
// line keeps the old one until the next updateEvent.
void CDlgEvent::updateContact(CUserListItem *entry)
{
    if (!entry || !jidBareEqual(entry->jid, m_contactJid))
        return;
    m_contactNick = entry->nick;
    m_contactStatus = entry->status;
    setWindowTitle(senderName());
}

void CDlgEvent::optionsUpdate()
{
    m_view->setFont(QApplication::font());
}

void CDlgEvent::doReadNext()
{
    emit aReadNext(m_contactJid);
}

// The button is locked after the signal, so one event is not authorized by a second click. Closing
// comes last and depends on the pending count at that moment.
void CDlgEvent::doButton1()
{
    emit aAuth(m_contactJid);
    m_firstButtonAllowed = false;
    refreshButton1();
    closeAfterReply();
}

void CDlgEvent::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Either modifier is enough, so Ctrl+Return and Alt+Return both count; a plain Return falls
    // through to ignore().
    if (m_compose && event->key() == Qt::Key_Return
        && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        doButton1();
        return;
    }
    event->ignore();
}
