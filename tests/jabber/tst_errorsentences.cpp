// What the user reads of an error a server sends: every condition of a
// stream error, a stanza error and a SASL failure reads as a sentence of
// its own, never as its bare name, and of the server's words in several
// languages the user's come first, then English, then the first.

#include <QtTest>
#include <functional>

#include "jabber/CJXmlHandler.h"
#include "jabber/ErrorSentences.h"
#include "jabber/StanzaHelpers.h"
#include "tests/jabber/TaskTestRoot.h"

namespace
{

// Feeds server errors in as XML and compares the text that comes out, along three paths: stream
// errors go through a CJXmlHandler and its streamError signal, stanza errors through readError,
// SASL failures through saslFailureReason. The sentence functions are also called directly, for
// what needs no XML. The condition lists drive both kinds of test, so a name added to a list is
// checked for its wording and for being distinct. The choice among languages follows the default
// QLocale, which is state of the whole process and is therefore set before each test and put back
// after it.
const QByteArray StreamsNs = "xmlns='urn:ietf:params:xml:ns:xmpp-streams'";
const QByteArray StanzasNs = "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'";
const QByteArray SaslNs = "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'";

// A name may stand only once in each list: eachConditionHasItsOwnSentence compares the list's
// length with a set, so a repeated entry would fail there.
const QStringList StreamConditions { "bad-format", "bad-namespace-prefix", "conflict", "connection-timeout",
    "host-gone", "host-unknown", "improper-addressing", "internal-server-error", "invalid-from",
    "invalid-namespace", "invalid-xml", "not-authorized", "not-well-formed", "policy-violation",
    "remote-connection-failed", "reset", "resource-constraint", "restricted-xml", "see-other-host",
    "system-shutdown", "undefined-condition", "unsupported-encoding", "unsupported-feature",
    "unsupported-stanza-type", "unsupported-version" };
// Some names, such as conflict and not-authorized, are in more than one list. Each list is tried
// with its own function, so the same name may read differently by kind.
const QStringList StanzaConditions { "bad-request", "conflict", "feature-not-implemented", "forbidden",
    "gone", "internal-server-error", "item-not-found", "jid-malformed", "not-acceptable", "not-allowed",
    "not-authorized", "policy-violation", "recipient-unavailable", "redirect", "registration-required",
    "remote-server-not-found", "remote-server-timeout", "resource-constraint", "service-unavailable",
    "subscription-required", "undefined-condition", "unexpected-request" };
const QStringList SaslConditions { "aborted", "account-disabled", "credentials-expired",
    "encryption-required", "incorrect-encoding", "invalid-authzid", "invalid-mechanism", "malformed-request",
    "mechanism-too-weak", "not-authorized", "temporary-auth-failure" };

// What the stream reports of a <stream:error> holding this inside.
QString streamReason(const QByteArray &inside, const QByteArray &rootLanguage = QByteArray())
{
    // The handler is built on this document, so the document is declared first and destroyed last.
    QDomDocument document;
    CJXmlHandler handler(document);
    QString reason;
    QObject::connect(&handler, &CJXmlHandler::streamError, [&](const QString &text) { reason = text; });
    // The blank in front separates the attribute from the one before it: "de" gives "
    // xml:lang='de'". Without a language the attribute is left out altogether, not sent empty.
    const QByteArray lang = rootLanguage.isEmpty() ? QByteArray() : " xml:lang='" + rootLanguage + "'";
    // The stream element stays open, as on a live connection; only the error inside it is complete
    // when the feed ends.
    const bool ok = handler.feed("<stream:stream xmlns='jabber:client' "
                                 "xmlns:stream='http://etherx.jabber.org/streams'"
        + lang + "><stream:error>" + inside + "</stream:error>");
    // Tells a feed that failed from one that passed without a signal, which gives an empty string.
    // Neither passes isSentence.
    return ok ? reason : QStringLiteral("(refused)");
}

// A sentence, not a name: words with blanks, a capital first, and not the
// general form that names a condition nobody knew.
bool isSentence(const QString &text, const QString &condition)
{
    // The order matters: three blanks prove that the text isn't empty before at(0) reads it. The
    // condition is sought with its closing bracket, as in "(x-new)", because a good sentence may
    // well use a word like "reset" itself.
    return text.count(QLatin1Char(' ')) >= 3 && text.at(0).isUpper() && !text.contains(condition + ")");
}

} // namespace

