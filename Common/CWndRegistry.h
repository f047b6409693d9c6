#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

// The program-wide table of open windows by kind (the window's class name,
// compared exactly) and key (an address, compared without regard to case),
// so that the controller finds the window already open for a contact before
// it makes another. Windows are not owned.
class CWndRegistry
{
public:
    static CWndRegistry &instance();

    // A second window under the same kind and key hides the first until it
    // is removed.
    void add(const QString &kind, QObject *window, const QString &key);
    // Takes out exactly this window's entry, whichever order windows under
    // one key close in.
    void remove(const QString &kind, const QString &key, const QObject *window);
    // The newest live window under the key, or null.
    QObject *find(const QString &kind, const QString &key) const;
    bool hasKind(const QString &kind) const;

private:
    struct Entry {
        QString key;
        const QObject *identity; // matched on removal, never dereferenced
        QPointer<QObject> window;
    };
    // Entries of one kind, oldest first. A kind is listed only while it holds
    // at least one window.
    QHash<QString, QList<Entry>> m_kinds;
};

// CWndRegistry::instance().find.
QObject *findRegisteredWindow(const QString &kind, const QString &key);

// A registered window holds one: constructing it enters the window,
// destroying it takes the window's entry out again.
class CWndRegistrar
{
public:
    CWndRegistrar(bool doRegister, const QString &kind, QObject *window, const QString &key);
    ~CWndRegistrar();
    CWndRegistrar(const CWndRegistrar &) = delete;
    CWndRegistrar &operator=(const CWndRegistrar &) = delete;

    bool registered;
    QString key;
    QString kind;

private:
    const QObject *m_window = nullptr;
};
