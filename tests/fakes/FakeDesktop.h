#pragma once

// A desktop for window tests: installed for its lifetime, it answers every
// message box and input, file and font dialog from a script (recording what
// was asked), and records links and help pages opened, sounds played,
// windows flashed, shown quietly or activated and tray icons shown (in a
// notification area that can be switched off); it also fixes the clock. Nothing blocks and nothing reaches
// the real desktop.
//
//     FakeDesktop desktop;
//     desktop.answerButton(1);              // the next box: its second button
//     window.doDelete();
//     QCOMPARE(desktop.lastCall().caption, QStringLiteral("Delete Profile"));
//
// Header only: a test links tlm_skin (which brings tlm_common and tlm_platform).

#include "Common/base/Clock.h"
#include "platform/Desktop.h"
#include "platform/SoundPlayer.h"
#include "platform/ui/SystemTray.h"
#include "platform/ui/WindowSystem.h"
#include "skin/Dialogs.h"

#include <QDateTime>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <utility>

// A notification-area icon that only records.
class FakeTray : public Platform::SystemTray
{
public:
    void setIcon(const QPixmap &pixmap) override { icon = pixmap; }
    void setToolTip(const QString &text) override { toolTip = text; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    bool isVisible() const override { return visible; }

    // What the user does with the icon.
    void click(Qt::MouseButton button = Qt::LeftButton, bool doubleClick = false, QPoint at = QPoint(10, 10))
    {
        emit activated(button, doubleClick, at);
    }

    QPixmap icon;
    QString toolTip;
    bool visible = false;
};

class FakeDesktop : public Dialogs::Provider
{
public:
    enum class Kind { Message, Text, OpenFile, SaveFile, Directory, Font };

    // One dialog the code under test asked for.
    struct Call {
        Kind kind = Kind::Message;
        QWidget *parent = nullptr;
        Dialogs::Icon icon = Dialogs::Icon::NoIcon;
        QString caption;
        QString text; // the message, or the label of a text input
        QStringList buttons;
        int defaultButton = 0;
        QString initial; // initial text, start folder, or the initial font's family
        QString filter;
        bool scripted = false; // false: answered with the default (the default button, or Cancel)
    };

    FakeDesktop()
    {
        Dialogs::setProvider(this);
        Platform::setUrlOpener([this](const QUrl &url) {
            openedUrls << url;
            return urlsOpen;
        });
        Platform::setSoundPlayer([this](const QString &path) { sounds << path; });
        Platform::setWindowFlasher([this](QWidget *window, bool invert) {
            flashes << Flash { window, invert };
        });
        Platform::setWindowCallObserver([this](QWidget *window, Platform::WindowCall call) {
            windowCalls << WindowCall { window, call };
        });
        Platform::setSystemTrayFactory([this]() {
            auto tray = std::make_unique<FakeTray>();
            trays << tray.get();
            return std::unique_ptr<Platform::SystemTray>(std::move(tray));
        });
        Platform::setSystemTrayProbe([this]() { return trayAvailable; });
    }

    ~FakeDesktop() override
    {
        Dialogs::setProvider(nullptr);
        Platform::setUrlOpener({});
        Platform::setSoundPlayer({});
        Platform::setWindowFlasher({});
        Platform::setWindowCallObserver({});
        Platform::setSystemTrayFactory({});
        Platform::setSystemTrayProbe({});
        Clock::setUtcSource({});
    }

    FakeDesktop(const FakeDesktop &) = delete;
    FakeDesktop &operator=(const FakeDesktop &) = delete;

    // Answers for the coming dialogs, used in order, one per dialog.
    void answerButton(int index) { m_answers << QVariant(index); }
    void answerText(const QString &text) { m_answers << QVariant(text); } // text input or file/folder path
    void answerFont(const QFont &font) { m_answers << QVariant(font); }
    void answerCancel() { m_answers << QVariant(); }
    int pendingAnswers() const { return int(m_answers.size()); }

    void setNow(const QDateTime &utc)
    {
        Clock::setUtcSource([utc] { return utc; });
    }

    Call lastCall() const { return calls.isEmpty() ? Call() : calls.last(); }
    // The calls so far, emptying the record.
    QList<Call> takeCalls() { return std::exchange(calls, {}); }

    // Provider
    int message(const Dialogs::MessageRequest &request) override
    {
        Call call = record(Kind::Message, request.parent, request.caption, request.text);
        call.icon = request.icon;
        call.buttons = request.buttons;
        call.defaultButton = request.defaultButton;
        const QVariant answer = next(call);
        calls << call;
        if (!call.scripted)
            return request.defaultButton;
        return answer.isValid() ? answer.toInt() : request.escapeButton;
    }

    bool getText(QWidget *parent, const QString &caption, const QString &label, QLineEdit::EchoMode,
        const QString &initial, QString &answer) override
    {
        Call call = record(Kind::Text, parent, caption, label);
        call.initial = initial;
        const QVariant scripted = next(call);
        calls << call;
        if (!scripted.isValid())
            return false;
        answer = scripted.toString();
        return true;
    }

    QString getOpenFileName(
        QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override
    {
        return path(Kind::OpenFile, parent, caption, folder, filter);
    }

    QString getSaveFileName(
        QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override
    {
        return path(Kind::SaveFile, parent, caption, folder, filter);
    }

    QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &folder) override
    {
        return path(Kind::Directory, parent, caption, folder, QString());
    }

    bool getFont(QWidget *parent, const QFont &initial, const QString &caption, QFont &chosen) override
    {
        Call call = record(Kind::Font, parent, caption, QString());
        call.initial = initial.family();
        const QVariant scripted = next(call);
        calls << call;
        if (!scripted.isValid())
            return false;
        chosen = scripted.value<QFont>();
        return true;
    }

    struct Flash {
        QPointer<QWidget> window;
        bool invert;
    };

    // How the program brought a window on screen.
    struct WindowCall {
        QPointer<QWidget> window;
        Platform::WindowCall call;
    };
    QList<Platform::WindowCall> windowCallsFor(const QWidget *window) const
    {
        QList<Platform::WindowCall> made;
        for (const WindowCall &call : windowCalls) {
            if (call.window == window)
                made << call.call;
        }
        return made;
    }

    QList<Call> calls;
    QList<QUrl> openedUrls; // links, and help pages as file URLs
    bool urlsOpen = true; // whether the desktop manages to open them
    QStringList sounds;
    QList<Flash> flashes;
    QList<WindowCall> windowCalls;
    QList<QPointer<FakeTray>> trays;
    bool trayAvailable = true; // whether the desktop has a notification area

private:
    Call record(Kind kind, QWidget *parent, const QString &caption, const QString &text) const
    {
        Call call;
        call.kind = kind;
        call.parent = parent;
        call.caption = caption;
        call.text = text;
        return call;
    }

    QVariant next(Call &call)
    {
        if (m_answers.isEmpty())
            return QVariant();
        call.scripted = true;
        return m_answers.takeFirst();
    }

    QString path(
        Kind kind, QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
    {
        Call call = record(kind, parent, caption, QString());
        call.initial = folder;
        call.filter = filter;
        const QVariant scripted = next(call);
        calls << call;
        return scripted.isValid() ? scripted.toString() : QString();
    }

    QList<QVariant> m_answers;
};
