#pragma once

// Acts on the modal windows that the code under test opens and runs with
// exec(): a step waits (bounded) until a visible top-level widget of the
// wanted class is up, then runs on it. Message boxes and input dialogs go
// through FakeDesktop instead; this is for the client's own modal windows.
//
//     ModalDriver driver;
//     driver.when<CDlgRetrPwd>([](CDlgRetrPwd *d) { d->cancelButton()->click(); });
//     label.click();             // runs the dialog modally
//     QVERIFY(driver.allRan());

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class ModalDriver
{
public:
    explicit ModalDriver(int timeoutMs = 20000)
        : m_timeoutMs(timeoutMs)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    }

    // Steps run in order, each on the first window of its class that is
    // visible once the previous step ran.
    template <class W> void when(std::function<void(W *)> act)
    {
        m_steps << Step { [act](QWidget *w) {
                             if (auto *window = qobject_cast<W *>(w)) {
                                 act(window);
                                 return true;
                             }
                             return false;
                         },
            W::staticMetaObject.className() };
        m_waited = 0;
        m_timer.start();
    }

    bool allRan() const { return m_steps.isEmpty() && !m_timedOut; }
    bool timedOut() const { return m_timedOut; }
    // The class the driver was still waiting for, for failure messages.
    QString waitingFor() const
    {
        return m_steps.isEmpty() ? QString() : QString::fromLatin1(m_steps.first().name);
    }

private:
    struct Step {
        std::function<bool(QWidget *)> act;
        const char *name;
    };

    void poll()
    {
        if (m_steps.isEmpty()) {
            m_timer.stop();
            return;
        }
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            Step step = m_steps.first();
            if (step.act(w)) {
                m_steps.removeFirst();
                m_waited = 0;
                return;
            }
        }
        m_waited += m_timer.interval();
        if (m_waited > m_timeoutMs) {
            // Unblock whatever runs modally, so the test can report.
            m_timedOut = true;
            m_timer.stop();
            m_steps.clear();
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w->isModal())
                    w->close();
            }
        }
    }

    QTimer m_timer;
    QList<Step> m_steps;
    int m_timeoutMs;
    int m_waited = 0;
    bool m_timedOut = false;
};
