/*
 * Answers each dialog request at once, without opening a window or waiting for input. Every
 * override first passes its caption, and the text where there is one, to report, then returns the
 * answer of a cancelled dialog.
 */
#include "shell/QuietDialogs.h"

#include "Common/base/DebugLog.h"

#include <QCoreApplication>
#include <QTextDocument>

#include <cstdio>

int QuietDialogs::message(const Dialogs::MessageRequest &request)
{
    report(request.caption, request.text);
    // A negative escapeButton means there is none: with escape -1 and default 0 the answer is 0.
    return request.escapeButton >= 0 ? request.escapeButton : request.defaultButton;
}

bool QuietDialogs::getText(
    QWidget *, const QString &caption, const QString &label, QLineEdit::EchoMode, const QString &, QString &)
{
    report(caption, label);
    // The answer parameter is left untouched.
    return false;
}

QString QuietDialogs::getOpenFileName(QWidget *, const QString &caption, const QString &, const QString &)
{
    report(caption, QString());
    return QString();
}

QString QuietDialogs::getSaveFileName(QWidget *, const QString &caption, const QString &, const QString &)
{
    report(caption, QString());
    return QString();
}

QString QuietDialogs::getExistingDirectory(QWidget *, const QString &caption, const QString &)
{
    report(caption, QString());
    return QString();
}

bool QuietDialogs::getFont(QWidget *, const QFont &, const QString &caption, QFont &)
{
    report(caption, QString());
    return false;
}

void QuietDialogs::report(const QString &caption, const QString &text)
{
    QString plain = text;
    // Markup is reduced to its visible text, so no tags reach the log.
    if (Qt::mightBeRichText(text)) {
        QTextDocument document;
        document.setHtml(text);
        plain = document.toPlainText();
    }
    // simplified turns line breaks into spaces, which keeps a multi-line message on one line.
    const QString line = QStringLiteral("%1: %2: %3\n")
                             .arg(QCoreApplication::applicationName(), caption, plain.simplified());
    debugLog(DebugHighLevel, line);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}
