#pragma once

// What the user reads in a box whose text is rich text: the text as the
// toolkit renders it, and the same without blanks and line breaks (a long
// fingerprint is set over several lines).

#include <QRegularExpression>
#include <QString>
#include <QTextDocument>

inline QString shownText(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

inline QString withoutBlanks(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}
