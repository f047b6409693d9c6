#pragma once

#include "skin/Dialogs.h"

// The boxes of a program that has been asked from outside to end (a
// shutdown, a logout): no one may be there to close one, and the desktop
// waits for the program's end until it kills it. A box becomes a line on
// standard error and in the debug log and is answered as Escape answers it
// (its default button when it has no such answer); input, file and font
// dialogs are cancelled.
class QuietDialogs : public Dialogs::Provider
{
public:
    int message(const Dialogs::MessageRequest &request) override;
    bool getText(QWidget *parent, const QString &caption, const QString &label, QLineEdit::EchoMode echo,
        const QString &initial, QString &answer) override;
    QString getOpenFileName(
        QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override;
    QString getSaveFileName(
        QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override;
    QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &folder) override;
    bool getFont(QWidget *parent, const QFont &initial, const QString &caption, QFont &chosen) override;

private:
    static void report(const QString &caption, const QString &text);
};
