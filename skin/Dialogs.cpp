/*
 * Sends the message boxes and the input, file and font dialogs to one Provider: the installed one,
 * or else the toolkit's. The free functions fill in defaults, hold a RunningBox while the provider
 * works and settle what a cancelled dialog returns. RunningBox keeps the count of open boxes;
 * whenNoBoxRuns reads that count from the event loop and parks calls in waitingCalls() until the
 * last box has closed. Installing a provider also redirects the notice handlers, so that those
 * messages reach it as well.
 */
#include "skin/Dialogs.h"

#include "Common/UserNotice.h"
#include "skin/SkinMessages.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <utility>
#include <vector>

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("Dialogs", text);
}

// Without a default case the compiler can warn when an enumerator is added and not handled. NoIcon
// leaves the switch and shares the final return.
QMessageBox::Icon toolkitIcon(Dialogs::Icon icon)
{
    switch (icon) {
    case Dialogs::Icon::Information:
        return QMessageBox::Information;
    case Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case Dialogs::Icon::Critical:
        return QMessageBox::Critical;
    case Dialogs::Icon::Question:
        return QMessageBox::Question;
    case Dialogs::Icon::NoIcon:
        break;
    }
    return QMessageBox::NoIcon;
}

class ToolkitDialogs : public Dialogs::Provider
{
public:
    int message(const Dialogs::MessageRequest &request) override
    {
        QMessageBox box(
            toolkitIcon(request.icon), request.caption, request.text, QMessageBox::NoButton, request.parent);
        // Filled in the order of the request, so that a button's position here is the index the
        // caller expects back.
        QList<QPushButton *> buttons;
        for (const QString &text : request.buttons)
            buttons << box.addButton(text, QMessageBox::AcceptRole);
        // An index outside the list, such as -1, sets nothing and leaves the choice to the
        // toolkit; the same holds for the escape button.
        if (request.defaultButton >= 0 && request.defaultButton < buttons.size())
            box.setDefaultButton(buttons.at(request.defaultButton));
        if (request.escapeButton >= 0 && request.escapeButton < buttons.size())
            box.setEscapeButton(buttons.at(request.escapeButton));
        box.exec();
        // A box closed without one of these buttons makes indexOf() return -1, and the caller then
        // gets escapeButton instead.
        const int chosen = buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
        return chosen >= 0 ? chosen : request.escapeButton;
    }

    bool getText(QWidget *parent, const QString &caption, const QString &label, QLineEdit::EchoMode echo,
        const QString &initial, QString &answer) override
    {
        bool ok = false;
        answer = QInputDialog::getText(parent, caption, label, echo, initial, &ok);
        return ok;
    }

    QString getOpenFileName(
        QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    }

    QString getSaveFileName(
        QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, folder, filter);
    }

    QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &folder) override
    {
        return QFileDialog::getExistingDirectory(parent, caption, folder);
    }

    bool getFont(QWidget *parent, const QFont &initial, const QString &caption, QFont &chosen) override
    {
        bool ok = false;
        chosen = QFontDialog::getFont(&ok, initial, parent, caption);
        return ok;
    }
};

ToolkitDialogs &toolkitDialogs()
{
    // Created on first use and kept until the program ends, so provider() can hand out its address
    // without passing ownership.
    static ToolkitDialogs dialogs;
    return dialogs;
}

// Borrowed; null means that the toolkit's dialogs answer.
Dialogs::Provider *g_provider = nullptr;

// Can exceed 1, because code run by one box's event loop may open another. Only RunningBox changes
// it.
int g_runningBoxes = 0;

struct WaitingCall {
    // Becomes null when the object is deleted, which is how a parked call gets dropped.
    QPointer<QObject> context;
    std::function<void()> function;
};

std::vector<WaitingCall> &waitingCalls()
{
    static std::vector<WaitingCall> calls;
    return calls;
}

// Held while a box runs; the last one to close lets the waiting calls go,
// each from the event loop again, where it checks anew.
class RunningBox
{
public:
    RunningBox() { ++g_runningBoxes; }
    ~RunningBox()
    {
        // With two nested boxes the inner one lowers the count to 1 and returns here; only the
        // outer one, reaching 0, releases the calls.
        if (--g_runningBoxes > 0)
            return;
        // The list is emptied before the loop, so a call that has to wait again joins a fresh
        // list, not the one being walked. If the first released call opens a box, the second finds
        // the count at 1 and is parked once more.
        for (WaitingCall &call : std::exchange(waitingCalls(), {})) {
            if (call.context)
                Dialogs::whenNoBoxRuns(call.context, std::move(call.function));
        }
    }
    RunningBox(const RunningBox &) = delete;
    RunningBox &operator=(const RunningBox &) = delete;
};

} // namespace

