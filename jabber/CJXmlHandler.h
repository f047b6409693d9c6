#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QObject>
#include <QSet>
#include <QString>
#include <QXmlStreamReader>
#include <memory>
#include <utility>
#include <vector>

#include "jabber/RosterLimits.h"
#include "jabber/StartTagScan.h"
#include "jabber/types/CJabRoster.h"

// Reads the bytes of one incoming Jabber stream, chunk by chunk, into one DOM
// element per top-level stanza. It checks the root element and takes the
// stream id from it; element and attribute names arrive lower-cased; a
// namespace is written once, as an xmlns attribute on the outermost element
// of the stanza that uses it, and never for jabber:client; the text of an
// element is joined from all its chunks (CDATA and entities included) and
// trimmed once at the element's ends.
//
// The stream is UTF-8 whatever its declaration says. A peer's input cannot
// make it hang or grow without bound: bytes that are not UTF-8, a zero byte,
// XML that is not well-formed, a DOCTYPE, a stanza over MaxStanzaSize
// characters or nested deeper than MaxDepth elements, a start tag over the
// limits of StartTagScan (refused before the reader sees it), and a root
// other than stream:stream end the parse for good.
//
// A roster reply (an iq result whose query is jabber:iq:roster) can hold
// thousands of items; each item is read from the reader straight into a
// roster entry, as readRosterItem would read its element, and no element is
// made for it, so the reply never stands as a large tree. The stanza keeps
// everything else, and the entries are taken with takeRosterItems while
// packetReady is delivered. The items do not count towards MaxStanzaSize:
// each is held to MaxRosterItemSize characters and its fields to their
// lengths (see RosterLimits), and a reply to MaxRosterItems of them and
// MaxRosterReplySize characters in all, refused as soon as it passes it,
// so a big roster signs on while what a server can make the client hold
// stays bounded.
class CJXmlHandler : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 MaxStanzaSize = 1024 * 1024;
    static constexpr int MaxDepth = 64;
    static constexpr qint64 MaxRosterItemSize = RosterLimits::MaxItemSize;
    static constexpr int MaxRosterItems = RosterLimits::MaxItems;
    static constexpr qint64 MaxRosterReplySize = RosterLimits::MaxTotalSize;

    // Stanza elements are created in the given document.
    explicit CJXmlHandler(const QDomDocument &document, QObject *parent = nullptr);

    // Parses one more chunk, emitting handshake and packetReady as it goes;
    // false once the input has failed (this chunk or an earlier one).
    [[nodiscard]] bool feed(const QByteArray &chunk);
    bool hasFailed() const { return m_failed; }
    QString errorString() const { return m_error; }
    // The sentence for the user when the input broke a limit of the roster;
    // empty for any other failure.
    QString refusal() const { return m_refusal; }
    // The xml:lang of the stream root; empty when it names none.
    const QString &streamLanguage() const { return m_streamLanguage; }
    // The version the stream root declares; empty for a pre-1.0 server.
    const QString &streamVersion() const { return m_streamVersion; }
    // The items read out of the stanza that packetReady is delivering;
    // empty for any stanza but a roster reply.
    CJabRoster takeRosterItems() { return std::exchange(m_rosterItems, CJabRoster()); }

signals:
    void packetReady(const QDomElement &stanza);
    // ok: the root is stream:stream; id: its id attribute, empty without one.
    void handshake(bool ok, const QString &id);
    // The server's <stream:error>, which is no stanza: the reason it gives
    // (see streamErrorReason).
    void streamError(const QString &text);
    // The server closed its stream root.
    void streamEnded();

private:
    bool parse(const QByteArray &chunk);
    // Fails the parse when the open stanza, or the roster item open in it,
    // reaches past its limit at that offset; false then.
    bool checkSize(qint64 offset);
    bool onlyWhitespaceAfterTheEnd(const char *data, qint64 size);
    void startRoot();
    void startElement();
    void endElement();
    void flushText(bool atElementEnd);
    void startItem();
    void startInItem(const QString &name);
    void endInItem();
    void flushItemText(bool atElementEnd);
    void fail(const QString &why);
    void refuse(const QString &why, const QString &sentence);

    // The roster item being read: its entry, and of the <group> child open
    // in it whether that has a child node yet and its first text, which is
    // what the group's element would have held.
    struct ItemRead {
        std::unique_ptr<CJabRosterEntry> entry;
        bool inGroup = false;
        bool groupHasNodes = false;
        bool groupHasText = false;
        QString groupText;
    };

    // Where the UTF-8 check stands inside a sequence that a chunk cut short:
    // the continuation bytes still due and the range of the next one.
    struct Utf8State {
        int pending = 0;
        uchar low = 0x80;
        uchar high = 0xbf;
    };

    QDomDocument m_document;
    QString m_streamLanguage;
    QString m_streamVersion;
    StartTagScan m_tagScan;
    QXmlStreamReader m_reader;
    // 0 outside the root, 1 inside the stream root, 2 and more in a stanza.
    int m_depth = 0;
    QDomElement m_stanza;
    bool m_stanzaIsStreamError = false;
    // The open stanza is an iq result, and whether its first query has
    // begun; m_rosterQuery is that query when it is a roster.
    bool m_stanzaIsResult = false;
    bool m_querySeen = false;
    QDomElement m_rosterQuery;
    CJabRoster m_rosterItems;
    // The subscriptions and group names of a reply's items, each text held
    // once however many items repeat it (a few dozen among thousands).
    class SharedTexts
    {
    public:
        QString take(const QString &text)
        {
            auto found = m_texts.constFind(text);
            if (found == m_texts.constEnd())
                found = m_texts.insert(text);
            return *found;
        }
        void clear() { m_texts.clear(); }

    private:
        QSet<QString> m_texts;
    };
    SharedTexts m_shared;
    ItemRead m_item; // its entry is null outside an item
    QDomElement m_current;
    // The xmlns attribute of each open element of the stanza (null if none).
    std::vector<QString> m_namespaces;
    QString m_text; // the current element's text since its last child
    // In characters: everything fed so far, the end of the last whole token,
    // and where the open stanza began.
    qint64 m_fed = 0;
    qint64 m_tokenEnd = 0;
    qint64 m_stanzaStart = 0;
    // Where the open roster item began, and the characters of the items of
    // the open stanza read so far.
    qint64 m_itemStart = 0;
    qint64 m_itemsSize = 0;
    bool m_failed = false;
    // The stream root has closed: whatever follows it is not read, so the
    // outcome cannot depend on where the socket cut the trailing bytes.
    bool m_ended = false;
    QString m_error;
    QString m_refusal;
    Utf8State m_utf8;
    qsizetype m_heldBrackets = 0; // "]" kept back for the next chunk
};
