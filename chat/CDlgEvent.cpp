#include "chat/CDlgEvent.h"

#include "Common/CUserListItem.h"
#include "Common/TextUtils.h"
#include "chat/CMessageEdit.h"
#include "chat/ChatIcons.h"
#include "chat/MessageMarkup.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/Jid.h"
#include "skin/SafeRichText.h"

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

CDlgEvent::CDlgEvent(CUserListItem *contact, MSTATUS ownStatus, bool doRegister, bool compose)
    : QWidget(nullptr)
    , CKeyWnd(doRegister, QString::fromLatin1(Kind), this, stripResource(contact->jid))
    , m_bCompose(compose)
    , m_strContactJid(contact->jid)
    , m_strContactNick(contact->nick)
    , m_contactStatus(contact->status)
    , m_ownStatus(ownStatus)
{
    setObjectName(compose ? QStringLiteral("compose") : QStringLiteral("readmessage"));
    setWindowIcon(mainWindowIcon());
    setAttribute(Qt::WA_DeleteOnClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_pView = new CMessageEdit("chat_edit", this);
    m_pView->setReadOnly(true);
    m_pView->setMinimumWidth(300);
    m_pView->clear();
    layout->addWidget(m_pView);

    auto *buttons = new QHBoxLayout;
    m_pClose = new QPushButton(tr("&Close"), this);
    m_pClose->setMinimumWidth(80);
    connect(m_pClose, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(m_pClose);
    buttons->addStretch(1);
    if (!compose) {
        m_pNext = new QPushButton(tr("&Next"), this);
        m_pNext->setMinimumWidth(96);
        m_pNext->setEnabled(false);
        connect(m_pNext, &QPushButton::clicked, this, &CDlgEvent::doReadNext);
        buttons->addWidget(m_pNext);
    }
    m_pButton1 = new QPushButton(this);
    m_pButton1->setMinimumWidth(96);
    connect(m_pButton1, &QPushButton::clicked, this, &CDlgEvent::doButton1);
    buttons->addWidget(m_pButton1);
    layout->addLayout(buttons);
    setTabOrder(m_pView, m_pButton1);

    m_nPending = 0;
    m_bButton1Allowed = true;
    refreshButton1();
    optionsUpdate();
    setWindowTitle(senderName());
}

CDlgEvent::~CDlgEvent() = default;

CDlgEvent *CDlgEvent::find(const QString &jid)
{
    return qobject_cast<CDlgEvent *>(findRegisteredWindow(QString::fromLatin1(Kind), stripResource(jid)));
}

QString CDlgEvent::eventText(const CMessage &event)
{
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
        rich = MessageMarkup::isOwnMarkup(event.text) ? SafeRichText::sanitize(event.text)
                                                      : plainToRich(event.text);
        break;
    }
    // The event's text is a block of its own below the sender's lines.
    return QStringLiteral("<qt><div>") + MessageMarkup::mapTextRuns(rich, markUpLinks, true)
        + QStringLiteral("</div></qt>");
}

QString CDlgEvent::senderText(const CMessage &event, const QString &name)
{
    const QString address = stripResource(event.from);
    QString text = QStringLiteral("<b>%1</b> %2").arg(tr("From:"), SafeRichText::escape(name));
    if (name != address)
        text += QStringLiteral(" &lt;%1&gt;").arg(SafeRichText::escape(address));
    if (event.time.isValid())
        text += QStringLiteral("<br><b>%1</b> %2")
                    .arg(tr("Sent:"),
                        SafeRichText::escape(QLocale().toString(event.time, QLocale::ShortFormat)));
    return text + QStringLiteral("<hr>");
}

QString CDlgEvent::senderName() const
{
    return m_strContactNick.isEmpty() ? stripResource(m_strContactJid) : m_strContactNick;
}

void CDlgEvent::updateEvent(const CMessage &event)
{
    m_pEvent = std::make_unique<CMessage>(event);
    // Another sender's event (a history line) keeps no name of the last one.
    if (!jidBareEqual(event.from, m_strContactJid))
        m_strContactNick.clear();
    m_strContactJid = event.from;
    setWindowTitle(senderName());
    if (event.type == CMessage::SubscriptionRequest) {
        m_pButton1->setText(tr("&Authorize"));
        m_pButton1->show();
    } else {
        m_pButton1->hide();
    }
    m_bButton1Allowed = true;
    refreshButton1();
    m_pView->moveCursor(QTextCursor::Start);
    QString html = eventText(event);
    html.insert(html.indexOf(QLatin1Char('>')) + 1, senderText(event, senderName()));
    m_pView->setHtml(html);
}

void CDlgEvent::refreshButton1()
{
    m_pButton1->setEnabled(m_ownStatus != MSTATUS::Offline && m_bButton1Allowed);
}

void CDlgEvent::updateReadNext(int, int count)
{
    const int previous = m_nPending;
    m_nPending = count;
    if (!m_pNext)
        return;
    if (count <= 0) {
        m_pNext->setEnabled(false);
        m_pNext->setText(tr("&Next"));
        if (m_pButton1->isEnabled())
            m_pButton1->setFocus();
        return;
    }
    m_pNext->setEnabled(true);
    m_pNext->setText(tr("&Next") + tr(" - %1").arg(count));
    if (count > previous)
        m_pNext->setFocus();
}

void CDlgEvent::closeAfterReply()
{
    if (m_nPending <= 0)
        close();
}

void CDlgEvent::localUpdate(const CJabRosterEntry &entry)
{
    m_ownStatus = entry.status();
    refreshButton1();
}

void CDlgEvent::updateContact(CUserListItem *entry)
{
    if (!entry || !jidBareEqual(entry->jid, m_strContactJid))
        return;
    m_strContactNick = entry->nick;
    m_contactStatus = entry->status;
    setWindowTitle(senderName());
}

void CDlgEvent::optionsUpdate()
{
    m_pView->setFont(QApplication::font());
}

void CDlgEvent::doReadNext()
{
    emit aReadNext(m_strContactJid);
}

void CDlgEvent::doButton1()
{
    emit aAuth(m_strContactJid);
    m_bButton1Allowed = false;
    refreshButton1();
    closeAfterReply();
}

void CDlgEvent::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (m_bCompose && event->key() == Qt::Key_Return
        && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        doButton1();
        return;
    }
    event->ignore();
}