namespace Dialogs
{

void setProvider(Provider *p)
{
    g_provider = p;
    if (p) {
        // critical() and information() end in message(), which looks the provider up at the time
        // of the notice.
        setCriticalNoticeHandler([](QWidget *parent, const QString &caption, const QString &text) {
            critical(parent, caption, text);
        });
        setInformationNoticeHandler([](QWidget *parent, const QString &caption, const QString &text) {
            information(parent, caption, text);
        });
        setSkinMessageHandler(
            [](const QString &caption, const QString &text) { critical(nullptr, caption, text); });
    } else {
        // Empty handlers give the notices back to their fallbacks; for the skin engine that is the
        // box in showSkinMessage.
        setCriticalNoticeHandler({});
        setInformationNoticeHandler({});
        setSkinMessageHandler({});
    }
}

void installNoticeBoxes()
{
    setDefaultNoticeHandlers(
        [](QWidget *parent, const QString &caption, const QString &text) {
            // This box does not pass through message(), so it has to count itself, or
            // whenNoBoxRuns would run calls inside it. The information notice below is counted by
            // message().
            const RunningBox running;
            QMessageBox::critical(parent, caption, text);
        },
        [](QWidget *parent, const QString &caption, const QString &text) {
            information(parent, caption, text);
        });
}

Provider *provider()
{
    return g_provider ? g_provider : &toolkitDialogs();
}

bool hasProvider()
{
    return g_provider != nullptr;
}

int runningBoxes()
{
    return g_runningBoxes;
}

void whenNoBoxRuns(QObject *context, std::function<void()> function)
{
    // The timer drops the call if the context dies before it fires; the guard extends that
    // protection to the time spent in the waiting list.
    const QPointer<QObject> guard = context;
    QTimer::singleShot(0, context, [guard, function = std::move(function)]() mutable {
        // Tested when the timer fires and not when the call is made, since a box may have opened
        // or closed in between.
        if (g_runningBoxes == 0)
            function();
        else
            waitingCalls().push_back({ guard, std::move(function) });
    });
}

int message(QWidget *parent, Icon icon, const QString &caption, const QString &text,
    const QStringList &buttons, int defaultButton, int escapeButton)
{
    MessageRequest request;
    request.parent = parent;
    request.icon = icon;
    request.caption = caption;
    request.text = text;
    request.buttons = buttons.isEmpty() ? QStringList { tr("OK") } : buttons;
    request.defaultButton = defaultButton;
    request.escapeButton = escapeButton;
    // Lives until the provider has returned, so the whole run of the box is counted.
    const RunningBox running;
    return provider()->message(request);
}

void information(QWidget *parent, const QString &caption, const QString &text)
{
    message(parent, Icon::Information, caption, text, { tr("OK") }, 0, 0);
}

void warning(QWidget *parent, const QString &caption, const QString &text)
{
    message(parent, Icon::Warning, caption, text, { tr("OK") }, 0, 0);
}

void critical(QWidget *parent, const QString &caption, const QString &text)
{
    message(parent, Icon::Critical, caption, text, { tr("OK") }, 0, 0);
}

bool question(QWidget *parent, const QString &caption, const QString &text, Icon icon)
{
    // Yes is index 0 and the default, No is index 1 and the Escape answer, so dismissing the box
    // yields 1 and therefore false.
    return message(parent, icon, caption, text, { tr("&Yes"), tr("&No") }, 0, 1) == 0;
}

QString getText(QWidget *parent, const QString &caption, const QString &label, QLineEdit::EchoMode echo,
    const QString &initial, bool *ok)
{
    QString answer;
    const RunningBox running;
    const bool accepted = provider()->getText(parent, caption, label, echo, initial, answer);
    if (ok)
        *ok = accepted;
    // Text that a provider left in answer is discarded after a cancel.
    return accepted ? answer : QString();
}

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    const RunningBox running;
    return provider()->getOpenFileName(parent, caption, folder, filter);
}

QString getSaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    const RunningBox running;
    return provider()->getSaveFileName(parent, caption, folder, filter);
}

QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &folder)
{
    const RunningBox running;
    return provider()->getExistingDirectory(parent, caption, folder);
}

QFont getFont(bool *ok, const QFont &initial, QWidget *parent, const QString &caption)
{
    // Starts as initial, so the result is defined even if a provider accepts without writing a
    // font.
    QFont chosen = initial;
    const RunningBox running;
    const bool accepted = provider()->getFont(parent, initial, caption, chosen);
    if (ok)
        *ok = accepted;
    return accepted ? chosen : initial;
}

} // namespace Dialogs
