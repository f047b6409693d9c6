#pragma once

// A task tree without a socket: stanzas that tasks send are recorded, and a
// test injects incoming stanzas as the stream would deliver them. Compare
// what was sent with expect(), which looks at parsed trees, so attribute
// order and insignificant white space do not matter.
//
//     TaskTestRoot t;
//     auto *task = new CJTaskFoo(t.root());
//     task->go();
//     t.expect("<iq type='get' id='aabcd'><query xmlns='jabber:iq:foo'/></iq>");
//     QVERIFY(t.inject("<iq type='result' id='aabcd'/>"));

#include <QDomDocument>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QtTest>
#include <algorithm>
#include <list>

#include "jabber/CDevIO.h"
#include "jabber/CJTask.h"

class TaskTestRoot
{
public:
    static QString defaultOwnAddress() { return QStringLiteral("tester@home.example"); }
    static QString defaultServerHost() { return QStringLiteral("home.example"); }

    TaskTestRoot(
        const QString &ownBare = defaultOwnAddress(), const QString &serverHost = defaultServerHost())
    {
        m_io.setOwnAddress(ownBare, serverHost);
        QObject::connect(&m_io, &CDevIO::outgoingPacket, &m_io, [this](const QDomElement &e) {
            // Keep the stanza as it was when sent; the task may reuse it.
            m_sent.append(e.cloneNode(true).toElement());
        });
        QObject::connect(&m_io, &CDevIO::done, &m_io, [this](CJTask *t) { m_done.append(t); });
        QObject::connect(&m_io, &CDevIO::anyDone, &m_io, [this](CJTask *t) { m_anyDone.append(t); });
    }

    CDevIO &io() { return m_io; }
    CJTask *root() const { return m_io.root(); }

    // --- incoming -------------------------------------------------------

    // Parses one stanza and offers it to the tree through incomingPacket.
    // False when the text is not well-formed XML.
    bool inject(const QString &xml)
    {
        const QDomElement stanza = parseStanza(xml);
        if (stanza.isNull())
            return false;
        m_io.incomingPacket(stanza);
        return true;
    }

    // The element the stream would deliver for this text: element and
    // attribute names lower-cased, text trimmed, no jabber:client xmlns and
    // no xmlns repeated below the element that declares it.
    QDomElement parseStanza(const QString &xml)
    {
        QDomDocument parsed;
        if (!parsed.setContent(xml, false))
            return QDomElement();
        QDomDocument &doc = m_incoming.emplace_back();
        const QDomElement stanza = streamCopy(doc, parsed.documentElement(), QString());
        doc.appendChild(stanza);
        return stanza;
    }

    // --- outgoing -------------------------------------------------------

    int sentCount() const { return int(m_sent.size()) - m_read; }
    // Every stanza sent so far, read or not.
    const QList<QDomElement> &sent() const { return m_sent; }

    // The oldest unread sent stanza in canonical form; empty when none.
    QString takeSent()
    {
        if (m_read >= m_sent.size())
            return QString();
        return canonical(m_sent.at(m_read++));
    }

    // The next sent stanza must equal xml as a tree.
    void expect(const QString &xml)
    {
        const QString wanted = canonical(xml);
        QVERIFY2(!wanted.isEmpty(), qPrintable(QStringLiteral("not XML: ") + xml));
        QCOMPARE(takeSent(), wanted);
    }

    void expectNoPacket() { QCOMPARE(takeSent(), QString()); }

    // --- finishing ------------------------------------------------------

    // Tasks reported by the io's done (children of the root) and anyDone
    // (deeper tasks), in order.
    const QList<QPointer<CJTask>> &doneTasks() const { return m_done; }
    const QList<QPointer<CJTask>> &anyDoneTasks() const { return m_anyDone; }

    // --- canonical form -------------------------------------------------

    // One line per tree: names, attributes sorted by name, trimmed text.
    static QString canonical(const QDomElement &element)
    {
        QString out;
        writeCanonical(element, out);
        return out;
    }
    static QString canonical(const QString &xml)
    {
        QDomDocument doc;
        if (!doc.setContent(xml, false))
            return QString();
        return canonical(doc.documentElement());
    }

private:
    static QDomElement streamCopy(QDomDocument &doc, const QDomElement &source, const QString &inheritedNs)
    {
        QDomElement copy = doc.createElement(source.tagName().toLower());
        QString ns = inheritedNs;
        const QDomNamedNodeMap attrs = source.attributes();
        for (int i = 0; i < attrs.count(); ++i) {
            const QDomAttr a = attrs.item(i).toAttr();
            const QString name = a.name().toLower();
            if (name == QLatin1String("xmlns")) {
                if (a.value() == ns || a.value() == QLatin1String("jabber:client"))
                    continue;
                ns = a.value();
            }
            copy.setAttribute(name, a.value());
        }
        for (QDomNode n = source.firstChild(); !n.isNull(); n = n.nextSibling()) {
            if (n.isElement()) {
                copy.appendChild(streamCopy(doc, n.toElement(), ns));
            } else if (n.isText()) {
                const QString text = n.toText().data().trimmed();
                if (!text.isEmpty())
                    copy.appendChild(doc.createTextNode(text));
            }
        }
        return copy;
    }

    static void writeCanonical(const QDomElement &e, QString &out)
    {
        out += QLatin1Char('<') + e.tagName();
        const QDomNamedNodeMap attrs = e.attributes();
        QList<QPair<QString, QString>> sorted;
        for (int i = 0; i < attrs.count(); ++i) {
            const QDomAttr a = attrs.item(i).toAttr();
            sorted.append({ a.name(), a.value() });
        }
        std::sort(sorted.begin(), sorted.end());
        for (const auto &a : sorted)
            out += QStringLiteral(" %1=\"%2\"").arg(a.first, a.second.toHtmlEscaped());
        out += QLatin1Char('>');
        for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
            if (n.isElement())
                writeCanonical(n.toElement(), out);
            else if (n.isText())
                out += n.toText().data().trimmed().toHtmlEscaped();
        }
        out += QStringLiteral("</") + e.tagName() + QLatin1Char('>');
    }

    QList<QDomElement> m_sent;
    int m_read = 0;
    std::list<QDomDocument> m_incoming;
    QList<QPointer<CJTask>> m_done;
    QList<QPointer<CJTask>> m_anyDone;
    // Last, so the tree dies before the records it reports into.
    CDevIO m_io;
};
