#include "Common/CProfile.h"

#include "Common/StoredPassword.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "Common/base/SettingsXml.h"
#include "Common/config/Endpoints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <iterator>

#include <memory>
#include <utility>

namespace
{

const QString JabberPurpose = QStringLiteral("jabber");

QString tag(const char *name)
{
    return QString::fromLatin1(name);
}

QDomElement child(QDomDocument &doc, QDomElement &parent, const char *name)
{
    QDomElement element = doc.createElement(tag(name));
    parent.appendChild(element);
    return element;
}

// A line's texts may hold characters that XML cannot (a native network's
// control characters): they are kept as Base64 of their UTF-8.
QString storedText(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString textFromStore(const QString &stored)
{
    return QString::fromUtf8(QByteArray::fromBase64(stored.toLatin1()));
}

QDomElement unreadToXml(QDomDocument &doc, const QList<CMessage> &lines)
{
    QDomElement element = doc.createElement(tag("unread"));
    for (const CMessage &line : lines) {
        QDomElement item = child(doc, element, "message");
        item.setAttribute(QStringLiteral("from"), line.from);
        item.setAttribute(QStringLiteral("type"), int(line.type));
        item.setAttribute(QStringLiteral("time"), line.time.toUTC().toString(Qt::ISODateWithMs));
        setBoolAttr(item, QStringLiteral("delayed"), line.delayed);
        setBoolAttr(item, QStringLiteral("plain"), line.plainText);
        item.appendChild(makeTextElement(doc, tag("text"), storedText(line.text)));
        if (!line.subject.isEmpty())
            item.appendChild(makeTextElement(doc, tag("subject"), storedText(line.subject)));
        if (!line.url.isEmpty())
            item.appendChild(makeTextElement(doc, tag("url"), storedText(line.url)));
        if (!line.urlDesc.isEmpty())
            item.appendChild(makeTextElement(doc, tag("urlDesc"), storedText(line.urlDesc)));
    }
    return element;
}

QString senderKey(const QString &from)
{
    return from.section(QLatin1Char('/'), 0, 0).toLower();
}

qsizetype textSizeOf(const CMessage &line)
{
    return line.text.size() + line.subject.size() + line.url.size() + line.urlDesc.size();
}

// One <message> of the saved queue, the reader at its start; false when it
// is not a line (no sender, no time).
bool readUnreadLine(QXmlStreamReader &reader, CMessage &line)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    line.from = attributes.value(QLatin1String("from")).toString();
    line.type = CMessage::Type(attributes.value(QLatin1String("type")).toInt());
    const QDateTime time
        = QDateTime::fromString(attributes.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    line.delayed = attributes.value(QLatin1String("delayed")) == QLatin1String("true");
    line.plainText = attributes.value(QLatin1String("plain")) == QLatin1String("true");
    const std::pair<QLatin1String, QString CMessage::*> texts[] = {
        { QLatin1String("text"), &CMessage::text },
        { QLatin1String("subject"), &CMessage::subject },
        { QLatin1String("url"), &CMessage::url },
        { QLatin1String("urlDesc"), &CMessage::urlDesc },
    };
    while (reader.readNextStartElement()) {
        const auto known = std::find_if(std::begin(texts), std::end(texts),
            [&reader](const auto &text) { return reader.name() == text.first; });
        if (known == std::end(texts)) {
            reader.skipCurrentElement();
            continue;
        }
        line.*(known->second) = textFromStore(reader.readElementText(QXmlStreamReader::SkipChildElements));
    }
    if (line.from.isEmpty() || !time.isValid())
        return false;
    line.time = Clock::localFromUtc(time);
    return true;
}

// The saved queue, the reader at the start of its element, oldest first:
// read only up to the queue's own bounds. Past them the lines are passed
// over without being decoded, so that a damaged or foreign file with a
// million lines costs what a full queue costs.
QList<CMessage> readUnread(QXmlStreamReader &reader)
{
    QList<CMessage> lines;
    QHash<QString, int> perSender;
    qsizetype textSize = 0;
    bool full = false;
    while (reader.readNextStartElement()) {
        if (full || reader.name() != QLatin1String("message")) {
            reader.skipCurrentElement();
            continue;
        }
        const QString sender = senderKey(reader.attributes().value(QLatin1String("from")).toString());
        if (perSender.value(sender) >= CProfile::MaxUnreadPerSender) {
            reader.skipCurrentElement();
            continue;
        }
        CMessage line;
        if (!readUnreadLine(reader, line))
            continue;
        // As in the queue, one line stays however long it is.
        if (!lines.isEmpty() && textSize + textSizeOf(line) > CProfile::MaxUnreadText) {
            full = true;
            continue;
        }
        textSize += textSizeOf(line);
        ++perSender[sender];
        lines.append(line);
        full = lines.size() >= CProfile::MaxUnread;
    }
    if (full)
        debugLog(DebugBLayer, QStringLiteral("[CProfile: the saved queue holds more than is kept]\n"));
    return lines;
}

// user.dat as a document, with its unread lines read aside as they come
// (readUnread) and left out of the document.
bool readProfileDocument(const QString &path, QDomDocument &doc, QList<CMessage> &unread)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader reader(&file);
    // Null at the document's own level.
    QDomNode parent;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (!parent.isNull() && parent == doc.documentElement()
                && reader.name() == QLatin1String("unread")) {
                unread = readUnread(reader);
                break;
            }
            QDomElement element = doc.createElement(reader.name().toString());
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            if (parent.isNull())
                doc.appendChild(element);
            else
                parent.appendChild(element);
            parent = element;
            break;
        }
        case QXmlStreamReader::EndElement:
            parent = parent.parentNode();
            break;
        case QXmlStreamReader::Characters:
            if (reader.isWhitespace() || !parent.isElement())
                break;
            if (QDomText last = parent.lastChild().toText(); !last.isNull())
                last.appendData(reader.text().toString());
            else
                parent.appendChild(doc.createTextNode(reader.text().toString()));
            break;
        default:
            break;
        }
    }
    return !reader.hasError() && !doc.documentElement().isNull();
}

