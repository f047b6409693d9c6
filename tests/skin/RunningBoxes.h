#pragma once

// Message boxes that run an event loop of their own until they are closed,
// as the toolkit's boxes do, so that a test sees what runs inside one:
// whatever is posted meanwhile. Installed for its lifetime over the provider
// given (a FakeDesktop), which answers every other dialog.
//
//     RunningBoxes boxes(&desktop);
//     boxes.whileOpen = [&](QEventLoop &loop) { ...; loop.quit(); };
//     Dialogs::information(nullptr, caption, text);

#include "skin/Dialogs.h"

#include <QEventLoop>
#include <QTimer>

#include <functional>

class RunningBoxes : public Dialogs::Provider
{
public:
    explicit RunningBoxes(Dialogs::Provider *after)
        : m_after(after)
    {
        Dialogs::setProvider(this);
    }
    ~RunningBoxes() override { Dialogs::setProvider(m_after); }
    RunningBoxes(const RunningBoxes &) = delete;
    RunningBoxes &operator=(const RunningBoxes &) = delete;

    // Runs inside the box's loop once it is open; the box closes when the
    // loop quits, or after twenty seconds.
    std::function<void(QEventLoop &)> whileOpen;
    int opened = 0;

    int message(const Dialogs::MessageRequest &request) override
    {
        ++opened;
        QEventLoop loop;
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        QTimer::singleShot(0, &loop, [this, &loop] {
            if (whileOpen)
                whileOpen(loop);
        });
        loop.exec();
        return request.defaultButton;
    }
    bool getText(QWidget *parent, const QString &caption, const QString &label, QLineEdit::EchoMode echo,
        const QString &initial, QString &answer) override
    {
        return m_after->getText(parent, caption, label, echo, initial, answer);
    }
    QString getOpenFileName(
        QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override
    {
        return m_after->getOpenFileName(parent, caption, folder, filter);
    }
    QString getSaveFileName(
        QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override
    {
        return m_after->getSaveFileName(parent, caption, folder, filter);
    }
    QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &folder) override
    {
        return m_after->getExistingDirectory(parent, caption, folder);
    }
    bool getFont(QWidget *parent, const QFont &initial, const QString &caption, QFont &chosen) override
    {
        return m_after->getFont(parent, initial, caption, chosen);
    }

private:
    Dialogs::Provider *m_after;
};
