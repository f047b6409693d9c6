/*
 * Turns the error elements a server sends into text a user can read. The two reason functions at
 * the end take a whole element: they ask errorTextInUserLanguage for the server's own words, and
 * where there are none they pass the name found by errorCondition to a sentence function. The
 * sentence functions look that name up in constant tables of English source texts and translate
 * the match during the call. A name missing from its table ends up inside a general sentence, so
 * an unfamiliar condition still tells the user something. No state is kept between calls.
 */
#include "jabber/ErrorSentences.h"

#include <QCoreApplication>
#include <QLocale>

namespace
{

// The context given here must be the same string as in the QT_TRANSLATE_NOOP entries below. With
// another one the lookup would find no translation and the English source would come back.
QString tr(const char *text)
{
    return QCoreApplication::translate("ErrorSentences", text);
}

// Cuts at the first hyphen and then at the first underscore, so "pt-BR" and "pt_BR" both give
// "pt". Lower case makes "EN" equal to "en"; an empty tag stays empty.
QString primaryTag(const QString &tag)
{
    return tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
}

// 0: the user's language, 1: English, 2: any other or none known.
int languageRank(const QString &tag)
{
    const QString primary = primaryTag(tag);
    // A text of unknown language ranks last, so it yields to one that is tagged as English.
    if (primary.isEmpty())
        return 2;
    // Only the primary part is compared: under a de-AT locale a text tagged "de-CH" gets rank 0.
    // This test comes before the one for English, so an English user's own language also gets 0
    // and not 1.
    if (primary == primaryTag(QLocale().bcp47Name()))
        return 0;
    return primary == QLatin1String("en") ? 1 : 2;
}

// One row of a lookup table. QT_TRANSLATE_NOOP only marks a literal for extraction and leaves it
// as it is, so the tables can be static while the translation follows whichever language is
// installed at the time of the call.
struct Sentence {
    const char *condition;
    const char *sentence; // untranslated
};

// The translated sentence of the condition in the table; empty when the
// table has none.
template <size_t N> QString sentenceFor(const Sentence (&table)[N], const QString &condition)
{
    // The match is exact and case-sensitive, and the first row that fits wins, so a second row
    // with the same condition would never be reached.
    for (const Sentence &entry : table) {
        if (condition == QLatin1String(entry.condition))
            return tr(entry.sentence);
    }
    return QString();
}

// Looks at direct children only and stops at the first text node. Unlike QDomElement::text() it
// does not gather the text of nested elements, so a condition's child elements add nothing to the
// result.
QString firstText(const QDomElement &element)
{
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isText())
            return node.toText().data();
    }
    return QString();
}

} // namespace

// Picks the best text in one pass. Under a German locale, texts tagged "fr", "en" and "de" in that
// order have the ranks 2, 1 and 0, so each replaces the one before and the German text is
// returned.
QString errorTextInUserLanguage(const QDomElement &error, const QString &untaggedLanguage)
{
    const QString lang = QStringLiteral("xml:lang");
    QString best;
    // One worse than the worst rank, so that the first text with content is taken whatever its
    // language.
    int bestRank = 3;
    for (QDomElement child = error.firstChildElement(QStringLiteral("text")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("text"))) {
        const QString text = firstText(child);
        // Skipped before ranking; otherwise an empty text in the user's language would push out a
        // filled one in another.
        if (text.isEmpty())
            continue;
        // The presence of the attribute decides, not its content: an empty xml:lang counts as no
        // known language and does not fall back on untaggedLanguage.
        const int rank = languageRank(child.hasAttribute(lang) ? child.attribute(lang) : untaggedLanguage);
        // The comparison is strict, so of two texts with equal rank the earlier one stays.
        if (rank < bestRank) {
            best = text;
            bestRank = rank;
        }
    }
    return best;
}

// Goes by position alone: the first child element not called "text" is the answer, whatever its
// namespace. An application's own element that follows the condition is therefore not looked at.
QString errorCondition(const QDomElement &error)
{
    for (QDomElement child = error.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() != QLatin1String("text"))
            return child.tagName();
    }
    return QString();
}