// What the next start tells is laid out in a box: a long text (a damaged
// file, a failure that repeats) is cut, in characters and in lines.
QString boundedFailure(const QString &text)
{
    constexpr int MaxLines = 20;
    QString bounded = text.left(CProfile::MaxEndingFailure);
    qsizetype at = -1;
    for (int line = 0; line < MaxLines && (at = bounded.indexOf(QLatin1Char('\n'), at + 1)) >= 0; ++line) { }
    if (at >= 0)
        bounded.truncate(at);
    if (bounded.size() < text.size())
        bounded += QStringLiteral("...");
    return bounded;
}

struct BoolField {
    const char *tag;
    bool Options::*field;
};

const BoolField miscSwitches[] = {
    { "bAlwaysOnTop", &Options::bAlwaysOnTop },
    { "bChatAlwaysOnTop", &Options::bChatAlwaysOnTop },
    { "bEnableTimestamping", &Options::bEnableTimestamping },
    { "bEnableSendChatStatus", &Options::bEnableSendChatStatus },
    { "bRunMinimized", &Options::bRunMinimized },
    { "bAutoCloseFT", &Options::bAutoCloseFT },
    { "bAutoSizingMW", &Options::bAutoSizingMW },
};

struct SoundField {
    const char *tag;
    QString Options::*field;
};

const SoundField sounds[] = {
    { "message", &Options::message },
    { "chat1", &Options::chat1 },
    { "chat2", &Options::chat2 },
    { "system", &Options::system },
    { "online", &Options::online },
    { "offline", &Options::offline },
    { "send", &Options::send },
};

struct AccountSwitch {
    const char *name;
    bool CAccountInfo::*field;
};

