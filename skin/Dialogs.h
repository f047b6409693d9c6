#pragma once

#include <QFont>
#include <QLineEdit>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QWidget;

// Every message box and every input, file and font dialog of the client
// goes through here, so that tests can answer them without a modal loop
// (tests/fakes/FakeDesktop.h) and read the captions and texts asked.
//
// Texts may be rich text (the toolkit detects it); text from outside must be
// escaped first (SafeRichText::escape).
namespace Dialogs
{

enum class Icon { NoIcon, Information, Warning, Critical, Question };

struct MessageRequest {
    QWidget *parent = nullptr;
    Icon icon = Icon::NoIcon;
    QString caption;
    QString text;
    QStringList buttons; // at least one
    int defaultButton = 0;
    int escapeButton = -1; // -1: the box cannot be dismissed without a button
};

class Provider
{
public:
    virtual ~Provider() = default;

    // The index of the pressed button; escapeButton when the box is closed
    // another way.
    virtual int message(const MessageRequest &request) = 0;
    // False when cancelled.
    virtual bool getText(QWidget *parent, const QString &caption, const QString &label,
        QLineEdit::EchoMode echo, const QString &initial, QString &answer)
        = 0;
    // The chosen path; empty when cancelled. filter holds ";;"-separated filters.
    virtual QString getOpenFileName(
        QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
        = 0;
    virtual QString getSaveFileName(
        QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
        = 0;
    virtual QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &folder) = 0;
    // False when cancelled.
    virtual bool getFont(QWidget *parent, const QFont &initial, const QString &caption, QFont &chosen) = 0;
};

// Installs a provider (not owned); null restores the toolkit's dialogs.
// While one is installed, the error notices of the foundation and of the
// skin engine go through it too.
void setProvider(Provider *provider);
// Never null: the toolkit's dialogs when no provider is installed.
Provider *provider();
// True only while a provider of setProvider's is installed.
bool hasProvider();
// At start-up: the foundation's and the sessions' notices (Common/UserNotice)
// show in the toolkit's boxes whenever no provider is installed, a critical
// notice in the toolkit's own critical box.
void installNoticeBoxes();

// A box or dialog of this layer runs its own event loop inside its caller:
// anything posted meanwhile runs inside it. How many are running now.
int runningBoxes();
// Runs the function from the event loop, at its next pass when no box of
// this layer runs, else once the last one running has closed; never inside
// one. Dropped when the context is deleted first.
void whenNoBoxRuns(QObject *context, std::function<void()> function);

// A box with the given buttons ("OK" when none); see Provider::message.
int message(QWidget *parent, Icon icon, const QString &caption, const QString &text,
    const QStringList &buttons = QStringList(), int defaultButton = 0, int escapeButton = -1);
// One "OK" button, which Escape also presses.
void information(QWidget *parent, const QString &caption, const QString &text);
void warning(QWidget *parent, const QString &caption, const QString &text);
void critical(QWidget *parent, const QString &caption, const QString &text);
// "Yes" and "No"; true for Yes. Escape answers No.
bool question(QWidget *parent, const QString &caption, const QString &text, Icon icon = Icon::Question);

// The text entered; ok (when given) is false and the result empty after Cancel.
QString getText(QWidget *parent, const QString &caption, const QString &label,
    QLineEdit::EchoMode echo = QLineEdit::Normal, const QString &initial = QString(), bool *ok = nullptr);
QString getOpenFileName(QWidget *parent, const QString &caption, const QString &folder = QString(),
    const QString &filter = QString());
QString getSaveFileName(QWidget *parent, const QString &caption, const QString &folder = QString(),
    const QString &filter = QString());
QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &folder = QString());
// The chosen font, or initial after Cancel (ok false).
QFont getFont(bool *ok, const QFont &initial, QWidget *parent, const QString &caption = QString());

} // namespace Dialogs