class TestErrorSentences : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every data row too, so a row that sets another locale can't affect the next one.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Runs even when a comparison has failed and left the test function early, which a reset at
    // the end of the test would not.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void conditionsReadAsSentences_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("condition");
        for (const auto &[kind, conditions] : { std::pair { "stream", StreamConditions },
                 std::pair { "stanza", StanzaConditions }, std::pair { "SASL", SaslConditions } }) {
            // The kind is part of the row's name, which keeps "stream conflict" and "stanza
            // conflict" apart in the output.
            for (const QString &condition : conditions)
                QTest::addRow("%s %s", kind, qPrintable(condition)) << QString::fromLatin1(kind) << condition;
        }
    }
    void conditionsReadAsSentences()
    {
        QFETCH(QString, kind);
        QFETCH(QString, condition);
        TaskTestRoot t;
        QString reason;
        if (kind == QLatin1String("stream"))
            reason = streamReason("<" + condition.toLatin1() + " " + StreamsNs + "/>");
        else if (kind == QLatin1String("stanza"))
            reason = readError(t.parseStanza("<iq type='error' id='a'><error type='cancel'><" + condition
                + " " + StanzasNs + "/></error></iq>"));
        else
            reason
                = saslFailureReason(t.parseStanza("<failure " + SaslNs + "><" + condition + "/></failure>"));
        // The reason is printed on failure, so the row shows the text that didn't read as a
        // sentence.
        QVERIFY2(isSentence(reason, condition), qPrintable(reason));
    }

    // Each condition says its own thing.
    void eachConditionHasItsOwnSentence()
    {
        const auto distinct
            = [](const QStringList &conditions, const std::function<QString(const QString &)> &sentence) {
                  // Equal sentences collapse in the set, so the sizes agree only if no two
                  // conditions share one: 25 stream conditions must leave 25 entries.
                  QSet<QString> seen;
                  for (const QString &condition : conditions)
                      seen.insert(sentence(condition));
                  return seen.size() == conditions.size();
              };
        // The lambda holds the second argument at the same value throughout, so two sentences can
        // differ only through their condition.
        QVERIFY(distinct(StreamConditions, [](const QString &c) { return streamErrorSentence(c, "x"); }));
        QVERIFY(distinct(StanzaConditions, &stanzaErrorSentence));
        QVERIFY(distinct(SaslConditions, &saslFailureSentence));
    }

    // A condition nobody knows still reads as a sentence, and names itself
    // so that it can be looked up.
    void unknownConditionsAreNamed()
    {
        QVERIFY(streamErrorSentence("x-new").contains("(x-new)"));
        QVERIFY(stanzaErrorSentence("x-new").contains("(x-new)"));
        QVERIFY(saslFailureSentence("x-new").contains("(x-new)"));
        // With an empty condition there is nothing to name, so no empty brackets may appear.
        QCOMPARE(saslFailureSentence(QString()), QStringLiteral("The server refused the login"));
    }

    // A server that sends the account elsewhere names the host, whatever
    // words it adds.
    void seeOtherHostNamesTheHost_data()
    {
        QTest::addColumn<QByteArray>("inside");
        QTest::addColumn<QString>("reason");
        QTest::newRow("host") << "<see-other-host " + StreamsNs + ">chat.example.net</see-other-host>"
                              << "The server sends this account to another server: chat.example.net.";
        // The brackets, colons and port must come through unchanged; nothing is split off or
        // reformatted.
        QTest::newRow("address and port")
            << "<see-other-host " + StreamsNs + ">[2001:db8::1]:5222</see-other-host>"
            << "The server sends this account to another server: [2001:db8::1]:5222.";
        // Here the server's words follow the sentence. For conflict, below, they replace it, but
        // that would lose the host.
        QTest::newRow("with words") << "<see-other-host " + StreamsNs + ">b.example</see-other-host><text "
                + StreamsNs + ">Moved for the night</text>"
                                    << "The server sends this account to another server: b.example. "
                                       "Moved for the night";
        QTest::newRow("no host") << "<see-other-host " + StreamsNs + "/>"
                                 << "The server sends this account to another server, which it did not name.";
    }
    void seeOtherHostNamesTheHost()
    {
        QFETCH(QByteArray, inside);
        QFETCH(QString, reason);
        QCOMPARE(streamReason(inside), reason);
    }

    // The server's own words beat the sentence; of several languages the
    // user's, then English, then the first. Untagged words are in the
    // stream's language.
    void wordsInTheUserLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("rootLanguage");
        QTest::addColumn<QByteArray>("texts");
        QTest::addColumn<QString>("reason");
        // These carry no namespace yet; the test adds the one that suits each kind of error.
        const QByteArray fr = "<text xml:lang='fr'>Remplacé</text>";
        const QByteArray de = "<text xml:lang='de'>Ersetzt</text>";
        const QByteArray en = "<text xml:lang='en'>Replaced</text>";
        QTest::newRow("one text") << "de_DE" << QByteArray() << fr << "Remplacé";
        QTest::newRow("the user's language") << "de_DE" << QByteArray() << fr + en + de << "Ersetzt";
        // Austrian German takes the text tagged de-DE: the language decides, and the region
        // doesn't have to match.
        QTest::newRow("the user's language, by its region")
            << "de_AT" << QByteArray() << fr + en + "<text xml:lang='de-DE'>Ersetzt</text>"
            << "Ersetzt";
        QTest::newRow("then English") << "it_IT" << QByteArray() << fr + de + en << "Replaced";
        // The odd capitals check that tags are compared without regard to case.
        QTest::newRow("English by its region")
            << "it_IT" << QByteArray() << fr + "<text xml:lang='EN-gb'>Replaced</text>"
            << "Replaced";
        QTest::newRow("then the first") << "it_IT" << QByteArray() << de + fr << "Ersetzt";
        // The German element matches the user but has no words, so the choice falls to the French
        // one, the first that has some.
        QTest::newRow("an empty one skipped")
            << "de_DE" << QByteArray() << "<text xml:lang='de'/>" + fr << "Remplacé";
        // The untagged text counts as German through the stream's header, and so beats the French
        // one before it.
        QTest::newRow("untagged in the stream's language")
            << "de_DE" << QByteArray("de") << fr + "<text>Ersetzt</text>"
            << "Ersetzt";
        QTest::newRow("untagged, no language known")
            << "de_DE" << QByteArray() << "<text>Replaced</text>" + fr << "Replaced";
    }
    void wordsInTheUserLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, rootLanguage);
        QFETCH(QByteArray, texts);
        QFETCH(QString, reason);
        QLocale::setDefault(QLocale(locale));
        QByteArray tagged = texts;
        // Only opening tags match, since a closing one has a slash after the bracket. The
        // attribute lands right after the name, which also suits the self-closing row.
        tagged.replace("<text", "<text " + StreamsNs);
        QCOMPARE(streamReason("<conflict " + StreamsNs + "/>" + tagged, rootLanguage), reason);

        // Stanza errors and SASL failures pick theirs the same way.
        if (!rootLanguage.isEmpty())
            return;
        // Rows with a stream language have returned by now: the fragments parsed here have no
        // stream element to take it from.
        TaskTestRoot t;
        // Starts again from the bare texts, as a second replacement on the tagged ones would give
        // an element two xmlns attributes, which is not well-formed.
        tagged = texts;
        tagged.replace("<text", "<text " + StanzasNs);
        QCOMPARE(readError(t.parseStanza("<iq type='error' id='a'><error type='cancel'><conflict " + StanzasNs
                     + "/>" + tagged + "</error></iq>")),
            reason);
        // The texts need no namespace of their own here, since they inherit the default one that
        // the failure element declares.
        QCOMPARE(
            saslFailureReason(t.parseStanza("<failure " + SaslNs + "><aborted/>" + texts + "</failure>")),
            reason);
    }
};

QTEST_GUILESS_MAIN(TestErrorSentences)
#include "tst_errorsentences.moc"