const AccountSwitch accountSwitches[] = {
    { "auto", &CAccountInfo::bAuto },
    { "ssl", &CAccountInfo::ssl },
    { "showOffline", &CAccountInfo::showOffline },
    { "showAway", &CAccountInfo::showAway },
    { "showAgents", &CAccountInfo::showAgents },
    { "keepAlive", &CAccountInfo::keepAlive },
    { "plain", &CAccountInfo::plain },
    { "log", &CAccountInfo::log },
    { "reconn", &CAccountInfo::reconn },
};

QDomElement preferencesToXml(QDomDocument &doc, const Options &o, const QStringList &blocklist)
{
    QDomElement prefs = doc.createElement(QStringLiteral("preferences"));

    QDomElement general = child(doc, prefs, "general");
    QDomElement misc = child(doc, general, "misc");
    misc.appendChild(makeIntElement(doc, tag("nPrivacy"), o.nPrivacy));
    misc.appendChild(makeIntElement(doc, tag("nDelChats"), o.nDelChats));
    misc.appendChild(makeIntElement(doc, tag("nLastSearch"), o.nLastSearch));
    for (const BoolField &f : miscSwitches)
        misc.appendChild(makeBoolElement(doc, tag(f.tag), o.*(f.field)));

    QDomElement transports = child(doc, prefs, "transports");
    for (int i = 0; i < NativeNetworkCount; ++i) {
        const CTransportSettings &t = o.transports[i];
        QDomElement net = doc.createElement(nativeNetworkName(i));
        transports.appendChild(net);
        net.appendChild(makeTextElement(doc, tag("strHost"), t.strHost));
        net.appendChild(makeIntElement(doc, tag("nPort"), t.nPort));
        net.appendChild(makeTextElement(doc, tag("strLogin"), t.strLogin));
        net.appendChild(makeTextElement(doc, tag("strPassword"), QString()));
        net.appendChild(makeBoolElement(doc, tag("bAutoConnect"), t.bAutoConnect));
    }

    QDomElement events = child(doc, prefs, "events");
    QDomElement receive = child(doc, events, "receive");
    receive.appendChild(makeBoolElement(doc, tag("bPopupMsgs"), o.bPopupMsgs));
    receive.appendChild(makeBoolElement(doc, tag("bPopupChats"), o.bPopupChats));
    child(doc, events, "send");

    QDomElement presence = child(doc, prefs, "presence");
    presence.appendChild(mapToXml(o.statuscomments, doc, tag("statuscomments")));

    QDomElement sound = child(doc, prefs, "sound");
    sound.appendChild(makeBoolElement(doc, tag("bNoAwaySound"), o.bNoAwaySound));
    sound.appendChild(makeBoolElement(doc, tag("bPlaySoundInGroupChat"), o.bPlaySoundInGroupChat));
    QDomElement strSound = child(doc, sound, "strSound");
    for (const SoundField &f : sounds)
        strSound.appendChild(makeTextElement(doc, tag(f.tag), o.*(f.field)));

    QDomElement sizes = child(doc, prefs, "sizes");
    sizes.appendChild(makeSizeElement(doc, tag("chatdlg"), o.chatdlg));
    sizes.appendChild(makeSizeElement(doc, tag("gchatdlg"), o.gchatdlg));

    QDomElement chat = child(doc, prefs, "chat");
    chat.appendChild(makeTextElement(doc, tag("font"), o.font));
    chat.appendChild(makeIntElement(doc, tag("size"), o.size));
    chat.appendChild(makeIntElement(doc, tag("color"), o.color));
    chat.appendChild(makeIntElement(doc, tag("nikcolor"), o.nikcolor));

    QDomElement popup = child(doc, prefs, "popupwindow");
    popup.appendChild(makeBoolElement(doc, tag("enable"), o.popupwindow));

    QDomElement block = child(doc, prefs, "blocklist");
    for (const QString &jid : blocklist) {
        QDomElement item = child(doc, block, "item");
        item.setAttribute(QStringLiteral("jid"), jid);
    }
    return prefs;
}

