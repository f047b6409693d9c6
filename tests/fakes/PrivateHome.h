#pragma once

// A home of the test's own: while this object lives, HOME and the XDG
// folders point into a temporary folder, so nothing the test runs reaches
// the real home of whoever runs it. Made before the first test function
// (a member of the test object), it covers them all.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <utility>

class PrivateHome
{
public:
    PrivateHome()
    {
        const QByteArray root = QFile::encodeName(m_dir.path());
        const QList<std::pair<const char *, QByteArray>> folders { { "HOME", root },
            { "XDG_CONFIG_HOME", root + "/config" }, { "XDG_DATA_HOME", root + "/data" },
            { "XDG_CACHE_HOME", root + "/cache" }, { "XDG_STATE_HOME", root + "/state" } };
        for (const auto &[name, folder] : folders) {
            m_saved.append({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
            qputenv(name, folder);
        }
    }
    ~PrivateHome()
    {
        for (const Saved &saved : std::as_const(m_saved)) {
            if (saved.wasSet)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    struct Saved {
        const char *name;
        bool wasSet;
        QByteArray value;
    };
    QTemporaryDir m_dir;
    QList<Saved> m_saved;
};
