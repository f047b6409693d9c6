/*
 * Turns a message record into one stanza and finishes as soon as it is sent. Optional parts are
 * left out when empty, so that a reader can tell absent from present; CJTaskPushMessage reads the
 * same elements on the way in, and names and namespaces have to match there.
 */
#include "jabber/tasks/CJTaskMessage.h"

#include <QDomElement>

#include "jabber/StanzaHelpers.h"

CJTaskMessage::CJTaskMessage(CJTask *parent, const CJabMessage &message)
    : CJTask(parent)
    , m_message(message)
{
}

void CJTaskMessage::go()
{
    QDomElement message = doc().createElement(QStringLiteral("message"));
    message.setAttribute(QStringLiteral("to"), m_message.to.full());

    // Normal messages carry no type, and neither do errors: a client does
    // not send error stanzas of its own.
    QString type;
    // The default branch takes Normal and Error and leaves type empty, so the attribute is not
    // written. The receiving side reads a missing type as Normal again.
    switch (m_message.type) {
    case CJabMessage::Chat:
        type = QStringLiteral("chat");
        break;
    case CJabMessage::Headline:
        type = QStringLiteral("headline");
        break;
    case CJabMessage::GroupChat:
        type = QStringLiteral("groupchat");
        break;
    case CJabMessage::Invite:
        type = QStringLiteral("invite");
        break;
    case CJabMessage::Avatar:
        type = QStringLiteral("avatar");
        break;
    case CJabMessage::Event:
        type = QStringLiteral("event");
        break;
    default:
        break;
    }
    if (!type.isEmpty())
        message.setAttribute(QStringLiteral("type"), type);

    if (!m_message.subject.isEmpty())
        message.appendChild(newTextElement(doc(), QStringLiteral("subject"), m_message.subject));
    // A standard chat-state notice has no body at all: a client that reads
    // no chat states then has nothing to show.
    if (!m_message.isStateNotice())
        message.appendChild(newTextElement(doc(), QStringLiteral("body"), m_message.body));
    // The markup travels beside the plain body, not in its place, so a client that does not know
    // this namespace can still show the text.
    if (!m_message.markup.isEmpty()) {
        QDomElement markup = newTextElement(doc(), CJabMessage::markupTag(), m_message.markup);
        markup.setAttribute(QStringLiteral("xmlns"), CJabMessage::markupNamespace());
        message.appendChild(markup);
    }
    // 0 stands for no colour and is not sent. The element's spelling is part of the protocol: the
    // receiving side looks for exactly "nikcolor".
    if (m_message.nickColor != 0)
        message.appendChild(
            newTextElement(doc(), QStringLiteral("nikcolor"), QString::number(m_message.nickColor)));
    // A link uses the standard out-of-band form. Its desc is written even when empty, but a
    // description without a url is not sent at all.
    if (!m_message.url.isEmpty()) {
        QDomElement x = doc().createElement(QStringLiteral("x"));
        x.setAttribute(QStringLiteral("xmlns"), QStringLiteral("jabber:x:oob"));
        x.appendChild(newTextElement(doc(), QStringLiteral("url"), m_message.url));
        x.appendChild(newTextElement(doc(), QStringLiteral("desc"), m_message.urlDesc));
        message.appendChild(x);
    }

    // The state's name is the element's name. It can accompany a body as well as stand alone as a
    // notice.
    if (m_message.chatState != CJabMessage::ChatState::None) {
        QDomElement state = doc().createElement(CJabMessage::chatStateName(m_message.chatState));
        state.setAttribute(QStringLiteral("xmlns"), CJabMessage::chatStatesNamespace());
        message.appendChild(state);
    }

    send(message);
    finish(true);
}