// Reads the preferences; returns for each network whether its password
// came from the file.
void preferencesFromXml(
    const QDomElement &prefs, Options &o, std::array<bool, NativeNetworkCount> &passwordInFile)
{
    const QDomElement misc = findChildElement(findChildElement(prefs, tag("general")), tag("misc"));
    readIntChild(misc, tag("nPrivacy"), o.nPrivacy);
    readIntChild(misc, tag("nDelChats"), o.nDelChats);
    readIntChild(misc, tag("nLastSearch"), o.nLastSearch);
    for (const BoolField &f : miscSwitches)
        readBoolChild(misc, tag(f.tag), o.*(f.field));

    const QDomElement transports = findChildElement(prefs, tag("transports"));
    for (int i = 0; i < NativeNetworkCount; ++i) {
        const QDomElement net = findChildElement(transports, nativeNetworkName(i));
        CTransportSettings &t = o.transports[i];
        QString password;
        readStringChild(net, tag("strHost"), t.strHost);
        readIntChild(net, tag("nPort"), t.nPort);
        readStringChild(net, tag("strLogin"), t.strLogin);
        readStringChild(net, tag("strPassword"), password);
        readBoolChild(net, tag("bAutoConnect"), t.bAutoConnect);
        passwordInFile[i] = !password.isEmpty();
        if (passwordInFile[i])
            t.strPassword = password;
    }

    const QDomElement receive = findChildElement(findChildElement(prefs, tag("events")), tag("receive"));
    readBoolChild(receive, tag("bPopupMsgs"), o.bPopupMsgs);
    readBoolChild(receive, tag("bPopupChats"), o.bPopupChats);

    bool found = false;
    const QDomElement comments
        = findChildElement(findChildElement(prefs, tag("presence")), tag("statuscomments"), &found);
    if (found)
        mapFromXml(o.statuscomments, comments);

    const QDomElement sound = findChildElement(prefs, tag("sound"));
    readBoolChild(sound, tag("bNoAwaySound"), o.bNoAwaySound);
    readBoolChild(sound, tag("bPlaySoundInGroupChat"), o.bPlaySoundInGroupChat);
    const QDomElement strSound = findChildElement(sound, tag("strSound"));
    for (const SoundField &f : sounds)
        readStringChild(strSound, tag(f.tag), o.*(f.field));

    const QDomElement sizes = findChildElement(prefs, tag("sizes"));
    readSizeChild(sizes, tag("chatdlg"), o.chatdlg);
    readSizeChild(sizes, tag("gchatdlg"), o.gchatdlg);

    const QDomElement chat = findChildElement(prefs, tag("chat"));
    readStringChild(chat, tag("font"), o.font);
    readIntChild(chat, tag("size"), o.size);
    readIntChild(chat, tag("color"), o.color);
    readIntChild(chat, tag("nikcolor"), o.nikcolor);

    readBoolChild(findChildElement(prefs, tag("popupwindow")), tag("enable"), o.popupwindow);
}

} // namespace

CAccountInfo::CAccountInfo()
{
    reset();
}

void CAccountInfo::reset()
{
    name = QStringLiteral("Default");
    username.clear();
    password.clear();
    host.clear();
    resource = QStringLiteral("TLM");
    port = 5222;
    priority = 5;
    ssl = false;
    bAuto = false;
    keepAlive = true;
    plain = false;
    log = true;
    reconn = false;
    showOffline = true;
    showAway = true;
    showAgents = true;
    tlsSeen = false;
    trustedCert.clear();
    OLR.clear();
    roster.clear();
    m_sessionOnly = false;
    m_sessionPassword.clear();
}

QString CAccountInfo::jid() const
{
    return QStringLiteral("%1@%2").arg(username, Endpoints::homeDomain());
}

void CAccountInfo::setSessionPassword(const QString &secret)
{
    password = secret;
    m_sessionOnly = true;
    m_sessionPassword = secret;
}