// Needs a condition that is not empty, since the general sentence shows it in parentheses;
// streamErrorReason calls this only when it has one. detail matters for see-other-host alone and
// is ignored for the rest.
QString streamErrorSentence(const QString &condition, const QString &detail)
{
    static const Sentence sentences[] = {
        { "bad-format",
            QT_TRANSLATE_NOOP("ErrorSentences", "The server could not read what this client sent.") },
        { "bad-namespace-prefix",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server does not accept the names this client's XML uses.") },
        { "conflict",
            QT_TRANSLATE_NOOP("ErrorSentences",
                "The account signed on again from elsewhere, and the server closed this connection.") },
        { "connection-timeout",
            QT_TRANSLATE_NOOP("ErrorSentences",
                "The server closed the connection because nothing came over it for too long.") },
        { "host-gone", QT_TRANSLATE_NOOP("ErrorSentences", "The server no longer serves this domain.") },
        { "host-unknown", QT_TRANSLATE_NOOP("ErrorSentences", "The server does not serve this domain.") },
        { "improper-addressing",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server found an address missing or wrong in what this client sent.") },
        { "internal-server-error",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server had an internal error and closed the connection.") },
        { "invalid-from",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server did not accept the sender address this client used.") },
        { "invalid-namespace",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server does not accept the kind of stream this client opened.") },
        { "invalid-xml",
            QT_TRANSLATE_NOOP("ErrorSentences", "The server found invalid XML in what this client sent.") },
        { "not-authorized",
            QT_TRANSLATE_NOOP("ErrorSentences",
                "The server closed the connection: this client was not signed on for what it sent.") },
        { "not-well-formed",
            QT_TRANSLATE_NOOP("ErrorSentences", "The server found malformed XML in what this client sent.") },
        { "policy-violation",
            QT_TRANSLATE_NOOP("ErrorSentences",
                "The server closed the connection because one of its rules was broken, such as sending too "
                "much too fast.") },
        { "remote-connection-failed",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server could not reach a service it needs to serve this account.") },
        { "reset",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server reset the connection; signing on again should work.") },
        { "resource-constraint",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server is short of resources and cannot serve this connection now.") },
        { "restricted-xml",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server does not allow some of the XML this client sent.") },
        { "system-shutdown", QT_TRANSLATE_NOOP("ErrorSentences", "The server is shutting down.") },
        { "undefined-condition",
            QT_TRANSLATE_NOOP("ErrorSentences", "The server closed the connection without saying why.") },
        { "unsupported-encoding",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server does not accept the character encoding this client uses.") },
        { "unsupported-feature",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server requires a feature this client does not offer.") },
        { "unsupported-stanza-type",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server does not accept a kind of message this client sent.") },
        { "unsupported-version",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server does not speak the protocol version this client uses.") },
    };
    // Handled ahead of the table because this sentence has a place for the host, which the table's
    // fixed texts lack. A detail of nothing but white space is trimmed to empty and counts as a
    // host that was not named.
    if (condition == QLatin1String("see-other-host")) {
        const QString host = detail.trimmed();
        return host.isEmpty() ? tr("The server sends this account to another server, which it did not name.")
                              : tr("The server sends this account to another server: %1.").arg(host);
    }
    // An empty result can only mean that no row matched, because each row has a sentence with
    // content.
    const QString sentence = sentenceFor(sentences, condition);
    return sentence.isEmpty() ? tr("The server closed the connection with an error (%1).").arg(condition)
                              : sentence;
}

// Has a table of its own because the same name can mean something else in a stanza: "conflict" is
// a name already in use here, but a second sign-on in streamErrorSentence.
QString stanzaErrorSentence(const QString &condition)
{
    static const Sentence sentences[] = {
        { "bad-request", QT_TRANSLATE_NOOP("ErrorSentences", "The request was not understood.") },
        { "conflict", QT_TRANSLATE_NOOP("ErrorSentences", "The name or item asked for is already in use.") },
        { "feature-not-implemented",
            QT_TRANSLATE_NOOP("ErrorSentences", "The recipient does not support this request.") },
        { "forbidden", QT_TRANSLATE_NOOP("ErrorSentences", "You are not allowed to do this.") },
        { "gone", QT_TRANSLATE_NOOP("ErrorSentences", "The recipient is no longer at this address.") },
        { "internal-server-error", QT_TRANSLATE_NOOP("ErrorSentences", "The server had an internal error.") },
        { "item-not-found", QT_TRANSLATE_NOOP("ErrorSentences", "What was asked for does not exist.") },
        { "jid-malformed", QT_TRANSLATE_NOOP("ErrorSentences", "The address is not valid.") },
        { "not-acceptable",
            QT_TRANSLATE_NOOP("ErrorSentences", "The recipient does not accept what the request holds.") },
        { "not-allowed", QT_TRANSLATE_NOOP("ErrorSentences", "The recipient does not allow this.") },
        { "not-authorized", QT_TRANSLATE_NOOP("ErrorSentences", "You are not authorized to do this.") },
        { "policy-violation",
            QT_TRANSLATE_NOOP("ErrorSentences", "The request breaks one of the server's rules.") },
        { "recipient-unavailable",
            QT_TRANSLATE_NOOP("ErrorSentences", "The recipient is not available now.") },
        { "redirect", QT_TRANSLATE_NOOP("ErrorSentences", "The recipient has moved to another address.") },
        { "registration-required", QT_TRANSLATE_NOOP("ErrorSentences", "You need to register first.") },
        { "remote-server-not-found",
            QT_TRANSLATE_NOOP("ErrorSentences", "The recipient's server cannot be found.") },
        { "remote-server-timeout",
            QT_TRANSLATE_NOOP("ErrorSentences", "The recipient's server did not answer in time.") },
        { "resource-constraint",
            QT_TRANSLATE_NOOP("ErrorSentences", "The server is too busy to do this now.") },
        { "service-unavailable", QT_TRANSLATE_NOOP("ErrorSentences", "The service is not available.") },
        { "subscription-required",
            QT_TRANSLATE_NOOP("ErrorSentences", "This needs a subscription to the recipient first.") },
        { "undefined-condition",
            QT_TRANSLATE_NOOP("ErrorSentences", "The request failed for a reason that was not named.") },
        { "unexpected-request", QT_TRANSLATE_NOOP("ErrorSentences", "The request came at the wrong time.") },
    };
    // A condition without a row keeps its name visible: "payment-required" gives "The request was
    // refused (payment-required)."
    const QString sentence = sentenceFor(sentences, condition);
    return sentence.isEmpty() ? tr("The request was refused (%1).").arg(condition) : sentence;
}

// Unlike the other two sentence functions this one accepts an empty condition, because
// saslFailureReason passes on what errorCondition returns, and that is empty for a failure element
// without a condition child.
QString saslFailureSentence(const QString &condition)
{
    // The older texts end without a full stop; they stay as users know them.
    static const Sentence sentences[] = {
        { "aborted", QT_TRANSLATE_NOOP("ErrorSentences", "The login was aborted.") },
        { "account-disabled", QT_TRANSLATE_NOOP("ErrorSentences", "The account is disabled") },
        { "credentials-expired", QT_TRANSLATE_NOOP("ErrorSentences", "The password has expired") },
        { "encryption-required",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server allows this login only over an encrypted connection") },
        { "incorrect-encoding",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server could not read the login data this client sent.") },
        { "invalid-authzid",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server does not let this account act as the identity asked for.") },
        { "invalid-mechanism",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server does not support the login method this client chose.") },
        { "malformed-request",
            QT_TRANSLATE_NOOP("ErrorSentences", "The server could not understand the login request.") },
        { "mechanism-too-weak",
            QT_TRANSLATE_NOOP(
                "ErrorSentences", "The server asks for a stronger login method than this client chose.") },
        { "not-authorized", QT_TRANSLATE_NOOP("ErrorSentences", "The user name or password is not right") },
        { "temporary-auth-failure",
            QT_TRANSLATE_NOOP("ErrorSentences", "The server cannot check logins now; try again later") },
    };
    // Tested before the lookup, or the general sentence below would end in a pair of empty
    // parentheses.
    if (condition.isEmpty())
        return tr("The server refused the login");
    const QString sentence = sentenceFor(sentences, condition);
    return sentence.isEmpty() ? tr("The server refused the login (%1).").arg(condition) : sentence;
}

// Tries its sources from the most to the least specific: the server's words, the sentence for the
// condition, then text placed directly in the element. The stream's language is handed on to rank
// texts that carry no tag.
QString streamErrorReason(const QDomElement &error, const QString &streamLanguage)
{
    const QString words = errorTextInUserLanguage(error, streamLanguage);
    const QString condition = errorCondition(error);
    // Comes before the return of the server's words, which would otherwise hide the host the user
    // needs to know.
    if (condition == QLatin1String("see-other-host")) {
        // errorCondition returns only a name, so the element is fetched again by that name to read
        // the host inside it.
        const QString sentence = streamErrorSentence(
            condition, firstText(error.firstChildElement(QStringLiteral("see-other-host"))));
        return words.isEmpty() ? sentence : sentence + QLatin1Char(' ') + words;
    }
    if (!words.isEmpty())
        return words;
    if (!condition.isEmpty())
        return streamErrorSentence(condition);
    // Reached only with neither words nor a condition: an error element that holds just
    // "Disconnected" gives that word. An element with no text of its own gives an empty string, so
    // callers must be ready for one.
    return firstText(error);
}

// No language is passed for untagged texts, so they rank last and a text tagged as English is
// preferred to them. The condition is looked at only when there are no words at all.
QString saslFailureReason(const QDomElement &failure)
{
    const QString words = errorTextInUserLanguage(failure);
    return words.isEmpty() ? saslFailureSentence(errorCondition(failure)) : words;
}
