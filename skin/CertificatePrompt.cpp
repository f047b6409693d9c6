/*
 * Builds the rich-text warning for an untrusted server certificate and turns the pressed button
 * into a CertificateChoice. askAboutCertificate hands the text from promptText to
 * Dialogs::message, then maps the returned index back. promptText assembles the markup from small
 * helpers that deliver values already escaped, so tags are added only around their results. A
 * non-empty trustedBefore selects the changed-certificate form: a leading warning, the older
 * fingerprint under the new one and the advice to cancel.
 */
#include "skin/CertificatePrompt.h"

#include "Common/SafeRichText.h"
#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "skin/Dialogs.h"

#include <QCoreApplication>
#include <QLocale>

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("CertificatePrompt", text);
}

// Everything below comes from the server's certificate (or is computed
// from it), so it is escaped before it joins the markup.
QString cell(const QString &text)
{
    // The trimmed copy serves only the blank test: a value of spaces alone counts as not given,
    // while any other value is escaped with its own spacing.
    return text.trimmed().isEmpty() ? tr("(not given)") : SafeRichText::escape(text);
}

QString when(const QDateTime &stamp)
{
    if (!stamp.isValid())
        return tr("(not given)");
    // The stamp is brought to UTC first, whatever time zone it carries, because the conversion to
    // local time starts from UTC.
    const QDateTime local = Clock::localFromUtc(stamp.toUTC());
    const QLocale locale;
    return SafeRichText::escape(
        QStringLiteral("%1 %2").arg(locale.toString(local.date(), QLocale::LongFormat),
            locale.toString(local.time(), QLocale::ShortFormat)));
}

// On one line the 95 characters would stretch the box across the screen, and
// the toolkit would break them wherever the column ends: four lines of eight
// pairs fit the column and compare chunk by chunk. Each line but the last
// keeps its trailing ':'.
QString fingerprint(const QString &sha256)
{
    constexpr int PairsPerLine = 8;
    const QStringList pairs = sha256.split(QLatin1Char(':'));
    QStringList lines;
    // A SHA-256 value has 32 pairs, so i takes 0, 8, 16 and 24 and gives four lines. mid() stops
    // at the end of the list, so a shorter value just ends in a shorter line.
    for (int i = 0; i < pairs.size(); i += PairsPerLine)
        lines << SafeRichText::escape(pairs.mid(i, PairsPerLine).join(QLatin1Char(':')));
    // Joined after the escaping, so that the line breaks stay markup.
    return lines.join(QStringLiteral(":<br>"));
}

// Inserts both strings as they stand, so callers pass text that is ready as markup. The
// two-argument arg() fills both places in one pass: a "%2" inside the label is not taken for a
// placeholder.
QString row(const QString &label, const QString &value)
{
    return QStringLiteral("<tr><td style=\"padding-right:8px\">%1</td><td>%2</td></tr>").arg(label, value);
}

QString promptText(const CertificateInfo &info)
{
    QString text = QStringLiteral("<qt>");
    // Bold tags go around the escaped host here, once, because the sentences below insert it
    // unchanged.
    const QString host = QStringLiteral("<b>%1</b>").arg(cell(info.host));
    const bool changed = !info.trustedBefore.isEmpty();
    if (changed) {
        // The one moment a man in the middle shows himself: it must not
        // read like a first contact.
        text += QStringLiteral("<p><b>%1</b></p>")
                    .arg(tr("The certificate of the server %1 has changed. A different certificate was "
                            "trusted for this server before.")
                             .arg(host));
    }
    // Without listed problems the sentence ends in a full stop; with them it ends in a colon that
    // leads into the list.
    if (info.problems.isEmpty()) {
        text += QStringLiteral("<p>%1</p>")
                    .arg(tr("The server %1 identifies itself with a certificate that this computer does not "
                            "trust.")
                             .arg(host));
    } else {
        text += QStringLiteral("<p>%1</p><ul>")
                    .arg(tr("The server %1 identifies itself with a certificate that this computer does not "
                            "trust:")
                             .arg(host));
        for (const QString &problem : info.problems)
            text += QStringLiteral("<li>%1</li>").arg(SafeRichText::escape(problem));
        text += QStringLiteral("</ul>");
    }

    QString validTo = when(info.validTo);
    // The isValid test keeps a missing end date from being marked as expired beside "(not given)".
    // The mark is appended after when() has escaped the date, so its tags survive.
    if (info.validTo.isValid() && info.validTo < Clock::currentDateTimeUtc())
        validTo += QStringLiteral(" <b>%1</b>").arg(tr("(expired)"));

    text += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\" style=\"margin-top:6px\">");
    text += row(tr("Issued to:"), cell(info.subject));
    text += row(tr("Issued by:"), cell(info.issuer));
    text += row(tr("Valid from:"), when(info.validFrom));
    text += row(tr("Valid until:"), validTo);
    text += row(tr("SHA-256 fingerprint:"),
        info.sha256.isEmpty() ? tr("(not given)")
                              : QStringLiteral("<tt>%1</tt>").arg(fingerprint(info.sha256)));
    // Broken into lines by the same helper as the row above, so the two fingerprints can be
    // compared line by line.
    if (changed)
        text
            += row(tr("Trusted before:"), QStringLiteral("<tt>%1</tt>").arg(fingerprint(info.trustedBefore)));
    text += QStringLiteral("</table>");

    if (changed)
        text += QStringLiteral("<p>%1</p>")
                    .arg(tr("Unless the server's administrator told you that the certificate was replaced, "
                            "press Cancel."));

    text
        += QStringLiteral("<p>%1</p>")
               .arg(tr("Someone on the network may be posing as the server. Connect only if the fingerprint "
                       "matches the one the server's administrator gave you. \"Always trust\" remembers this "
                       "certificate for this account."));
    text += QStringLiteral("</qt>");
    return text;
}

} // namespace

CertificateChoice askAboutCertificate(QWidget *parent, const CertificateInfo &info)
{
    // The order fixes the numbers used below: the two zeros passed to message() make Cancel both
    // the default and the Escape answer, and the cases 1 and 2 name the other buttons. Any other
    // index also ends as Cancel.
    const QStringList buttons { tr("Cancel"), tr("Connect once"), tr("Always trust this certificate") };
    switch (Dialogs::message(
        parent, Dialogs::Icon::Warning, makeCaption(tr("Certificate")), promptText(info), buttons, 0, 0)) {
    case 1:
        return CertificateChoice::ConnectOnce;
    case 2:
        return CertificateChoice::AlwaysTrust;
    default:
        return CertificateChoice::Cancel;
    }
}