QDomElement CAccountInfo::toXml(QDomDocument &doc, const QString &tagName) const
{
    QDomElement element = doc.createElement(tagName);
    for (const AccountSwitch &s : accountSwitches)
        setBoolAttr(element, tag(s.name), this->*(s.field));
    element.appendChild(makeTextElement(doc, tag("name"), name));
    element.appendChild(makeTextElement(doc, tag("username"), username));
    element.appendChild(makeTextElement(doc, tag("password"), QString()));
    element.appendChild(makeTextElement(doc, tag("host"), host));
    element.appendChild(makeIntElement(doc, tag("port"), port));
    element.appendChild(makeTextElement(doc, tag("resource"), resource));
    element.appendChild(makeIntElement(doc, tag("priority"), priority));
    element.appendChild(makeTextElement(doc, tag("OLR"), OLR));
    element.appendChild(makeBoolElement(doc, tag("tlsseen"), tlsSeen));
    element.appendChild(makeTextElement(doc, tag("trustedcert"), trustedCert));
    QDomElement rosterElement = child(doc, element, "roster");
    for (const auto &entry : roster) {
        QDomElement item = child(doc, rosterElement, "item");
        item.setAttribute(QStringLiteral("jid"), entry->jid);
        item.setAttribute(QStringLiteral("name"), entry->name);
        item.setAttribute(QStringLiteral("subscription"), entry->subscription);
        if (entry->lastSearch != 0)
            item.setAttribute(QStringLiteral("lastsearch"), QString::number(entry->lastSearch));
        for (const QString &group : entry->groups)
            item.appendChild(makeTextElement(doc, tag("group"), group));
    }
    return element;
}

void CAccountInfo::fromXml(const QDomElement &element)
{
    reset();
    readStringChild(element, tag("name"), name);
    for (const AccountSwitch &s : accountSwitches)
        readBoolAttr(element, tag(s.name), this->*(s.field));
    readStringChild(element, tag("username"), username);
    readStringChild(element, tag("host"), host);
    readStringChild(element, tag("password"), password);
    if (!password.isEmpty())
        password = decodeStoredPassword(password, jid());
    readIntChild(element, tag("port"), port);
    readStringChild(element, tag("resource"), resource);
    readIntChild(element, tag("priority"), priority);
    readStringChild(element, tag("OLR"), OLR);
    // Only "false" (or no mark at all) reads as never seen: a damaged mark
    // read that way would let a stripped STARTTLS pass for a server that
    // never offered it.
    bool markFound = false;
    const QDomElement tlsMark = findChildElement(element, tag("tlsseen"), &markFound);
    if (markFound)
        tlsSeen = elementText(tlsMark) != QLatin1String("false");
    readStringChild(element, tag("trustedcert"), trustedCert);

    bool found = false;
    const QDomElement rosterElement = findChildElement(element, tag("roster"), &found);
    if (!found)
        return;
    for (QDomNode n = rosterElement.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement item = n.toElement();
        if (item.isNull() || item.tagName() != QLatin1String("item"))
            continue;
        auto entry = std::make_unique<CJabRosterEntry>();
        entry->jid = item.attribute(QStringLiteral("jid"));
        entry->subscription = item.attribute(QStringLiteral("subscription"));
        entry->name = item.attribute(QStringLiteral("name"));
        const QString lastSearch = item.attribute(QStringLiteral("lastsearch"));
        if (!lastSearch.isEmpty())
            entry->lastSearch = leadingDecimal(lastSearch);
        for (QDomNode g = item.firstChild(); !g.isNull(); g = g.nextSibling()) {
            if (g.isElement() && g.toElement().tagName() == QLatin1String("group"))
                entry->groups.append(g.toElement().text());
        }
        roster.append(std::move(entry));
    }
}

CProfile::CProfile()
{
    reset();
}

void CProfile::reset()
{
    options.reset();
    userDetails.clear();
    detailsModified = false;
    geom = QRect(64, 64, 150, 360);
    lastStatusString.clear();
    useSound = true;
    bIsFirstRun = true;
    unread.clear();
    endingFailure.clear();
}

QString CProfile::credentialScope(const QString &profileFolder)
{
    return QDir::cleanPath(QFileInfo(profileFolder).absoluteFilePath());
}

QStringList CProfile::credentialPurposes()
{
    QStringList purposes { JabberPurpose };
    for (int i = 0; i < NativeNetworkCount; ++i)
        purposes.append(nativeNetworkName(i));
    return purposes;
}

bool CProfile::load(const QString &path)
{
    QDomDocument doc;
    QList<CMessage> kept;
    if (!readProfileDocument(path, doc, kept))
        return false;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("tlmconf") || !root.hasAttribute(QStringLiteral("version"))
        || root.attribute(QStringLiteral("version")) != QLatin1String("1.0"))
        return false;

    readRectChild(root, tag("geom"), geom);
    readStringChild(root, tag("lastStatusString"), lastStatusString);
    readBoolChild(root, tag("useSound"), useSound);
    readBoolChild(root, tag("bIsFirstRun"), bIsFirstRun);
    unread = std::move(kept);
    readStringChild(root, tag("endingFailure"), endingFailure);
    endingFailure = boundedFailure(endingFailure);

    const QString scope = credentialScope(QFileInfo(path).path());
    bool found = false;
    const QDomElement accountElement = findChildElement(root, tag("account"), &found);
    if (found) {
        account.fromXml(accountElement);
        if (account.password.isEmpty())
            account.password = m_credentials.fetch(scope, JabberPurpose);
    }

    const QDomElement prefs = findChildElement(root, tag("preferences"), &found);
    if (found) {
        std::array<bool, NativeNetworkCount> passwordInFile {};
        preferencesFromXml(prefs, options, passwordInFile);
        const bool haveTransports = !findChildElement(prefs, tag("transports")).isNull();
        for (int i = 0; haveTransports && i < NativeNetworkCount; ++i) {
            if (!passwordInFile[i])
                options.transports[i].strPassword = m_credentials.fetch(scope, nativeNetworkName(i));
        }
        const QDomElement block = findChildElement(prefs, tag("blocklist"));
        for (QDomNode n = block.firstChild(); !n.isNull(); n = n.nextSibling()) {
            const QDomElement item = n.toElement();
            if (item.isNull() || item.tagName() != QLatin1String("item"))
                continue;
            const QString jid = item.attribute(QStringLiteral("jid"));
            if (!jid.isEmpty())
                blocklist.append(jid);
        }
    }

    userDetails.load(path);
    return true;
}

bool CProfile::save(const QString &path, QString *reason)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("tlmconf"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    doc.appendChild(root);
    root.appendChild(makeRectElement(doc, tag("geom"), geom));
    root.appendChild(makeTextElement(doc, tag("lastStatusString"), lastStatusString));
    root.appendChild(makeBoolElement(doc, tag("useSound"), useSound));
    root.appendChild(account.toXml(doc, tag("account")));
    root.appendChild(makeBoolElement(doc, tag("bIsFirstRun"), bIsFirstRun));
    root.appendChild(preferencesToXml(doc, options, blocklist));
    if (!unread.isEmpty())
        root.appendChild(unreadToXml(doc, unread));
    if (!endingFailure.isEmpty())
        root.appendChild(makeTextElement(doc, tag("endingFailure"), boundedFailure(endingFailure)));

    if (!writeFileSafely(path, settingsDocumentBytes(doc), reason))
        return false;

    // A keyring that cannot be reached is reported by the store itself; the
    // file is saved all the same.
    const QString scope = credentialScope(QFileInfo(path).path());
    if (!account.hasSessionPassword())
        (void)m_credentials.store(scope, JabberPurpose, account.password);
    for (int i = 0; i < NativeNetworkCount; ++i)
        (void)m_credentials.store(scope, nativeNetworkName(i), options.transports[i].strPassword);

    return userDetails.save(path, *this, reason);
}

CUserInfo CProfile::ownUserInfo()
{
    return userDetails.get(account.jid());
}
